#!/usr/bin/env bash
# Builds the four libraries and shows what a host receives from each: the
# simulated host's listing, for a current host and for an old one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
for plugin in Faultra Lumivex Glyphora Rostavo; do
    echo "==== $plugin, on a host of 2020"
    build/linux/bin/inspector "build/linux/bin/$plugin.so"
    echo "==== $plugin, on a host of 5.8"
    build/linux/bin/inspector "build/linux/bin/$plugin.so" --version 5.8 --no-log
done
