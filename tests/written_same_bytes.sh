#!/usr/bin/env bash
# The placeholder generator writes the same bytes wherever it runs: each
# program given (the Linux build's, the generator built alone for this
# machine's own word size) writes the DLLs the Windows build wrote under
# Wine, of the same interface files, onto the same templates.
# Usage: written_same_bytes.sh WINDOWS_BUILD PLACEHOLDER...
# Exit status 77 when a program given is not built.
set -euo pipefail
windows=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
interfaces=("$root/tests/interfaces/Everything.interface" "$root/tests/interfaces/Described.interface"
    "$windows/tests/Thousand.interface" "$windows"/tests/mirror/*.interface)
status=0
for program in "$@"; do
    if [ ! -x "$program" ]; then
        echo "written_same_bytes.sh: $program not built" >&2
        exit 77  # skipped, as ctest is told
    fi
    for flavour in "" tracing; do
        out=$work/${flavour:-plain}
        "$program" "${interfaces[@]}" -o "$out" ${flavour:+--tracing} \
            --template "$windows/bin/$flavour${flavour:+/}PlaceholderTemplate.dll"
        for interface in "${interfaces[@]}"; do
            name=$(basename "${interface%.interface}")
            if cmp -s "$out/$name.dll" "$windows/bin/written/$flavour${flavour:+/}$name.dll"; then
                echo "$program: ${flavour:+tracing/}$name.dll identical"
            else
                echo "written_same_bytes.sh: $program: ${flavour:+tracing/}$name.dll differs from the Windows build's" >&2
                status=1
            fi
        done
    done
done
exit $status
