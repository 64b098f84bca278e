#!/usr/bin/env bash
# Measures the placeholder kit on large interfaces: for one class of 1,000,
# 5,000 and 20,000 methods, and for 1,000 classes of five members, the wall
# time of generating and building the library (32-bit Linux, as
# scripts/placeholder.sh builds it, its jobs side by side) and the peak
# memory of the largest single compiler or linker process. Prints a Markdown
# section, its table under a "###" heading. -j N sets the build's jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=3
case ${1:-} in
    -h | --help) echo "usage: scripts/bench-kit.sh [-j N]"; exit 0 ;;
    -j) [ $# -ge 2 ] || { echo "bench-kit.sh: -j needs a number" >&2; exit 2; }; jobs=$2 ;;
    "") ;;
    *) echo "bench-kit.sh: unknown option $1" >&2; exit 2 ;;
esac
work=$(realpath -m build/bench-kit)
rm -rf "$work"
mkdir -p "$work/interfaces"

# One class of N methods, each of a result type of its own kind in turn.
methods() {  # name count
    {
        echo "library $1"
        echo "class $1Class"
        for ((i = 1; i <= $2; ++i)); do
            case $((i % 4)) in
                0) echo "  method Count$i As Integer" ;;
                1) echo "  method Size$i(x As Double) As Double" ;;
                2) echo "  method Name$i As String" ;;
                3) echo "  method Total$i As Int64" ;;
            esac
        done
    } >"$work/interfaces/$1.interface"
}
classes() {  # name count
    {
        echo "library $1"
        for ((i = 1; i <= $2; ++i)); do
            printf 'class C%d\n  property Handle As Integer\n  method Count%d As Integer\n' "$i" "$i"
            printf '  method Size%d(x As Double) As Double\n  event Changed%d\n  constant kIndex%d = %d\n' \
                "$i" "$i" "$i" "$i"
        done
    } >"$work/interfaces/$1.interface"
}
methods Methods1000 1000
methods Methods5000 5000
methods Methods20000 20000
classes Classes1000 1000
cases=(Methods1000 Methods5000 Methods20000 Classes1000)
described=("one class of 1,000 methods" "one class of 5,000 methods" "one class of 20,000 methods"
    "1,000 classes of five members")
list=$(for c in "${cases[@]}"; do printf '%s;' "$work/interfaces/$c.interface"; done)

quiet() { "$@" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }; }
build=$work/linux
quiet cmake --preset linux -B "$build" -DBUILD_TESTING=OFF -DPLUGIN_SANITIZE=OFF -DPLUGIN_TRACING_TWINS=OFF \
    "-DPLACEHOLDER_INTERFACES=${list%;}" "-DPLACEHOLDER_OUTPUT=$work/out"
quiet cmake --build "$build" --target placeholder

echo "### Building a placeholder library from a large interface (32-bit Linux)"
echo
echo "$jobs jobs side by side."
echo
echo "| Interface | Members | Sources | Build (s) | Peak memory of one process (MiB) |"
echo "|---|---|---|---|---|"
for i in "${!cases[@]}"; do
    target=plugin_placeholder$((i + 1))
    members=$(grep -cE '^ *(method|property|event|constant|shared|global) ' "$work/interfaces/${cases[i]}.interface")
    # GNU time's peak is the largest of the processes it waited for.
    /usr/bin/time -f '%e %M' -o "$work/time" cmake --build "$build" --target "$target" -j "$jobs" \
        >"$work/${cases[i]}.log" 2>&1 || { tail -20 "$work/${cases[i]}.log" >&2; exit 1; }
    read -r seconds kib <"$work/time"
    sources=$(find "$build/placeholder/placeholder$((i + 1))" -name 'tables-*.cpp' | wc -l)
    echo "| ${described[i]} | $members | $sources | $seconds | $((kib / 1024)) |"
done
