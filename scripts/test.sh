#!/usr/bin/env bash
# Builds both targets and runs every test: 32-bit Linux under the sanitizers,
# 32-bit Windows under Wine; then the Linux build without sanitizers under
# valgrind, a double build of the deliverables that must come out
# byte-identical, and a bounded run of each fuzzer.
#
# The phases are independent and run side by side, each with its output in
# build/test-logs/PHASE.log (shown when it fails). Builds run at a lower
# priority than tests, so that the tests' timeouts are not spent waiting
# for a compiler. At the end, each phase's wall and CPU time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*

# The inspector's check of the deliverables as hosts of each era of the
# golden listings see them.
check_deliverables() {
    local target=$1 bin=build/$1/bin inspector result=0 era
    local -a run=() libraries hosts
    if [ "$target" = windows ]; then
        run=(env "WINEPREFIX=$PWD/build/windows/wineprefix" cmake/wine-run.sh)
        inspector=$bin/inspector.exe
    else
        inspector=$bin/inspector
    fi
    mapfile -t libraries <"build/$target/deliverable-files.txt"
    mapfile -t hosts <"build/$target/golden-hosts.txt"
    for era in "${hosts[@]}"; do
        "${run[@]}" "$inspector" --check --host-version "$era" "${libraries[@]}" || result=1
    done
    return $result
}

# One target: the preset's configure and build, its tests, the inspector's check.
target() {
    nice -n 10 cmake --preset "$1" && nice -n 10 cmake --build --preset "$1" &&
        ctest --preset "$1" -j "$(nproc)" && check_deliverables "$1"
}
# The plug-ins alone build with nothing but the compiler: no test, tool or
# benchmark package is looked for.
alone() {
    local build=build/plugins-alone
    nice -n 10 cmake --preset windows -B "$build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON &&
        nice -n 10 cmake --build "$build"
}
# The placeholder generator alone, for this machine's word size as on the
# Mac, and the Linux build's: both write the bytes the Windows one wrote.
# File by file, as the other builds compile it as one unit: each of its
# sources compiles on its own, as a user's compiler may take them.
generator_alone() {
    nice -n 10 cmake -S tools/kit -B build/kit "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror" \
        -DCMAKE_UNITY_BUILD=OFF &&
        nice -n 10 cmake --build build/kit &&
        tests/written_same_bytes.sh build/windows build/linux/bin/placeholder build/kit/placeholder
}
# Side by side: the two targets and the builds that niced give way to their
# tests; then the runs that would compete with those tests, and the
# generator alone, which reads both targets' builds.
phases=(linux windows plug-ins-alone reproducible memcheck fuzz generator-alone)
run_phase() {
    case $1 in
    linux | windows) target "$1" ;;
    generator-alone) generator_alone ;;
    plug-ins-alone) alone ;;
    reproducible) nice -n 10 scripts/reproducible.sh ;;
    memcheck) scripts/memcheck.sh ;;
    fuzz) fuzz/run.sh ;;
    esac
}

# Each phase's status and its wall, user and system seconds in
# PHASE.status and PHASE.time.
TIMEFORMAT='%R %U %S'
start_phase() {
    {
        { time if run_phase "$1" >"$logs/$1.log" 2>&1; then echo 0; else echo $?; fi >"$logs/$1.status"; } \
            2>"$logs/$1.time"
        if [ "$(<"$logs/$1.status")" = 0 ]; then echo "==== $1 passed"; else echo "==== $1 FAILED"; fi
    } &
}
start=$SECONDS
start_phase linux
targets=($!)
start_phase windows
targets+=($!)
start_phase plug-ins-alone
start_phase reproducible
wait "${targets[@]}"
# valgrind's and the fuzzers' runs are not niced: started once the targets'
# tests are done, so that they never slow down a test that waits out a
# timeout (on two cores they would, and the total is the same).
for phase in "${phases[@]:4}"; do start_phase "$phase"; done
wait

status=0
for phase in "${phases[@]}"; do
    [ "$(<"$logs/$phase.status")" = 0 ] && continue
    status=1
    echo "==== $phase: the end of $logs/$phase.log"
    tail -60 "$logs/$phase.log"
done
# CPU: the user and system time of the processes each phase waited for
# (a wineserver, which leaves its parent, not among them).
echo
for phase in "${phases[@]}"; do
    echo "$phase $(<"$logs/$phase.time") $(<"$logs/$phase.status")"
done | awk -v all=$((SECONDS - start)) '
    BEGIN { printf "%-16s %8s %8s  %s\n", "phase", "wall", "CPU", "result" }
    { printf "%-16s %7.0fs %7.0fs  %s\n", $1, $2, $3 + $4, $5 == 0 ? "passed" : "failed"; cpu += $3 + $4 }
    END { printf "%-16s %7ds %7.0fs\n", "all", all, cpu }'
exit $status
