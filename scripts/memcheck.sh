#!/usr/bin/env bash
# The simulated host and the inspector under valgrind's memcheck, over all
# deliverables: every test, and the inspector at hosts on each side of each
# boundary. The sanitizers do not mix with valgrind, so this uses a build of
# its own without them, in build/memcheck, and without the benchmarks, which
# the Linux build keeps building.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/memcheck
cmake --preset linux -B "$build" -DPLUGIN_SANITIZE=OFF -DPLUGIN_BENCHMARKS=OFF >/dev/null
nice -n 10 cmake --build "$build" >"$build/build.log" || { tail -40 "$build/build.log"; exit 1; }

# Every test of the test program, in GoogleTest's own shards: as many
# processes as valgrind's start-up is worth (a second each), side by side.
shards=4
runs=()
for ((shard = 0; shard < shards; shard++)); do
    runs+=("GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard $build/bin/host_tests")
done
mapfile -t libraries <"$build/deliverable-files.txt"
# Hosts without each entry point of the core's list, and without them all.
mapfile -t entries < <(sed -n 's/^HOST_ENTRY(\([A-Za-z0-9_]*\),.*/\1/p' core/host_entries.def)
withheld=()
for entry in "${entries[@]}"; do withheld+=("--without $entry"); done
# Each run inspects every deliverable, each in a child of its own, as a
# user's run over several libraries does.
for profile in "" "--host-version 2006.04" "--host-version 2006.0399" "--host-version 5.8" "--no-host-version" \
    "${withheld[@]}" "${withheld[*]}"; do
    runs+=("$build/bin/inspector ${libraries[*]}${profile:+ $profile}")
done

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export logs
# A run fails on any memcheck error (exit 99) or a failing test. Its
# leading NAME=VALUE words are its environment.
check() {
    local n=$1
    shift
    local -a environment=()
    while [[ $1 == [A-Z_]*=* ]]; do environment+=("$1") && shift; done
    env "${environment[@]}" valgrind -q --error-exitcode=99 --leak-check=no "$@" >"$logs/$n.log" 2>&1 ||
        echo "$n $?" >>"$logs/failed"
}
export -f check
for i in "${!runs[@]}"; do echo "$i ${runs[$i]}"; done | xargs -P "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -L 1 bash -c 'check "$@"' _

failed=0
if [ -f "$logs/failed" ]; then
    while read -r n code; do
        echo "memcheck: exit $code: ${runs[$n]}"
        grep -E '^==[0-9]+==|FAILED' "$logs/$n.log" | head -40 || true
        failed=$((failed + 1))
    done <"$logs/failed"
fi
echo "memcheck: $((${#runs[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
