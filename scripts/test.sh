#!/usr/bin/env bash
# Builds both targets and runs every test: 32-bit Linux under the sanitizers,
# 32-bit Windows under Wine; then the Linux build without sanitizers under
# valgrind, and a bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
status=0

# The inspector's check of the four deliverables as hosts of each era see them.
check_deliverables() {
    local target=$1 bin=build/$1/bin inspector ext result=0 era
    local -a run=()
    if [ "$target" = windows ]; then
        run=(env "WINEPREFIX=$PWD/build/windows/wineprefix" cmake/wine-run.sh)
        inspector=$bin/inspector.exe ext=dll
    else
        inspector=$bin/inspector ext=so
    fi
    for era in 2020 5.9 5.8; do
        "${run[@]}" "$inspector" --check --version "$era" "$bin"/{Faultra,Lumivex,Glyphora,Rostavo}.$ext || result=1
    done
    return $result
}

for target in linux windows; do
    echo "==== $target"
    cmake --preset "$target" >/dev/null
    cmake --build --preset "$target"
    ctest --preset "$target" -j "$(nproc)" || status=1
    check_deliverables "$target" || status=1
done
echo "==== memcheck"
scripts/memcheck.sh || status=1
echo "==== fuzz"
fuzz/run.sh || status=1
exit $status
