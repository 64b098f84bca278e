#!/usr/bin/env bash
# Builds the packages (scripts/package.sh: the deliverables, their tracing
# twins and the inspector of both targets, and the archives) twice, from two
# copies of the source tree at different paths, started seconds apart, and
# compares what comes out byte for byte: nothing of the build's time or
# place may reach the shipped files or the archives. The second copy builds
# the deliverables once more without the twins, and those must be the same
# bytes too: the tracing flavour never reaches them. Each copy also builds a
# placeholder library from one interface file, as scripts/placeholder.sh
# does, on both targets, in the package's trees with their generator: the
# same interface gives the same bytes. The archives of the first copy are
# then checked as a user unpacks them (tests/package_test.sh), its
# placeholder.exe against the compiled mirrors of this tree's Windows build
# where there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
# The copies have no history: both take the commit's time from here.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copies=("$work/a" "$work/another/checkout")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
done

placeholder=tests/interfaces/Speech-Kit.v2.interface

# The shipped libraries alone, in a build without the twins.
without_twins() {  # copy target
    cd "$1"
    cmake --preset "$2" -B "build/$2-without-twins" -DBUILD_TESTING=OFF -DPLUGIN_TRACING_TWINS=OFF
    cmake --build "build/$2-without-twins" --target deliverables
}
# The placeholder library of each target, in the package's tree once the
# package is made: no third build of the generator and the templates. Into
# a folder within the tree, as the deliverables are: mingw's ld takes a
# DLL's image base from the path it is given, which is absolute outside.
placeholders() {  # copy
    local copy=$1 target tree
    for target in linux windows; do
        tree=$copy/build/package-$target
        cmake -B "$tree" "-DPLACEHOLDER_INTERFACES=$copy/$placeholder" "-DPLACEHOLDER_OUTPUT=$tree/placeholder" &&
            cmake --build "$tree" --target plugin_placeholder1 plugin_placeholder1_tracing || return
    done
}
# The copies build side by side, the second started two seconds after the
# first, so that a time kept by a compiler or linker would differ. Each
# build's output in a log of its own, shown when it fails.
pids=() logs=()
for copy in "${copies[@]}"; do
    [[ $copy == "${copies[0]}" ]] || sleep 2
    (cd "$copy" && scripts/package.sh && placeholders "$copy") >"$copy.package.log" 2>&1 &
    pids+=($!) logs+=("$copy.package.log")
    if [[ $copy == "${copies[1]}" ]]; then
        for target in linux windows; do
            without_twins "$copy" $target >"$copy.$target.log" 2>&1 &
            pids+=($!) logs+=("$copy.$target.log")
        done
    fi
done
for i in "${!pids[@]}"; do
    wait "${pids[i]}" || { tail -30 "${logs[i]}" >&2; echo "reproducible.sh: a build failed: ${logs[i]}" >&2; exit 1; }
done

status=0
compare() {  # folder list other-folder what
    local folder=$1 list=$2 other=$3 what=$4 file relative
    [[ -s $list ]] || { echo "reproducible.sh: $folder: $list lists nothing" >&2; status=1; return; }
    while read -r file; do
        relative=${file#"${copies[0]}/build/$folder"/}
        if cmp -s "$file" "${copies[1]}/build/$other/$relative"; then
            echo "$folder: $relative identical $what"
        else
            echo "reproducible.sh: $folder: $relative differs $what" >&2
            status=1
        fi
    done <"$list"
}
for target in linux windows; do
    tree=${copies[0]}/build/package-$target
    compare package-$target "$tree/deliverable-files.txt" package-$target "between the two builds"
    compare package-$target "$tree/tracing-files.txt" package-$target "between the two builds"
    compare package-$target "$tree/deliverable-files.txt" $target-without-twins "in a build without the twins"
done
for target in linux windows; do
    find "${copies[0]}/build/package-$target/placeholder" -type f | sort >"$work/$target-placeholder.txt"
    compare package-$target "$work/$target-placeholder.txt" package-$target "between the two builds"
done
find "${copies[0]}/build/package" -type f | sort >"$work/archives.txt"
compare package "$work/archives.txt" package "between the two builds"
# And, where this tree's Windows build has the compiled mirrors
# (scripts/test.sh builds them), the package's generator held to them.
mirrors=()
[ -d build/windows/bin/mirror ] && mirrors=(build/windows)
tests/package_test.sh "${copies[0]}/build/package" "${mirrors[@]}" || status=1
exit $status
