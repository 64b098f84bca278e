#!/usr/bin/env bash
# scripts/figures.sh, on the real documents and on a small tree of its own:
# every block of figures in docs/ carries its header; a rewrite puts a
# benchmark's section in its block under that header and leaves the prose
# alone; a heading no benchmark prints, or a block left open, stops the
# rewrite before any document changes; and --check finds a block without its
# header and a table of figures pasted outside a block.
#   figures_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
failures=0
fail() { echo "figures_test: $*" >&2; failures=$((failures + 1)); }

bash "$source_dir/scripts/figures.sh" --check || fail "the documents' figures are not all written by scripts/figures.sh"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/docs" "$tree/build/figures"
cp "$source_dir/scripts/figures.sh" "$tree/scripts/"
printf '%s\n' "date=2026-01-02" "commit=abc1234" "machine='A CPU, 2 cores, Debian'" "tools='GCC 14'" \
    >"$tree/build/figures/measured.txt"
printf '%s\n' "### Sizes" "" "| Library | Size |" "|---|---:|" "| Faultra | 3072 |" "" "### Other" "x" \
    >"$tree/build/figures/bench.sh.md"
: >"$tree/build/figures/bench-kit.sh.md"
: >"$tree/README.md"
: >"$tree/CONTRIBUTING.md"
cat >"$tree/docs/A.md" <<'EOF'
# A

Prose before.

<!-- figures from scripts/bench.sh: Sizes -->
| Library | Size |
|---|---:|
| Faultra | 1 |
<!-- end of figures -->

Prose after.
EOF
cat >"$tree/docs/expected.md" <<'EOF'
# A

Prose before.

<!-- figures from scripts/bench.sh: Sizes -->
_Measured by `scripts/bench.sh` on 2026-01-02 UTC at commit abc1234: A CPU, 2 cores, Debian; GCC 14._

| Library | Size |
|---|---:|
| Faultra | 3072 |

<!-- end of figures -->

Prose after.
EOF
bash "$tree/scripts/figures.sh" --reuse 2>/dev/null || fail "--reuse failed on a good tree"
diff "$tree/docs/expected.md" "$tree/docs/A.md" >&2 || fail "the block was not rewritten as expected"
cp "$tree/docs/A.md" "$tree/docs/A.before"
bash "$tree/scripts/figures.sh" --reuse 2>/dev/null && cmp -s "$tree/docs/A.md" "$tree/docs/A.before" ||
    fail "a second rewrite changed the document"
rm "$tree/docs/A.before" "$tree/docs/expected.md"

# A heading no benchmark prints, a block that does not end: nothing is written.
cat >"$tree/docs/B.md" <<'EOF'
<!-- figures from scripts/bench.sh: Sizes -->
<!-- end of figures -->
<!-- figures from scripts/bench.sh: Speeds -->
<!-- end of figures -->
<!-- figures from scripts/bench.sh: Sizes -->
Prose that a block left open would swallow.
EOF
cp "$tree/docs/B.md" "$tree/B.before"
message=$(bash "$tree/scripts/figures.sh" --reuse 2>&1) && fail "a heading no benchmark prints was taken"
[ "$message" = 'docs/B.md:3: scripts/bench.sh prints no section "Speeds"
docs/B.md:6: a block that does not end' ] || fail "unexpected message: $message"
cmp -s "$tree/docs/B.md" "$tree/B.before" || fail "a document changed though the rewrite was refused"
rm "$tree/docs/B.md"

# What --check finds.
cat >"$tree/docs/C.md" <<'EOF'
| Library | Host | .so | Floor |
|---|---|---:|---:|
| Faultra | 5.8 | 905 | 887 |

| Option | Value |
|---|---|
| `--timeout` | 30 |

<!-- figures from scripts/bench.sh: Sizes -->
| Faultra | 3072 | 1.2 |
<!-- end of figures -->
<!-- figures from scripts/bench.sh: Sizes -->
EOF
message=$(bash "$tree/scripts/figures.sh" --check 2>&1) && fail "--check passed a pasted table"
expected="docs/C.md:3: a table of figures outside a block: let scripts/figures.sh write it
docs/C.md:10: the block of line 9 does not start with its header
docs/C.md:12: a block that does not end"
[ "$message" = "$expected" ] || fail "--check said:
$message
expected:
$expected"

[ $failures -eq 0 ] && echo "figures_test: passed"
[ $failures -eq 0 ]
