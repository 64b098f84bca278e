#!/usr/bin/env bash
# Measures the deliverables and prints the figures as Markdown tables:
# start-up time (Google Benchmark) and instructions (callgrind) against a
# baseline that hands the same records to the same counting host, heap
# allocations at start-up by host version, the cost of a member call, the
# shape of every member routine, and the DLLs' sizes against the empty DLL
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
quiet cmake --build --preset windows --target deliverables plugin_empty plugin_coreonly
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
# Shipped as built: stripped, no runtime. Static data is what the loader
# maps as data (.data, .rdata, .rsrc); the aim allows 1.3 times it beyond
# the empty DLL, plus 2048 bytes for code and section padding.
static_data() {
    local total=0 size
    for size in $(i686-w64-mingw32-objdump -h "$1" | awk '$2 ~ /^\.(data|rdata|rsrc)$/ {print $3}'); do
        total=$((total + 16#$size))
    done
    echo "$total"
}
empty=$(stat -c %s "$win/Empty.dll")
echo "Empty DLL (its own entry point and a REALPluginMain that does nothing): $empty; the core without classes: $(stat -c %s "$win/CoreOnly.dll")."
echo
echo "| Library | Size | Static data | Empty + 1.3 × data + 2048 |"
echo "|---|---:|---:|---:|"
for dll in "${dlls[@]}"; do
    data=$(static_data "$dll")
    size=$(stat -c %s "$dll")
    limit=$(awk -v base="$empty" -v data="$data" 'BEGIN {printf "%d", base + 1.3 * data + 2048}')
    echo "| $(basename "$dll" .dll) | $size | $data | $limit ($( [ "$size" -le "$limit" ] && echo met || echo missed)) |"
done
