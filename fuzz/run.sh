#!/usr/bin/env bash
# Builds the fuzzers with clang in build/fuzz and runs both at once for a
# bounded time (FUZZ_SECONDS, 60 by default), each from its corpus in
# fuzz/corpus/. New inputs go to build/fuzz/corpus/. An input that fails
# is left in build/fuzz/ as crash-*: once the fault is fixed, copy it into
# fuzz/corpus/<fuzzer>/ under a name that says what it caught, so that
# every later run replays it first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
log=$build/build.log
mkdir -p "$build"
cmake --preset linux -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLUGIN_SANITIZE=OFF \
    -DPLUGIN_FUZZ=ON >"$log" 2>&1 || { tail -40 "$log"; exit 1; }
nice -n 10 cmake --build "$build" --target startup_fuzz declaration_fuzz >"$log" 2>&1 || { tail -40 "$log"; exit 1; }

for fuzzer in startup declaration; do
    mkdir -p "$build/corpus/$fuzzer"
    "$build/bin/${fuzzer}_fuzz" -max_total_time="$seconds" -artifact_prefix="$build/" \
        "$build/corpus/$fuzzer" "fuzz/corpus/$fuzzer" >"$build/$fuzzer.log" 2>&1 &
done
failed=0 passed=0
for fuzzer in startup declaration; do
    if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
for fuzzer in startup declaration; do
    if grep -aq "^#[0-9]*.DONE" "$build/$fuzzer.log"; then
        echo "fuzz $fuzzer: $(grep -a "DONE" "$build/$fuzzer.log" | tail -1)"
    else
        echo "fuzz $fuzzer: FAILED"
        grep -aE "ERROR|SUMMARY|_fuzz:|Test unit written" "$build/$fuzzer.log" | head -20 || true
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
