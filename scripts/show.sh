#!/usr/bin/env bash
# Builds the deliverables for both targets, Linux's with the inspector, and
# shows what a host receives from each: the simulated host's listing, for a
# current host and for an old one. The build's progress goes to stderr; the
# Windows DLLs to copy into REALbasic's Plugins folder are in
# build/windows/dist/ at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
step() { echo "show.sh: $*" >&2; }
step "building the Linux libraries and the inspector (build/linux)"
cmake --preset linux >/dev/null
cmake --build --preset linux --target deliverables inspector >&2
step "building the Windows DLLs (build/windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows --target deliverables >&2
mapfile -t libraries <build/linux/deliverable-files.txt
for library in "${libraries[@]}"; do
    plugin=$(basename "$library" .so)
    echo "==== $plugin, on a host of 2020"
    build/linux/bin/inspector "$library"
    echo "==== $plugin, on a host of 5.8"
    build/linux/bin/inspector "$library" --host-version 5.8 --no-log
done
step "the DLLs to copy into REALbasic's Plugins folder: build/windows/dist/"
