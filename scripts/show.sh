#!/usr/bin/env bash
# Builds the deliverables and shows what a host receives from each: the
# simulated host's listing, for a current host and for an old one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
mapfile -t libraries <build/linux/deliverable-files.txt
for library in "${libraries[@]}"; do
    plugin=$(basename "$library" .so)
    echo "==== $plugin, on a host of 2020"
    build/linux/bin/inspector "$library"
    echo "==== $plugin, on a host of 5.8"
    build/linux/bin/inspector "$library" --host-version 5.8 --no-log
done
