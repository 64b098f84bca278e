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
    "a $suffix file" "such as 2006r4, 2006.04, 5.8 or nan" "Exit status:" "  2  a usage error" "Examples:"; do
    grep -qF -- "$text" <<<"$help" || grep -qF -- "$text" <<<"${help//$'\n'/ }" || fail "--help does not say: $text"
done
grep -qE -- "^  inspector [^ ]+\\$suffix\$" <<<"$help" || fail "--help has no example of a $suffix file"
! grep -qF -- "$other" <<<"$help" || fail "--help names $other files, which this build does not take"
long=$(awk 'length > 79' <<<"$help")
[ -z "$long" ] || fail "--help has lines longer than 79 characters: $long"
invoke --version
version=$(head -1 "$out")
[[ $status = 0 && $version =~ ^inspector\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: status $status: $version"
grep -q '^Copyright (c) [0-9]\{4\} ' "$out" && grep -q '^Licensed under the ' "$out" ||
    fail "--version says no copyright or licence: $(<"$out")"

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
--json --reference LIBRARY|--json and --reference contradict each other: give one of them
--host-version 2006,04 LIBRARY|--host-version: '2006,04' is not a version; expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--timeout 0 LIBRARY|--timeout: '0' is out of range; expected SECONDS, a number of seconds from 0.001 to 1000000, such as 30 or 0.5
--timeout soon LIBRARY|--timeout: 'soon' is not a number; expected SECONDS, a number of seconds from 0.001 to 1000000, such as 30 or 0.5
--without REALGetRBVerison LIBRARY|--without: 'REALGetRBVerison' is not an entry point (did you mean REALGetRBVersion?); expected ENTRY, one of the host's entry points: RegisterPluginVersion, PluginRegisterClass, PluginRegisterMethod, REALGetRBVersion, REALUnlockObject
LIBRARY --host-version|--host-version: a value is missing; expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--no-log|no library given: name one or more $suffix files
--frobnicate|unknown option --frobnicate
-|-: a library is read from its file, not from standard input; name the file
--house-style LIBRARY|--house-style requires --check
--host-version 2006.1 LIBRARY|--host-version: '2006.1' is ambiguous (write 2006.01 or 2006r1 for release 1, 2006.10 for the number); expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--host-version 5.10 LIBRARY|--host-version: '5.10' is ambiguous (the host reports it as 5.1; write that); expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--host-version 2006r0 LIBRARY|--host-version: '2006r0' is not a version (a release is 1 to 99); expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--host-version 2006r100 LIBRARY|--host-version: '2006r100' is not a version (a release is 1 to 99); expected V, a REALbasic version such as 2006r4, 2006.04, 5.8 or nan
--diff LIBRARY|--diff: takes two paths, the old side and the new, not 1
--markdown LIBRARY|--markdown requires --diff
--diff --json --markdown LIBRARY LIBRARY|--json and --markdown contradict each other: give one of them
EOF

# Versions as users write them, and the host each gives.
while IFS='|' read -r given shown; do
    invoke --no-log --host-version "$given" "$library"
    [ $status = 0 ] && grep -qxF "host: version $shown, all entry points" "$out" ||
        fail "--host-version '$given': status $status, expected version $shown: $(head -2 "$out") $(<"$err")"
done <<EOF
2006r4|2006.04
2006R4|2006.04
2006 Release 4|2006.04
2006 release 12|2006.12
2006.04|2006.04
2006.0399|2006.0399
2006.10|2006.1
5.8|5.8
5.5|5.5
5|5
EOF

# A failure to write the output is a failure (125), not a listing that went well.
"${run[@]}" "$inspector" --json "$library" >/dev/full 2>"$err"
status=$?
[ $status = 125 ] && grep -q '^inspector: cannot write the output' "$err" ||
    fail "--json >/dev/full: status $status, stderr: $(<"$err")"

# Two files of one name are two libraries, each named as given.
twin=$(dirname "$library")/../tracing/$(basename "$library")
if [ -f "$twin" ]; then
    invoke --check "$library" "$twin"
    [ $status = 0 ] && [ "$(cut -d: -f1 "$out" | sort -u | wc -l)" = 2 ] && grep -qF "$twin: " "$out" ||
        fail "--check LIBRARY TWIN: status $status, not two names: $(<"$out")"
fi

# Paths beyond ASCII, as Windows users have them, in folder and file names.
scratch=$(mktemp -d)
trap 'rm -f "$out" "$err"; rm -rf "$scratch"' EXIT
for folder in "Jürgen" "snow ☃" "日本"; do
    mkdir -p "$scratch/$folder"
    copy="$scratch/$folder/Fäültra$suffix"
    cp "$library" "$copy"
    invoke --check "$copy"
    [ $status = 0 ] && grep -q "^Fäültra: .*, no violations" "$out" && [ ! -s "$err" ] ||
        fail "--check $copy: status $status: $(<"$out") $(<"$err")"
    invoke "$scratch/$folder/missing$suffix"
    [ "$(<"$err")" = "inspector: $scratch/$folder/missing$suffix: no such file" ] ||
        fail "a missing file in $folder: $(<"$err")"
    # --diff opens its sides, interface files too, by the same names.
    invoke --interface "$copy"
    cp "$out" "$scratch/$folder/Fäültra.interface"
    invoke --diff "$copy" "$scratch/$folder/Fäültra.interface"
    [ $status = 0 ] && [ ! -s "$err" ] || fail "--diff in $folder: status $status: $(<"$out") $(<"$err")"
done

if [[ $inspector != *.exe ]]; then
    # What the system refuses the inspector itself is not a library's failure.
    TMPDIR=/proc "$inspector" "$library" >"$out" 2>"$err"
    status=$?
    [ $status = 125 ] && [ "$(<"$err")" = "inspector: cannot run: cannot make a folder in /proc: No such file or directory" ] ||
        fail "TMPDIR=/proc: status $status, stderr: $(<"$err")"
    long=$(dirname "$library")/$(printf 'x%.0s' {1..300})$suffix
    invoke "$long"
    [ $status = 3 ] && [ "$(<"$err")" = "inspector: $long: cannot be looked at: File name too long" ] ||
        fail "a name too long: status $status, stderr: $(<"$err")"
fi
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
    # Its version resource, as Explorer shows it: the strings are UTF-16.
    strings=$(tr -d '\0' <"$inspector")
    for text in "FileVersion${version#inspector }" "ProductVersion${version#inspector }" "OriginalFilenameinspector.exe"; do
        grep -qaF -- "$text" <<<"$strings" || fail "inspector.exe has no version resource with $text"
    done
else
    # The manual page: of this version, with every option --help lists.
    man=$(sed 's/\\-/-/g' "$third") || fail "no manual page at $third"
    grep -q "^\.TH INSPECTOR \"1\" .* \"${version}\"" <<<"$man" || fail "the manual page is not of ${version}"
    for option in $(grep -oE -- '--[a-z-]+' <<<"$help" | sort -u); do
        grep -qF -- "$option" <<<"$man" || fail "the manual page lacks $option"
    done
    # Bash completion, made beside the manual page from the same options.
    completion=$(dirname "$third")/inspector.bash
    completing() {  # WORD...: what completing the last word offers
        (source "$completion" && COMP_WORDS=(inspector "$@") COMP_CWORD=$# && _inspector &&
            printf '%s\n' "${COMPREPLY[@]}")
    }
    [ "$(completing --ho)" = $'--host-version\n--house-style' ] || fail "completing --ho: $(completing --ho)"
    [ "$(completing --without REALG)" = REALGetRBVersion ] || fail "completing --without REALG: $(completing --without REALG)"
    offered=$(completing -)
    for option in $(grep -oE -- '^ +--[a-z-]+' <<<"$help" | sort -u); do
        grep -qxF -- "$option" <<<"$offered" || fail "completion does not offer $option"
    done
fi
exit $((failures > 0))
