#!/usr/bin/env bash
# What the inspector's children are refused while they inspect libraries
# that do nothing hostile: the four deliverables and the fault fixtures, in
# every mode, under strace, in the three ways the tests run the inspector
# (plain, ASan and UBSan, valgrind). Prints each call a child made after its
# seccomp filter that failed with EPERM or ENOSYS, and each file it could not
# open with EACCES, with how often; nothing when the sandbox's lists
# (tools/sandbox.cpp, docs/SANDBOX.md) hold all that is needed. Exit status
# 1 when something was refused, 2 when it could not run.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v strace >/dev/null || { echo "sandbox-calls: strace is missing: scripts/setup.sh installs it" >&2; exit 2; }
quiet() { "$@" >/tmp/sandbox-calls-build.log 2>&1 || { tail -40 /tmp/sandbox-calls-build.log >&2; exit 2; }; }
quiet cmake --preset linux
quiet cmake --build --preset linux
quiet cmake --preset linux -B build/memcheck -DPLUGIN_SANITIZE=OFF
quiet cmake --build build/memcheck

traces=$(mktemp -d)
trap 'rm -rf "$traces"' EXIT
n=0
run() {  # build prefix...
    local build=$1 mode fixture
    shift
    local -a libraries
    mapfile -t libraries <"$build/deliverable-files.txt"
    for mode in "" --json --check --reference --interface; do
        strace -f -qq -o "$traces/$((n++))" "$@" "$build/bin/inspector" $mode "${libraries[@]}" >/dev/null 2>&1 || true
    done
    for fixture in crashing_start wild_pointers members spinning_start printing_start exiting_start \
        crashing_unload huge_instance copious_texts leaking_start looping_resolver closing_start exiting_member \
        four_word_list spellings; do
        for mode in --reference --check; do
            strace -f -qq -o "$traces/$((n++))" "$@" "$build/bin/inspector" --timeout 2 $mode \
                "$build/bin/$fixture.so" >/dev/null 2>&1 || true
        done
    done
}
run build/linux
run build/memcheck
run build/memcheck valgrind -q --leak-check=no

# A child is filtered from its seccomp filter on, and so is every thread it makes.
refused=$(awk '
    FNR == 1 { delete filtered }
    /SECCOMP_SET_MODE_FILTER|PR_SET_SECCOMP/ && / = 0$/ { filtered[$1] = 1; next }
    !($1 in filtered) { next }
    { call = $2 == "<..." ? $3 : $2; sub(/\(.*/, "", call) }
    call ~ /^clone/ && / = [0-9]+$/ { filtered[$NF] = 1 }
    / = -1 (EPERM|ENOSYS)/ { print "refused: " call }
    / = -1 EACCES/ && match($0, /"[^"]*"/) { print "not opened: " substr($0, RSTART + 1, RLENGTH - 2) }
' "$traces"/* | sort | uniq -c | sort -rn)
[ -z "$refused" ] && exit 0
echo "$refused"
exit 1
