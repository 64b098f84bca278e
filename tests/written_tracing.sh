#!/usr/bin/env bash
# The tracing flavour's DLLs that placeholder writes report under Wine as
# the compiled twins from the same interface files do: the inspector's
# reference starts each at every golden host and calls every member, and
# the debug output of the two (WINEDEBUG=+debugstr) must be the same lines,
# the library's name and the members' included.
# Usage: written_tracing.sh INSPECTOR.exe WRITTEN COMPILED [WRITTEN COMPILED]...
set -euo pipefail
inspector=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runner makes the prefix and silences Wine; run it once for the prefix.
"$(dirname "$0")/../cmake/wine-run.sh" "$inspector" --help >/dev/null
# A library's reports, without Wine's thread numbers. The inspector's own
# status (notes on Everything's spelling) is no concern here: the two
# libraries must only report alike.
reports() {
    { WINEDEBUG=+debugstr WINEDLLOVERRIDES="mscoree,mshtml=" wine "$inspector" --reference "Z:$1" 2>&1 >/dev/null ||
        true; } | sed -n 's/^[0-9a-f]*:warn:debugstr:OutputDebugStringA //p'
}
status=0
while (($# >= 2)); do
    reports "$1" >"$work/written"
    reports "$2" >"$work/compiled"
    if [ ! -s "$work/written" ]; then
        echo "written_tracing.sh: $1 reported nothing" >&2
        status=1
    elif ! diff -u "$work/compiled" "$work/written" >&2; then
        echo "written_tracing.sh: $1 reports otherwise than $2" >&2
        status=1
    else
        echo "$1: $(wc -l <"$work/written") reports, as $2"
    fi
    shift 2
done
exit $status
