#!/usr/bin/env bash
# Builds both targets and runs every test: 32-bit Linux under the sanitizers,
# 32-bit Windows under Wine; then the Linux build without sanitizers under
# valgrind, a double build of the deliverables that must come out
# byte-identical, and a bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
status=0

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

for target in linux windows; do
    echo "==== $target"
    CTEST_PARALLEL_LEVEL=$(nproc) cmake --workflow --preset "$target" || status=1
    check_deliverables "$target" || status=1
done
# The placeholder generator alone, for this machine's word size as on the
# Mac, writes the bytes the Windows one wrote (the Linux build's is a
# Windows test).
echo "==== placeholder alone"
{ cmake -S tools/kit -B build/kit "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror" &&
    cmake --build build/kit; } >build/kit.log 2>&1 || { tail -40 build/kit.log; status=1; }
tests/written_same_bytes.sh build/windows build/kit/placeholder || status=1
# The plug-ins alone build with nothing but the compiler: no test, tool or
# benchmark package is looked for.
echo "==== plug-ins alone"
alone=build/plugins-alone
mkdir -p "$alone"
{ cmake --preset windows -B "$alone" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON &&
    cmake --build "$alone"; } >"$alone/build.log" 2>&1 || { tail -40 "$alone/build.log"; status=1; }
echo "==== reproducible"
scripts/reproducible.sh || status=1
echo "==== memcheck"
scripts/memcheck.sh || status=1
echo "==== fuzz"
fuzz/run.sh || status=1
exit $status
