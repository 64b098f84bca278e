#!/usr/bin/env bash
# Builds a placeholder library of each interface file: DIR/NAME.dll (32-bit
# Windows), DIR/NAME.so (Linux) and their tracing twins in DIR/tracing/, then
# checks each with the inspector as it checks the deliverables. NAME is the
# file's name less its last extension (the build says so, in
# placeholders.txt), and must be its library line's name. A build that
# fails leaves none of these libraries, not even an earlier run's.
# Run as root on a fresh machine, it installs the tool chain first. To write
# the DLL alone, with no compiler, run the generator itself: placeholder
# INTERFACE (docs/PORTING.md).
set -euo pipefail

usage() {
    echo "usage: scripts/placeholder.sh INTERFACE... [-o DIR]" >&2
    echo "placeholder.sh: run with --help for usage" >&2
    exit 2
}
out=
interfaces=()
while [ $# -gt 0 ]; do
    case $1 in
        -h | --help)
            echo "usage: scripts/placeholder.sh INTERFACE... [-o DIR]"
            echo
            echo "Builds DIR/NAME.dll, DIR/NAME.so and DIR/tracing/NAME.dll of each interface file"
            echo "NAME.interface (default DIR: build/placeholders), then runs inspector --check on them."
            echo "The interface format: docs/INTERFACE.md; a guide: docs/PORTING.md."
            exit 0 ;;
        -o)
            [ $# -ge 2 ] || usage
            out=$2
            shift 2 ;;
        -*)
            echo "placeholder.sh: unknown option $1" >&2
            usage ;;
        *)
            [ -f "$1" ] || { echo "placeholder.sh: $1: no such file" >&2; exit 2; }
            # CMake would split the name as a list; the generator alone takes it.
            [[ $1 != *';'* ]] || { echo "placeholder.sh: $1: a name with ';' cannot go through CMake; write the DLL with placeholder $(printf %q "$1")" >&2; exit 2; }
            interfaces+=("$(realpath "$1")")
            shift ;;
    esac
done
[ ${#interfaces[@]} -gt 0 ] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${out:-$root/build/placeholders}")
list=$(IFS=';'; echo "${interfaces[*]}")

cd "$root"
scripts/setup.sh placeholder
status=0
# The libraries the build makes of each interface, as it names them.
made() { [ -f "build/placeholders-$1/placeholders.txt" ] && cat "build/placeholders-$1/placeholders.txt"; }
for target in linux windows; do
    build=build/placeholders-$target
    log=$build.log
    mkdir -p "$build"
    if ! { cmake --preset $target -B "$build" -DBUILD_TESTING=OFF -DPLUGIN_TOOLS=ON \
            "-DPLACEHOLDER_INTERFACES=$list" "-DPLACEHOLDER_OUTPUT=$out" &&
           cmake --build "$build"; } >"$log" 2>&1; then
        # The generator's own messages, FILE:LINE: ..., in the file's order,
        # or else the end of the log.
        if grep -E '\.[A-Za-z0-9]+:[0-9]+: ' "$log" | grep -v '^/usr/' | awk '!seen[$0]++' >&2; then :
        else tail -30 "$log" >&2; fi
        for t in linux windows; do
            made $t | while IFS=$'\t' read -r _ library twin; do rm -f "$library" "$twin"; done || true
        done
        echo "placeholder.sh: the $target build failed (the whole log: $log)" >&2
        exit 1
    fi
done
# Warnings (a type no one knows), which leave the build to go on.
grep -E ':[0-9]+: warning: ' build/placeholders-linux.log | awk '!seen[$0]++' >&2 || true

while IFS=$'\t' read -r _ library twin; do
    build/placeholders-linux/bin/inspector --check "$library" "$twin" || status=1
done < <(made linux)
while IFS=$'\t' read -r _ library twin; do
    WINEPREFIX="$root/build/placeholders-windows/wineprefix" cmake/wine-run.sh \
        build/placeholders-windows/bin/inspector.exe --check "$library" "$twin" | tr -d '\r' || status=1
done < <(made windows)
echo "placeholder libraries in $out"
exit $status
