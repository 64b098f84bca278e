#!/usr/bin/env bash
# The tracing twins' reports where a developer reads them: the inspector's
# reference calls every member, and each twin must report its start-up, a
# member call and its counts at unload, on standard error on Linux and as
# debug output under Wine (which prints it with WINEDEBUG=+debugstr).
# Usage: tracing_output.sh INSPECTOR TRACING_DIR DELIVERABLES_TXT
set -euo pipefail
inspector=$1 dir=$2
mapfile -t names <"$3"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
if [[ $inspector == *.exe ]]; then
    # Wine's drive for the Unix root.
    libraries=("${names[@]/#/Z:$dir/}") && libraries=("${libraries[@]/%/.dll}")
    # The runner makes the prefix and silences Wine; run it once for the prefix.
    "$(dirname "$0")/../cmake/wine-run.sh" "$inspector" --help >/dev/null
    WINEDEBUG=+debugstr WINEDLLOVERRIDES="mscoree,mshtml=" wine "$inspector" --reference "${libraries[@]}" \
        2>"$out" >/dev/null || status=$?
else
    libraries=("${names[@]/#/$dir/}") && libraries=("${libraries[@]/%/.so}")
    "$inspector" --reference "${libraries[@]}" 2>"$out" >/dev/null || status=$?
fi
[ $status = 0 ] || echo "tracing_output.sh: the inspector failed with status $status" >&2
for name in "${names[@]}"; do
    for pattern in "$name: started by a host of version 2020; no old-host adaptations" \
                   "$name: [A-Za-z]+ .* gave (nothing|false|0|0\.0|the empty string|nil)" \
                   "$name: .*: [0-9]+ calls" \
                   "$name: unloaded; [1-9][0-9]* members? called"; do
        if ! grep -Eq "$pattern" "$out"; then
            echo "tracing_output.sh: no report matching \"$pattern\"" >&2
            status=1
        fi
    done
done
[ $status = 0 ] || head -20 "$out" >&2
exit $status
