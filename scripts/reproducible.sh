#!/usr/bin/env bash
# Builds the shipped libraries, the deliverables and their tracing twins,
# twice for both targets, from two copies of the source tree at different
# paths and a few seconds apart, and compares what comes out byte for byte:
# nothing of the build's time or place may reach the shipped files. The
# second copy builds the deliverables once more without the twins, and those
# must be the same bytes too: the tracing flavour never reaches them.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copies=("$work/a" "$work/another/checkout")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
done

# Only the shipped libraries, both targets of one copy at once.
build() {  # copy target folder targets... [-- configure options...]
    local copy=$1 target=$2 folder=$3
    shift 3
    local targets=()
    while (($#)) && [[ $1 != -- ]]; do targets+=("$1"); shift; done
    (($#)) && shift
    cd "$copy"
    cmake --preset "$target" -B "build/$folder" -DBUILD_TESTING=OFF "$@" >/dev/null
    cmake --build "build/$folder" --target "${targets[@]}" >/dev/null
}
for copy in "${copies[@]}"; do
    pids=()
    for target in linux windows; do
        build "$copy" $target $target deliverables tracing &
        pids+=($!)
        if [[ $copy == "${copies[1]}" ]]; then
            build "$copy" $target $target-without-twins deliverables -- -DPLUGIN_TRACING_TWINS=OFF &
            pids+=($!)
        fi
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    sleep 1  # a link time, if one were kept, would differ
done

status=0
compare() {  # target list other-folder what
    local target=$1 list=$2 other=$3 what=$4 file relative
    [[ -s $list ]] || { echo "reproducible.sh: $target: $list lists nothing" >&2; status=1; return; }
    while read -r file; do
        relative=${file#"${copies[0]}/build/$target"/}
        if cmp -s "$file" "${copies[1]}/build/$other/$relative"; then
            echo "$target: $relative identical $what"
        else
            echo "reproducible.sh: $target: $relative differs $what" >&2
            status=1
        fi
    done <"$list"
}
for target in linux windows; do
    compare $target "${copies[0]}/build/$target/deliverable-files.txt" $target "between the two builds"
    compare $target "${copies[0]}/build/$target/tracing-files.txt" $target "between the two builds"
    compare $target "${copies[0]}/build/$target/deliverable-files.txt" $target-without-twins "in a build without the twins"
done
exit $status
