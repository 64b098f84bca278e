#!/usr/bin/env bash
# The inspector's command line as a user meets it: --help, usage errors with
# their status and message, and, on Linux, the manual page made from --help;
# on Windows, under Wine, and what inspector.exe imports, which must all be
# libraries every Windows machine has.
# Usage: cli_test.sh INSPECTOR LIBRARY (MANUAL | OBJDUMP)
set -uo pipefail
inspector=$1 library=$2 third=$3
run=()
if [[ $inspector == *.exe ]]; then
    run=("$(dirname "$0")/../cmake/wine-run.sh")
    suffix=.dll other=.so
else
    suffix=.so other=.dll
fi
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() {
    echo "cli_test.sh: $*" >&2
    failures=$((failures + 1))
}
invoke() {  # ARGUMENTS...: the status in $status, the output in $out and $err
    "${run[@]}" "$inspector" "$@" >"$out" 2>"$err"
    status=$?
}

invoke --help
help=$(<"$out")
[ $status = 0 ] && [ ! -s "$err" ] || fail "--help: status $status, stderr: $(<"$err")"
for text in "Usage: inspector [OPTIONS] LIBRARY..." "Without a mode it prints each library's text listing" \
    "a $suffix file" "such as 2006.04, 5.8 or nan" "Exit status:" "  2  a usage error" "Examples:"; do
    grep -qF -- "$text" <<<"$help" || grep -qF -- "$text" <<<"${help//$'\n'/ }" || fail "--help does not say: $text"
done
grep -qE -- "^  inspector [^ ]+\\$suffix\$" <<<"$help" || fail "--help has no example of a $suffix file"
! grep -qF -- "$other" <<<"$help" || fail "--help names $other files, which this build does not take"
long=$(awk 'length > 79' <<<"$help")
[ -z "$long" ] || fail "--help has lines longer than 79 characters: $long"
invoke --version
version=$(<"$out")
[[ $status = 0 && $version =~ ^inspector\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: status $status: $version"

# Each usage error: status 2, nothing on stdout, the line saying what was
# wrong, and the pointer to --help.
while IFS='|' read -r arguments expected; do
    read -ra words <<<"${arguments//LIBRARY/$library}"
    invoke "${words[@]}"
    first=$(head -1 "$err")
    if [ $status != 2 ] || [ -s "$out" ] || [ "$(wc -l <"$err")" != 2 ] ||
        [ "$first" != "inspector: $expected" ] || [ "$(tail -1 "$err")" != "inspector: run with --help for usage" ]; then
        fail "inspector $arguments: status $status, stderr:
$(<"$err")
  expected: inspector: $expected"
    fi
done <<EOF
--jsn LIBRARY|unknown option --jsn; did you mean --json?
--chek --host-version 5.8 LIBRARY|unknown option --chek; did you mean --check?
--ref LIBRARY|unknown option --ref; did you mean --reference?
--frobnicate LIBRARY|unknown option --frobnicate
--host-version 5.8 --no-host-version LIBRARY|--host-version and --no-host-version contradict each other: give one of them
--without REALGetRBVersion --host-version 5.8 LIBRARY|--host-version and --without REALGetRBVersion contradict each other: give one of them
--json --check LIBRARY|--json and --check contradict each other: give one of them
--host-version 2006,04 LIBRARY|--host-version: '2006,04' is not a version; expected V, a REALbasic version such as 2006.04, 5.8 or nan
--timeout 0 LIBRARY|--timeout: '0' is out of range; expected SECONDS, a number of seconds from 0.001 to 1000000, such as 30 or 0.5
--timeout soon LIBRARY|--timeout: 'soon' is not a number; expected SECONDS, a number of seconds from 0.001 to 1000000, such as 30 or 0.5
--without REALGetRBVerison LIBRARY|--without: 'REALGetRBVerison' is not an entry point (did you mean REALGetRBVersion?); expected ENTRY, one of the host's entry points: RegisterPluginVersion, PluginRegisterClass, PluginRegisterMethod, REALGetRBVersion, REALUnlockObject
LIBRARY --host-version|--host-version: a value is missing; expected V, a REALbasic version such as 2006.04, 5.8 or nan
--no-log|no library given: name one or more $suffix files
--diff LIBRARY|--diff: takes two paths, the old side and the new, not 1
--markdown LIBRARY|--markdown requires --diff
--diff --json --markdown LIBRARY LIBRARY|--json and --markdown contradict each other: give one of them
EOF
# What the messages accept, they take: the nan of the help, and both options
# that withhold the version.
for arguments in "--host-version nan LIBRARY" "--no-host-version --without REALGetRBVersion LIBRARY"; do
    read -ra words <<<"${arguments//LIBRARY/$library}"
    invoke "${words[@]}"
    [ $status = 0 ] || fail "inspector $arguments: status $status: $(<"$err")"
done

if [[ $inspector == *.exe ]]; then
    # What a Windows machine has without anything installed: no C++ or
    # thread runtime of the compiler's.
    imports=$("$third" -p "$inspector" | sed -n 's/^\s*DLL Name: //p' | sort -u)
    [ -n "$imports" ] || fail "no imports read from $inspector"
    for dll in $imports; do
        case ${dll,,} in
        kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ws2_32.dll | ntdll.dll) ;;
        *) fail "inspector.exe imports $dll, which not every Windows machine has" ;;
        esac
    done
else
    # The manual page: of this version, with every option --help lists.
    man=$(sed 's/\\-/-/g' "$third") || fail "no manual page at $third"
    grep -q "^\.TH INSPECTOR \"1\" .* \"${version}\"" <<<"$man" || fail "the manual page is not of ${version}"
    for option in $(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u); do
        grep -qF -- "$option" <<<"$man" || fail "the manual page lacks $option"
    done
fi
exit $((failures > 0))
