#!/usr/bin/env bash
# The packages as a user unpacks them (scripts/package.sh made them in
# FOLDER): the checksums hold; the Windows zip holds the same libraries as
# the Linux archive, as DLLs and nothing built for Linux, with README.txt,
# its documents as Windows text and as HTML pages; the Linux archive is laid
# out as a prefix (bin/, lib/, share/); and each package's inspector checks
# its own libraries from inside the unpacked folder, inspector.exe under
# Wine in a new prefix, with nothing installed but Wine itself. With the
# Windows build beside (its compiled mirrors), the package's placeholder.exe
# is held to them: see the end.
# Usage: package_test.sh FOLDER [WINDOWS_BUILD]
set -uo pipefail
export LC_ALL=C  # names sort as bytes, as in SHA256SUMS
folder=$(realpath "$1")
runner=$(realpath "$(dirname "$0")/../cmake/wine-run.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "package_test.sh: $*" >&2
    failures=$((failures + 1))
}
zip=$(find "$folder" -name '*-windows.zip') tarball=$(find "$folder" -name '*-linux.tar.gz')
[ -f "$zip" ] && [ -f "$tarball" ] || { fail "no Windows zip and Linux archive in $folder"; exit 1; }
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "the archives do not match $folder/SHA256SUMS"

mkdir -p "$work/linux"
unzip -q "$zip" -d "$work/windows" && tar -xzf "$tarball" -C "$work/linux" || fail "the archives do not unpack"
windows=$(echo "$work"/windows/*/) linux=$(echo "$work"/linux/*/)
for unpacked in "$windows" "$linux"; do
    (cd "$unpacked" && sha256sum --quiet -c SHA256SUMS) || fail "$(basename "$unpacked"): files differ from SHA256SUMS"
    [ "$(cd "$unpacked" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)" = "$(cut -c67- "$unpacked/SHA256SUMS")" ] ||
        fail "$(basename "$unpacked"): SHA256SUMS does not list every file"
done

# The same libraries and twins in both, each package its own kind.
libraries() {  # folder suffix: the libraries' names, the twins' with tracing/
    (cd "$1" && find . -name "*$2" ! -name PlaceholderTemplate.dll | sed "s|^\./||; s|$2\$||" | sort)
}
dlls=$(libraries "$windows" .dll)
[ -n "$dlls" ] && [ "$dlls" = "$(libraries "$linux/lib" .so)" ] ||
    fail "the Windows package's DLLs ($dlls) are not the Linux package's libraries ($(libraries "$linux/lib" .so))"
[ -z "$(find "$windows" -name '*.so*')" ] || fail "the Windows package holds .so files"
[ -z "$(find "$linux" \( -name '*.dll' -o -name '*.exe' \) ! -name PlaceholderTemplate.dll)" ] ||
    fail "the Linux package holds Windows files"
# The placeholder generator in both, with the same templates beside it.
for template in PlaceholderTemplate.dll tracing/PlaceholderTemplate.dll; do
    cmp -s "$windows/$template" "$linux/bin/$template" || fail "the packages' $template differ or are missing"
done
for file in inspector.exe placeholder.exe SHA256SUMS README.txt LICENSE.txt INSTALL.md reference.md CHANGELOG.md \
    INSTALL.html reference.html CHANGELOG.html inspector.schema.json; do
    [ -f "$windows/$file" ] || fail "the Windows package lacks $file"
done
docs=$(cd "$linux" && echo share/doc/*/)
for file in bin/inspector bin/placeholder share/man/man1/inspector.1 share/bash-completion/completions/inspector \
    SHA256SUMS "$docs"LICENSE "$docs"INSTALL.md "$docs"reference.md "$docs"CHANGELOG.md "$docs"inspector.schema.json; do
    [ -f "$linux/$file" ] || fail "the Linux package lacks $file"
done
# Nothing loose at the top of the Linux package but its checksums.
[ "$(cd "$linux" && find . -maxdepth 1 -type f)" = ./SHA256SUMS ] || fail "the Linux package has files at its top"
for document in "$windows"/*.md "$windows"/*.txt; do
    ! grep -q $'[^\r]$' "$document" && [ -s "$document" ] || fail "$(basename "$document") is not Windows text"
done
! grep -q $'\r' "$linux/$docs"*.md "$linux/${docs}LICENSE" || fail "the Linux package's documents have CRLF line ends"
# Every document also as a page, whose links to the others lead to their pages.
for document in "$windows"/*.md; do
    page=${document%.md}.html
    grep -q '^<!DOCTYPE html>' "$page" && grep -q '<meta charset="utf-8">' "$page" ||
        fail "$(basename "$document") has no HTML page"
    ! grep -qE 'href="[A-Za-z]+\.md' "$page" || fail "$(basename "$page") links to Markdown files"
    for anchor in $(grep -o 'href="#[^"]*"' "$page" | sed 's/^href="#//; s/"$//' | sort -u); do
        grep -qF "id=\"$anchor\"" "$page" || fail "$(basename "$page") links to #$anchor, which it lacks"
    done
done
grep -q '<table>' "$windows/reference.html" || fail "reference.html has no tables"
# README.txt names every file at the top of the zip.
for file in $(cd "$windows" && ls); do
    [ "$file" = README.txt ] || [[ $file == *.md ]] || grep -qF "${file%/}" "$windows/README.txt" ||
        fail "README.txt does not say what $file is"
done

# The inspectors need nothing of the build machine: the system's own
# libraries alone.
for dll in $(i686-w64-mingw32-objdump -p "$windows/inspector.exe" | sed -n 's/^\s*DLL Name: //p'); do
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;  # advapi32: the sandbox's restricted token
    *) fail "the Windows package's inspector.exe imports $dll" ;;
    esac
done
for library in $(objdump -p "$linux/bin/inspector" | awk '$1 == "NEEDED" { print $2 }'); do
    case $library in
    libc.so.* | libm.so.* | ld-linux.so.* | libseccomp.so.*) ;;  # the sandbox's, a system library
    *) fail "the Linux package's inspector needs $library" ;;
    esac
done

# Each inspector on its own package's libraries, run from inside it.
mapfile -t shipped < <(cd "$windows" && ls ./*.dll | grep -v PlaceholderTemplate)
out=$(cd "$windows" && WINEPREFIX=$work/prefix "$runner" inspector.exe --check "${shipped[@]}" 2>&1)
[ $? = 0 ] && [ "$(grep -c ', no violations (host: ' <<<"$out")" = "${#shipped[@]}" ] ||
    fail "inspector.exe --check in the unpacked Windows package: $out"
mapfile -t shipped < <(cd "$linux" && ls lib/*.so)
out=$(cd "$linux" && bin/inspector --check "${shipped[@]}" 2>&1)
[ $? = 0 ] && [ "$(grep -c ', no violations (host: ' <<<"$out")" = "${#shipped[@]}" ] ||
    fail "bin/inspector --check in the unpacked Linux package: $out"
# Each package's generator, run from inside it, writes a library with no
# compiler; the two write the same bytes.
interface=$(realpath "$(dirname "$0")/interfaces/Everything.interface")
(cd "$windows" && WINEPREFIX=$work/prefix "$runner" placeholder.exe "Z:$interface" -o written >/dev/null 2>&1) ||
    fail "placeholder.exe in the unpacked Windows package failed"
(cd "$linux" && bin/placeholder "$interface" -o written) || fail "bin/placeholder in the unpacked Linux package failed"
cmp -s "$windows/written/Everything.dll" "$linux/written/Everything.dll" ||
    fail "the packages' generators wrote different bytes"

# The package's placeholder.exe, as a user runs it, turns each deliverable's
# interface file and Everything's into DLLs that the package's inspector.exe
# lists at the golden listings' hosts as it lists the compiled mirrors of
# the Windows build given, each --check clean; the bytes are those the build
# wrote into bin/written/ from the same files (which writer_test holds to the
# mirrors member by member, every zero in its register), and those the Linux
# package's generator writes.
[ $# -ge 2 ] || exit $((failures > 0))
build=$(realpath "$2")
source=$(realpath "$(dirname "$0")/..")
mkdir -p "$work/interfaces"
deliverables=$(cd "$build/bin/mirror" && ls ./*.dll | sed 's|^\./||; s|\.dll$||')
for name in $deliverables; do
    # The deliverable's own interface file, its members that do more left as
    # placeholders: the option that names their routine removed, which this
    # back end refuses. Each option follows a '|': "routine NAME" goes, alone
    # or after "setter", and the '|' with it when nothing is left.
    own=$(find "$source/plugins" -name "$name.interface" | head -1)
    [ -n "$own" ] || { fail "no interface file of $name in plugins/"; continue; }
    awk '{
        n = split($0, part, "|"); line = part[1]; sub(/[[:space:]]+$/, "", line)
        for (i = 2; i <= n; i++) {
            option = part[i]; gsub(/^[[:space:]]+|[[:space:]]+$/, "", option)
            sub(/(^|[[:space:]]+)routine[[:space:]]+[^[:space:]]+$/, "", option)
            if (option != "") line = line " | " option
        }
        print line
    }' "$own" >"$work/interfaces/$name.interface"
done
cp "$source/tests/interfaces/Everything.interface" "$build/bin/written/Everything.dll" "$work/interfaces/"
mapfile -t eras <"$build/golden-hosts.txt"
compiled() { [ "$1" = Everything ] && echo "$build/bin/Everything.dll" || echo "$build/bin/mirror/$1.dll"; }
interfaces=("$work"/interfaces/*.interface)
(cd "$windows" && WINEPREFIX=$work/prefix "$runner" placeholder.exe "${interfaces[@]/#/Z:}" -o "Z:$work/out" \
    >/dev/null 2>&1) || fail "placeholder.exe in the unpacked Windows package failed on the deliverables' interfaces"
(cd "$linux" && bin/placeholder "${interfaces[@]}" -o "$work/linux-out") ||
    fail "bin/placeholder in the unpacked Linux package failed on the deliverables' interfaces"
for interface in "${interfaces[@]}"; do
    name=$(basename "$interface" .interface)
    written=$work/out/$name.dll
    [ -f "$written" ] || { fail "placeholder.exe wrote no $name.dll"; continue; }
    cmp -s "$written" "$work/linux-out/$name.dll" || fail "$name.dll: the Linux package's generator wrote other bytes"
    [ -f "$work/interfaces/$name.dll" ] && ! cmp -s "$written" "$work/interfaces/$name.dll" &&
        fail "$name.dll: other bytes than the build's bin/written/$name.dll"
    for era in "${eras[@]}"; do
        # Each from its own folder, as the listing names the file.
        a=$(cd "$work/out" && WINEPREFIX=$work/prefix "$runner" "$windows/inspector.exe" --host-version "$era" \
            "$name.dll" 2>&1 | tr -d '\r')
        b=$(cd "$(dirname "$(compiled "$name")")" && WINEPREFIX=$work/prefix "$runner" "$windows/inspector.exe" \
            --host-version "$era" "$name.dll" 2>&1 | tr -d '\r')
        [ -n "$a" ] && [ "$a" = "$b" ] ||
            fail "$name.dll at $era: listed otherwise than the compiled mirror: $(diff <(echo "$b") <(echo "$a") | head -5)"
    done
    out=$(cd "$work/out" && WINEPREFIX=$work/prefix "$runner" "$windows/inspector.exe" --check "$name.dll" 2>&1)
    grep -q ', no violations (host: ' <<<"$out" || fail "inspector.exe --check $name.dll: $out"
done
exit $((failures > 0))
