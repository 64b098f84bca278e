#!/usr/bin/env bash
# Rewrites the golden listings and which deliverable needs which in
# tests/golden, and the interface reference in docs/, from the Linux build,
# with the inspector. Review the diff before committing: the tests never
# accept a change by themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
bin=build/linux/bin
mapfile -t libraries <build/linux/deliverable-files.txt
mapfile -t hosts <build/linux/golden-hosts.txt
for library in "${libraries[@]}"; do
    plugin=$(basename "$library" .so)
    for era in "${hosts[@]}"; do
        "$bin/inspector" "$library" --host-version "$era" >"tests/golden/$plugin.$era.txt"
    done
done
# Which deliverable needs which, from the inspector's lines about it.
"$bin/inspector" --no-log "${libraries[@]}" | grep '^needs: ' >tests/golden/needs.txt
# The inspector's reference, which says nothing of this project, and our note.
{ "$bin/inspector" --reference "${libraries[@]}"; cat tests/golden/reference-note.md; } >docs/reference.md
git status --short tests/golden docs
