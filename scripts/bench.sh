#!/usr/bin/env bash
# Measures the deliverables and prints the figures as Markdown tables:
# start-up instructions (callgrind) of each .so and DLL, and of its
# placeholder mirror, against the floor library on the same counting host,
# under a resolver that compares names with strcmp (with the load-and-start
# time under Wine against the empty DLL) and under one whose own work is
# left out of the count; the same for synthetic plug-ins of 1 to 1000
# classes, to show the cost of each class;
# heap allocations at start-up by host version; the cost of a member call;
# the shape of every member routine; and the DLLs' sizes against the empty
# DLL and their own static data. The counting and timing programs run on
# 32-bit Linux, from the build without sanitizers (build/memcheck); the DLLs
# come from build/windows. Each section is under a "###" heading, by which
# scripts/figures.sh places it in the documents.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

quiet() { "$@" >/tmp/bench-build.log 2>&1 || { tail -40 /tmp/bench-build.log; exit 1; }; }
linux=build/memcheck
quiet cmake --preset linux -B "$linux" -DPLUGIN_SANITIZE=OFF -DPLUGIN_BENCHMARKS=ON  # memcheck.sh leaves them out
quiet cmake --build "$linux" --target startup_count call_bench footprint growth inspector
quiet cmake --preset linux
quiet cmake --build --preset linux --target inspector
quiet cmake --preset windows
quiet cmake --build --preset windows --target load_time plugin_coreonly inspector
bin=$linux/bin
win=build/windows/bin
mapfile -t plugins <"$linux/deliverables.txt"
mapfile -t sos <"$linux/deliverable-files.txt"
mapfile -t dlls <build/windows/deliverable-files.txt
# The placeholder libraries made from each deliverable's own --interface.
mirrors=()
for p in "${plugins[@]}"; do mirrors+=("plugin_${p,,}mirror"); done
quiet cmake --build "$linux" --target "${mirrors[@]}"
quiet cmake --build --preset windows --target "${mirrors[@]}"
wine() { WINEPREFIX="$PWD/build/windows/wineprefix" cmake/wine-run.sh "$@" 2>/dev/null | tr -d '\r'; }

instructions() {  # [--free-resolver] library version [floor]
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$bin/startup_count" "$@" >/dev/null 2>&1
    awk '/^(summary|totals):/ {print $2; exit}' "$out"
    rm -f "$out"
}
allocations() { "$bin/startup_count" "$1" "$2" | sed -E 's/.* ([0-9]+) allocations/\1/'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

times=$(wine "$win/load_time.exe")
loadTime() { echo "$times" | awk -v name="$1" -v version="$2" '$1 == name && $2 == version {print $3}'; }

# One row: instructions of the .so and the DLL, each against the floor, with
# the excess; then any further columns given.
row() {  # resolver-option label version so dll [columns]
    local so sf dll df
    so=$(instructions $1 "$4" "$3")
    sf=$(instructions $1 "$4" "$3" "$bin/Floor.so")
    dll=$(instructions $1 "$5" "$3")
    df=$(instructions $1 "$5" "$3" "$win/Floor.dll")
    echo "| $2 | $3 | $so | $sf | $(ratio "$so" "$sf") | $((so - sf)) | $dll | $df | $(ratio "$dll" "$df") | $((dll - df)) |${6:+ $6 |}"
}
# Each deliverable and host, then each deliverable's placeholder mirror: what
# the placeholder generator makes of the deliverable's interface.
startupRows() {  # resolver option ("" for strcmp) [--times]
    local i p v t te wineColumns=
    for i in "${!plugins[@]}"; do
        p=${plugins[$i]}
        for v in 2006.04 5.8; do
            if [ "${2:-}" = --times ]; then
                t=$(loadTime "$p" "$v") te=$(loadTime Empty "$v")
                wineColumns="$t | $te | $(ratio "$t" "$te")"
            fi
            row "$1" "$p" "$v" "${sos[$i]}" "${dlls[$i]}" "$wineColumns"
        done
    done
    # Not timed under Wine.
    [ "${2:-}" = --times ] && wineColumns=" |  | "
    for p in "${plugins[@]}"; do
        for v in 2006.04 5.8; do row "$1" "$p, placeholder" "$v" "$bin/mirror/$p.so" "$win/mirror/$p.dll" "$wineColumns"; done
    done
}

echo "### Start-up, on a host whose entry points only count and whose resolver compares names with strcmp"
echo
echo "| Library | Host | .so | Floor | Ratio | Excess | .dll | Floor | Ratio | Excess | Wine load and start (ns) | Empty DLL (ns) | Ratio |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
startupRows "" --times
echo
echo "### Start-up, the resolver's own work left out of the count"
echo
echo "| Library | Host | .so | Floor | Ratio | Excess | .dll | Floor | Ratio | Excess |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
startupRows --free-resolver
echo
echo "### Start-up by number of classes, the resolver's own work left out"
echo
echo "Synthetic plug-ins of alike classes with two methods; per class, what each class beyond the row above adds."
echo
echo "| Classes | Host | .so | Floor | Per class | Floor's | .dll | Floor | Per class | Floor's |"
echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"
perClass() { [ "$3" -gt 0 ] && echo $((($1 - $2) / ($4 - $3))); }  # count, previous count, previous n, n
for v in 2006.04 5.8; do
    n0=0 so0=0 sf0=0 dll0=0 df0=0
    for n in 1 10 100 1000; do
        so=$(instructions --free-resolver "$bin/Synthetic$n.so" "$v")
        sf=$(instructions --free-resolver "$bin/Synthetic$n.so" "$v" "$bin/Floor.so")
        dll=$(instructions --free-resolver "$win/Synthetic$n.dll" "$v")
        df=$(instructions --free-resolver "$win/Synthetic$n.dll" "$v" "$win/Floor.dll")
        echo "| $n | $v | $so | $sf | $(perClass "$so" "$so0" "$n0" "$n") | $(perClass "$sf" "$sf0" "$n0" "$n") |" \
            "$dll | $df | $(perClass "$dll" "$dll0" "$n0" "$n") | $(perClass "$df" "$df0" "$n0" "$n") |"
        n0=$n so0=$so sf0=$sf dll0=$dll df0=$df
    done
done
echo
echo "### Heap allocations at start-up, by host version"
echo
echo "| Library | 2020 | 2006.04 | 2006.0399 | 5.9 | 5.8 |"
echo "|---|---:|---:|---:|---:|---:|"
for i in "${!plugins[@]}"; do
    row="| ${plugins[$i]} |"
    for v in 2020 2006.04 2006.0399 5.9 5.8; do row="$row $(allocations "${sos[$i]}" "$v") |"; done
    echo "$row"
done
echo
echo "### Member routines"
echo
calls=$("$bin/call_bench" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null)
nanoseconds() { echo "$calls" | awk -F, -v name="\"$1\"" '$1 == name {printf "%.2f", $3}'; }
echo "A call of a placeholder (\`NSErrorQVX.code\`): $(nanoseconds call/placeholder) ns; of an empty function: $(nanoseconds call/empty) ns."
echo
echo '```'
"$bin/footprint" "${sos[@]}" | sed "s|${sos[0]%/*}/||"
echo '```'
echo
# Two sections, with their own headings.
taskset -c 0 "$bin/growth" "$bin/inspector" "$bin/growth.so"
echo

echo "### The inspector's wall time, one library and the four together (ms)"
echo
# The median of rounds in which the commands take turns, after one round
# that warms the caches (and Wine's server) up.
medians() {  # command...
    local rounds=21 r i a b
    local -a took=()
    for ((r = 0; r <= rounds; r++)); do
        for i in $(seq 0 $(($# - 1))); do
            a=$(date +%s%N)
            eval "${@:i+1:1}" >/dev/null 2>&1 || true
            b=$(date +%s%N)
            ((r)) && took[i]+="$(((b - a) / 1000)) "
        done
    done
    for i in "${!took[@]}"; do
        tr ' ' '\n' <<<"${took[i]}" | grep . | sort -n | awk '{t[NR] = $1} END {printf "%.1f\n", t[int((NR + 1) / 2)] / 1000}'
    done
}
# One row: the floor, each library alone, the four together (the default
# listing, to /dev/null), and the four against the slowest one alone.
inspectorRow() {  # label program files...
    local label=$1 program=$2 f
    shift 2
    local -a commands=("$program --version") times
    for f in "$@"; do commands+=("$program $(printf %q "$f")"); done
    commands+=("$program $(printf '%q ' "$@")")
    mapfile -t times < <(medians "${commands[@]}")
    local four=${times[-1]} alone=("${times[@]:1:$#}")
    local slowest fastest
    slowest=$(printf '%s\n' "${alone[@]}" | sort -n | tail -1)
    fastest=$(printf '%s\n' "${alone[@]}" | sort -n | head -1)
    echo "| $label | ${times[0]} | $fastest to $slowest | $four | $(ratio "$four" "$slowest") |"
}
echo "| Inspector | \`--version\` | One library | Four libraries | Four / slowest one |"
echo "|---|---:|---:|---:|---:|"
inspectorRow "Linux, no sanitizers" "$bin/inspector" "${sos[@]}"
mapfile -t sanitized <build/linux/deliverable-files.txt
inspectorRow "Linux, ASan and UBSan" build/linux/bin/inspector "${sanitized[@]}"
inspectorRow "Windows, under Wine" "WINEPREFIX=$PWD/build/windows/wineprefix cmake/wine-run.sh $win/inspector.exe" "${dlls[@]}"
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
echo
echo "### The DLL placeholder writes with no compiler"
echo
# The generator built alone for this machine, as a user builds it, writing
# onto the Windows build's template; the interface of 1,000 classes is the
# tests' (tests/CMakeLists.txt).
quiet cmake -S tools/kit -B build/kit
quiet cmake --build build/kit
quiet cmake --build --preset windows --target plugin_placeholdertemplate written_libraries
written=$(mktemp -d)
thousand=build/windows/tests/Thousand.interface
writes=()
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    build/kit/placeholder "$thousand" -o "$written" --template "$win/PlaceholderTemplate.dll"
    writes+=($((($(date +%s%N) - start) / 1000000)))
done
mapfile -t writes < <(printf '%s\n' "${writes[@]}" | sort -n)
echo "Writing Thousand.dll (1,000 classes, $(stat -c %s "$written/Thousand.dll") bytes): median ${writes[2]} ms of 5 runs" \
     "(${writes[0]} to ${writes[4]} ms); the compiled path builds the same library with CMake and MinGW."
echo
# Each library three ways where it has them, the deliverable, its compiled
# mirror and the DLL written from the same interface, each against the
# floor of as many records, the resolver's own work left out; the written
# DLLs are held to the deliverables' worst ratio.
# To three places: the written DLLs' excess is a few instructions.
ratioOf() {
    awk -v a="$(instructions --free-resolver "$1" "$2")" -v b="$(instructions --free-resolver "$1" "$2" "$win/Floor.dll")" \
        'BEGIN {printf "%.3f", a / b}'
}
rows=() worst=0
for i in "${!plugins[@]}"; do
    for v in 2006.04 5.8; do
        d=$(ratioOf "${dlls[$i]}" "$v")
        worst=$(awk -v a="$d" -v b="$worst" 'BEGIN {print (a > b ? a : b)}')
        rows+=("${plugins[$i]}|$v|$d|$win/mirror/${plugins[$i]}.dll|$win/written/${plugins[$i]}.dll")
    done
done
for v in 2006.04 5.8; do rows+=("Thousand|$v|—|$win/Thousand.dll|$written/Thousand.dll"); done
echo "| Library | Host | Deliverable | Compiled mirror | Written | Written within the deliverables' worst ($worst) |"
echo "|---|---|---:|---:|---:|---|"
for r in "${rows[@]}"; do
    IFS='|' read -r p v d c w <<<"$r"
    cr=$(ratioOf "$c" "$v") wr=$(ratioOf "$w" "$v")
    echo "| $p | $v | $d | $cr | $wr | $(awk -v a="$wr" -v b="$worst" 'BEGIN {print (a <= b ? "yes" : "no")}') |"
done
rm -rf "$written"
