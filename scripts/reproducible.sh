#!/usr/bin/env bash
# Builds the deliverables twice, for both targets, from two copies of the
# source tree at different paths and a few seconds apart, and compares what
# comes out byte for byte: nothing of the build's time or place may reach
# the shipped files.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copies=("$work/a" "$work/another/checkout")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
done

# Only the deliverables, both targets of one copy at once.
build() {  # copy target
    cd "$1"
    cmake --preset "$2" -DBUILD_TESTING=OFF >/dev/null
    cmake --build --preset "$2" --target deliverables >/dev/null
}
for copy in "${copies[@]}"; do
    build "$copy" linux &
    linux=$!
    build "$copy" windows &
    windows=$!
    wait $linux
    wait $windows
    sleep 1  # a link time, if one were kept, would differ
done

status=0
for target in linux windows; do
    while read -r file; do
        relative=${file#"${copies[0]}"/}
        if cmp -s "$file" "${copies[1]}/$relative"; then
            echo "$target: ${file##*/} identical"
        else
            echo "reproducible.sh: $target: ${file##*/} differs between the two builds" >&2
            status=1
        fi
    done <"${copies[0]}/build/$target/deliverable-files.txt"
done
exit $status
