#!/usr/bin/env bash
# Rewrites every figure in the documents from the benchmarks. A figure is a
# block of a document between
#   <!-- figures from scripts/bench.sh: HEADING -->
#   <!-- end of figures -->
# which this script fills with the section "### HEADING" of that benchmark's
# output, headed by a line saying when, at which commit and on what machine
# it was measured. Nothing else in a document changes, so the prose around a
# block is the place to explain it.
#
#   scripts/figures.sh           run scripts/bench.sh and scripts/bench-kit.sh, then rewrite
#   scripts/figures.sh --reuse   rewrite from the last run's output (build/figures/)
#   scripts/figures.sh --check   only check the documents: every block has its
#                                header, and no table of figures stands outside one
#
# Exit status: 0 done; 1 a document is wrong (a block without its header or
# end, a heading the benchmark does not print, a table of figures outside a
# block); 2 usage.
set -euo pipefail
cd "$(dirname "$0")/.."
me=figures.sh
usage="usage: scripts/figures.sh [--reuse | --check]"
mode=run
case ${1:-} in
    "") ;;
    --reuse) mode=reuse ;;
    --check) mode=check ;;
    -h | --help)
        echo "$usage"
        echo "  (nothing)  run scripts/bench.sh and scripts/bench-kit.sh, then rewrite the figures in docs/"
        echo "  --reuse    rewrite them from the last run's output, in build/figures/"
        echo "  --check    check that every block of figures has its header and no table of figures is outside one"
        exit 0 ;;
    *) echo "$me: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "$me: one option at most" >&2; echo "$usage" >&2; exit 2; }

# Where figures live: the documents, and the two front pages that must hold
# none outside a block.
documents=(docs/*.md README.md CONTRIBUTING.md)
out=build/figures
# (No {n} in the pattern: mawk, Debian's awk, may not know it.)
header_pattern='^_Measured by `scripts/[a-z-]+[.]sh` on [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] UTC at commit [0-9a-f]+'

# Checks one document; prints one line per problem as FILE:LINE: message.
# A table of figures is a table row with two cells or more that are numbers
# (with a unit or not): the benchmarks' tables all have them, and the
# documents' other tables (options, files, kinds of change) do not.
check() {
    awk -v file="$1" -v pattern="$header_pattern" '
        function problem(message) { printf "%s:%d: %s\n", file, FNR, message; bad = 1 }
        /^<!-- figures from scripts\/[a-z-]+\.sh: .* -->$/ {
            if (open) problem("a block begins inside the block of line " open)
            open = FNR; header = 0; next
        }
        /^<!-- end of figures -->$/ {
            if (!open) problem("the end of a block that did not begin")
            else if (!header) problem("the block of line " open " has no header saying when and on what it was measured")
            open = 0; next
        }
        /^<!-- *(end of )?figures/ { problem("a figures marker of another form"); next }
        open && !header && /[^ ]/ { if ($0 ~ pattern) header = 1; else { problem("the block of line " open " does not start with its header"); header = 1 } }
        !open && /^\|/ {
            n = split($0, cells, "|"); numbers = 0
            for (i = 2; i < n; i++) {
                cell = cells[i]; gsub(/^ +| +$/, "", cell)
                if (cell ~ /^[0-9][0-9.,]*( ?(ns|µs|ms|s|KiB|MiB|GiB|%))?$/ || cell ~ /^[0-9][0-9.,]* to [0-9][0-9.,]*$/) numbers++
            }
            if (numbers >= 2 && !reported) { problem("a table of figures outside a block: let scripts/figures.sh write it"); reported = 1 }
            next
        }
        { reported = 0 }
        END {
            if (open) { FNR = open; problem("a block that does not end") }
            exit bad
        }' "$1"
}

if [ "$mode" = check ]; then
    status=0
    for document in "${documents[@]}"; do check "$document" >&2 || status=1; done
    exit $status
fi

if [ "$mode" = run ]; then
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3}
    mkdir -p "$out"
    # What and where: said once, for every block of this run.
    commit=$(git rev-parse --short HEAD)
    # The documents, which this rewrites, are not what is measured.
    [ -z "$(git status --porcelain --untracked-files=no -- . ':(exclude)*.md')" ] ||
        commit="$commit (with uncommitted changes)"
    cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
    os=$(. /etc/os-release && echo "$PRETTY_NAME")
    version() { "$@" 2>/dev/null | head -1; }
    {
        printf 'date=%q\n' "$(date -u +%F)"
        printf 'commit=%q\n' "$commit"
        printf 'machine=%q\n' "${cpu:-an unknown processor}, $(nproc) cores, $os, $(uname -sr)"
        printf 'tools=%q\n' "GCC $(version g++ -dumpfullversion), MinGW-w64 GCC $(version i686-w64-mingw32-g++-posix -dumpfullversion), $(version wine --version | sed 's/^wine-/Wine /'), $(version valgrind --version | sed 's/^valgrind-/valgrind /')"
    } >"$out/measured.txt.new"
    echo "$me: scripts/bench.sh (some minutes)" >&2
    bash scripts/bench.sh >"$out/bench.sh.md.new"
    echo "$me: scripts/bench-kit.sh" >&2
    bash scripts/bench-kit.sh -j "$CMAKE_BUILD_PARALLEL_LEVEL" >"$out/bench-kit.sh.md.new"
    # Only a whole run replaces the last one.
    for f in measured.txt bench.sh.md bench-kit.sh.md; do mv "$out/$f.new" "$out/$f"; done
fi

for f in measured.txt bench.sh.md bench-kit.sh.md; do
    [ -f "$out/$f" ] || { echo "$me: no $out/$f: run scripts/figures.sh without --reuse first" >&2; exit 1; }
done
# shellcheck disable=SC1091
. "$out/measured.txt"

# Each document, rewritten in place; a document whose block names a section
# that its benchmark does not print stops the run before any is written.
status=0
declare -A rewritten
for document in "${documents[@]}"; do
    new=$(mktemp)
    awk -v out="$out" -v date="$date" -v commit="$commit" -v machine="$machine" -v tools="$tools" -v file="$document" '
        # The sections of a benchmark output: "### HEADING" to the next heading,
        # blank lines at either end left out.
        function load(script,    path, line, name, n) {
            path = out "/" substr(script, 9) ".md"
            while ((getline line < path) > 0) {
                if (line ~ /^### /) { name = script ":" substr(line, 5); n = 0; lines[name] = 0; continue }
                if (name == "") continue
                if (line == "" && n == 0) continue
                body[name, ++n] = line; lines[name] = n
            }
            close(path)
            for (name in lines) while (lines[name] > 0 && body[name, lines[name]] == "") lines[name]--
            loaded[script] = 1
        }
        match($0, /^<!-- figures from scripts\/[a-z-]+\.sh: /) {
            script = substr($0, 19, RLENGTH - 20)
            heading = substr($0, RLENGTH + 1, length($0) - RLENGTH - 4)
            if (!(script in loaded)) load(script)
            if (!((script ":" heading) in lines)) {
                printf "%s:%d: %s prints no section \"%s\"\n", file, FNR, script, heading > "/dev/stderr"
                failed = 1
            }
            print
            printf "_Measured by `%s` on %s UTC at commit %s: %s; %s._\n\n", script, date, commit, machine, tools
            for (i = 1; i <= lines[script ":" heading]; i++) print body[script ":" heading, i]
            print ""
            skipping = 1
            next
        }
        /^<!-- end of figures -->$/ { skipping = 0 }
        !skipping { print }
        END {
            # Else the rest of the document would go.
            if (skipping) { printf "%s:%d: a block that does not end\n", file, FNR > "/dev/stderr"; failed = 1 }
            exit failed
        }' "$document" >"$new" || status=1
    rewritten[$document]=$new
done
if [ $status -ne 0 ]; then
    rm -f "${rewritten[@]}"
    exit 1
fi
for document in "${documents[@]}"; do
    if cmp -s "${rewritten[$document]}" "$document"; then rm -f "${rewritten[$document]}"
    else cat "${rewritten[$document]}" >"$document" && rm -f "${rewritten[$document]}" && echo "$me: rewrote $document" >&2; fi
done
for document in "${documents[@]}"; do check "$document" >&2 || status=1; done
# A section that no document shows is measured for nothing.
for script in bench.sh bench-kit.sh; do
    { grep '^### ' "$out/$script.md" || true; } | cut -c5- | while IFS= read -r heading; do
        grep -qxF -- "<!-- figures from scripts/$script: $heading -->" "${documents[@]}" ||
            echo "$me: warning: no document shows scripts/$script's \"$heading\"" >&2
    done
done
exit $status
