#!/usr/bin/env bash
# Every JSON the inspector gives validates against docs/inspector.schema.json:
# one library, two, and one that cannot be inspected, each in the one shape;
# then whatever the inspector's tests left in OUTPUTS_DIR.
# Usage: json_schema.sh INSPECTOR SCHEMA LIBRARY_DIR FIXTURE_DIR DELIVERABLES_TXT OUTPUTS_DIR
set -euo pipefail
inspector=$1 schema=$2 dir=$3 fixtures=$4 outputs=$6
mapfile -t names <"$5"
here=$(dirname "$0")
if [[ $inspector == *.exe ]]; then
    run=("$here/../cmake/wine-run.sh" "$inspector") ext=.dll root=Z:
else
    run=("$inspector") ext=.so root=
fi
# Debian's python, which python3-jsonschema is installed for.
validate() { /usr/bin/python3 "$here/validate_json.py" "$schema" "$@"; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
lib() { echo "$root$dir/$1$ext"; }
# name, exit status, the libraries' statuses in order, arguments
cases=(
    "one|0|inspected|$(lib "${names[0]}")"
    "two|0|inspected,inspected|--no-log $(lib "${names[0]}") $(lib "${names[3]}")"
    "failed|3|not inspected,inspected|$root$fixtures/crashing_start$ext $(lib "${names[1]}")"
    "missing|3|not inspected|--no-host-version $root$dir/no-such-library$ext"
    "check|3|inspected,not inspected,inspected|--check --house-style $(lib "${names[3]}") $root$fixtures/crashing_start$ext $root$fixtures/spellings$ext"
)
status=0
for c in "${cases[@]}"; do
    IFS='|' read -r name expected statuses args <<<"$c"
    got=0
    # shellcheck disable=SC2086  # the arguments are words
    "${run[@]}" --json $args >"$out/$name.json" 2>/dev/null || got=$?
    if [ "$got" != "$expected" ]; then
        echo "json_schema.sh: $name: status $got, not $expected" >&2
        status=1
    fi
    validate --statuses "$statuses" "$out/$name.json" || status=1
done
shopt -s nullglob
given=("$outputs"/*.json)
[ ${#given[@]} -gt 0 ] && { validate "${given[@]}" || status=1; }
exit $status
