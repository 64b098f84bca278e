#!/usr/bin/env bash
# Measures the deliverables and prints the figures as Markdown tables:
# start-up time (Google Benchmark) and instructions (callgrind) against a
# baseline that hands the same records to the same counting host, heap
# allocations at start-up by host version, the cost of a member call, the
# shape of every member routine, and the DLLs' sizes against an empty DLL
# and their own static data. 32-bit Linux for the first four, from the
# build without sanitizers (build/memcheck); the DLLs from build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

quiet() { "$@" >/tmp/bench-build.log 2>&1 || { tail -40 /tmp/bench-build.log; exit 1; }; }
linux=build/memcheck
quiet cmake --preset linux -B "$linux" -DPLUGIN_SANITIZE=OFF
quiet cmake --build "$linux" --target startup_bench startup_count footprint
quiet cmake --preset windows
quiet cmake --build --preset windows --target deliverables plugin_empty plugin_coreonly footprint
bin=$linux/bin
win=build/windows/bin
mapfile -t plugins <"$linux/deliverables.txt"
mapfile -t sos <"$linux/deliverable-files.txt"
mapfile -t dlls <build/windows/deliverable-files.txt

instructions() {  # plugin version [baseline]
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$bin/startup_count" "$@" >/dev/null 2>&1
    awk '/^(summary|totals):/ {print $2; exit}' "$out"
    rm -f "$out"
}
allocations() { "$bin/startup_count" "$1" "$2" | sed -E 's/.* ([0-9]+) allocations/\1/'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Nanoseconds per start-up (or per call), from the benchmark's CSV.
times=$(mktemp)
trap 'rm -f "$times"' EXIT
"$bin/startup_bench" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null >"$times"
nanoseconds() {
    awk -F, -v name="\"$1\"" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"per_start\"") column = i; next }
        $1 == name { if (column && $column != "") printf "%.1f", $column * 1e9; else printf "%.2f", $3 }' "$times"
}

echo "### Start-up, on a host whose entry points only count"
echo
echo "| Library | Host | Instructions | Baseline | Ratio | Time (ns) | Baseline (ns) | Ratio |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for p in "${plugins[@]}"; do
    for v in 2020 5.8; do
        i=$(instructions "$p" "$v")
        b=$(instructions "$p" "$v" baseline)
        t=$(nanoseconds "start/$p/$v/manual_time")
        tb=$(nanoseconds "baseline/$p/$v/manual_time")
        echo "| $p | $v | $i | $b | $(ratio "$i" "$b") | $t | $tb | $(ratio "$t" "$tb") |"
    done
done
echo
echo "### Heap allocations at start-up, by host version"
echo
echo "| Library | 2020 | 2006.04 | 2006.0399 | 5.9 | 5.8 |"
echo "|---|---:|---:|---:|---:|---:|"
for p in "${plugins[@]}"; do
    row="| $p |"
    for v in 2020 2006.04 2006.0399 5.9 5.8; do row="$row $(allocations "$p" "$v") |"; done
    echo "$row"
done
echo
echo "### Member routines"
echo
echo "A call of a placeholder (\`NSErrorQVX.code\`): $(nanoseconds call/placeholder) ns; of an empty function: $(nanoseconds call/empty) ns."
echo
echo '```'
"$bin/footprint" "${sos[@]}" | sed "s|${sos[0]%/*}/||"
echo '```'
echo
echo "### Sizes of the DLLs (bytes)"
echo
# The figures a user installs: without symbols or debugging information.
stripped() {
    local out
    out=$(mktemp)
    i686-w64-mingw32-strip -s -o "$out" "$1"
    stat -c %s "$out"
    rm -f "$out"
}
empty=$(stripped "$win/Empty.dll")
core=$(stripped "$win/CoreOnly.dll")
footprint=$(WINEPREFIX="$PWD/build/windows/wineprefix" cmake/wine-run.sh "$win/footprint.exe" "${dlls[@]}" 2>/dev/null |
    tr -d '\r')
echo "Empty DLL (REALPluginMain only): $empty; the core without classes: $core; as built, with debugging information: $(stat -c %s "$win/Empty.dll") and $(stat -c %s "$win/CoreOnly.dll")."
echo
echo "| Library | Stripped | As built | Static data | Empty + 1.3 × data | Core + 1.3 × data |"
echo "|---|---:|---:|---:|---:|---:|"
for dll in "${dlls[@]}"; do
    p=$(basename "$dll" .dll)
    data=$(echo "$footprint" | awk -v name="$dll:" '$1 == name {print $6}')
    size=$(stripped "$dll")
    limit() { awk -v base="$1" -v data="$data" -v size="$size" \
        'BEGIN {limit = int(base + 1.3 * data); printf "%d (%s)", limit, size <= limit ? "met" : "missed"}'; }
    echo "| $p | $size | $(stat -c %s "$dll") | $data | $(limit "$empty") | $(limit "$core") |"
done
