#!/usr/bin/env bash
# Builds the two packages into build/package/ (or the folder given):
#   RealbasicPlugins-VERSION-windows.zip     for REALbasic users: the DLLs,
#       their tracing twins, inspector.exe and the documents as Windows text
#   RealbasicPlugins-VERSION-linux.tar.gz    for plug-in authors: the .so
#       files, their twins, the inspector and its manual page
# each with a SHA256SUMS of its files, and SHA256SUMS of the two beside them.
# Each comes from a build tree of its own (build/package-TARGET), without
# tests or sanitizers. Two runs on one commit give the same bytes: file
# times are the commit's (SOURCE_DATE_EPOCH, from git unless given), owners
# root, permissions and the order of entries fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
out=$(realpath -m "${1:-build/package}")
: "${SOURCE_DATE_EPOCH:=$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C  # zip keeps local times; names sort as bytes

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"
archives=()
for target in windows linux; do
    tree=build/package-$target
    # What ships is stripped: no debug information to compile.
    { cmake --preset "$target" -B "$tree" -DBUILD_TESTING=OFF -DPLUGIN_TOOLS=ON -DPLUGIN_SANITIZE=OFF \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" &&
        cmake --build "$tree"; } >"$stage/build.log" 2>&1 ||
        { tail -40 "$stage/build.log" >&2; echo "package.sh: the $target build failed" >&2; exit 1; }
    name=$(<"$tree/package-name.txt")
    dir=$stage/$name
    cmake --install "$tree" --prefix "$dir" --component plugins >/dev/null
    cmake --install "$tree" --prefix "$dir" --component tools --strip >/dev/null
    # The placeholder generator takes its templates from beside itself: the
    # Windows build's, the one place they are built.
    if [ "$target" = linux ]; then
        install -D -m 644 build/package-windows/bin/PlaceholderTemplate.dll "$dir/bin/PlaceholderTemplate.dll"
        install -D -m 644 build/package-windows/bin/tracing/PlaceholderTemplate.dll \
            "$dir/bin/tracing/PlaceholderTemplate.dll"
    fi
    cmake -DDIR="$dir" -P cmake/checksums.cmake
    chmod -R u=rwX,go=rX "$dir"
    find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    if [ "$target" = windows ]; then
        archive=$name.zip
        rm -f "$out/$archive"
        # -X: no owners or extra times; -D: no folder entries.
        (cd "$stage" && find "$name" -type f | sort | zip -X -D -q -@ "$out/$archive")
    else
        archive=$name.tar.gz
        tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
            -C "$stage" -cf - "$name" | gzip -9n >"$out/$archive"
    fi
    archives+=("$archive")
    echo "$out/$archive"
done
(cd "$out" && sha256sum "${archives[@]}" >SHA256SUMS)
