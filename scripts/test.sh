#!/usr/bin/env bash
# Builds both targets and runs every test: 32-bit Linux under the sanitizers,
# 32-bit Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
status=0
for target in linux windows; do
    echo "==== $target"
    cmake --preset "$target" >/dev/null
    cmake --build --preset "$target"
    ctest --preset "$target" -j "$(nproc)" || status=1
done
exit $status
