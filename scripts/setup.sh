#!/usr/bin/env bash
# Makes sure the tools of a job are here: installs them when run as root,
# otherwise prints the one command that would. The jobs:
#   kit          the placeholder generator alone (tools/kit): a C++ compiler and CMake
#   placeholder  scripts/placeholder.sh: both targets' libraries, the inspector, Wine
#   all          (the default) everything the build, tests, benchmarks, fuzzers and packages use
# With --install it installs the job's whole list whatever is already here
# (CI on a fresh machine).
set -euo pipefail

install_all=false
[ "${1:-}" = --install ] && install_all=true && shift
job=${1:-all}

# Each group: its packages, and the check that they are here.
kit=(cmake g++)
have_kit() {
    command -v cmake >/dev/null && command -v g++ >/dev/null
}
targets=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 wine wine32)
have_targets() {
    command -v cmake >/dev/null && command -v ninja >/dev/null || return 1
    echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null || return 1
    command -v i686-w64-mingw32-g++-posix >/dev/null || return 1
    command -v wine >/dev/null && [ -e /usr/lib/wine/wine ]
}
# The inspector: its command line, its JSON, its sandbox (32-bit
# libseccomp) and its manual page.
inspector=(libcli11-dev nlohmann-json3-dev libseccomp-dev:i386 help2man)
have_inspector() {
    [ -f /usr/include/CLI/CLI.hpp ] && [ -f /usr/include/nlohmann/json.hpp ] || return 1
    [ -f /usr/lib/i386-linux-gnu/libseccomp.so ] && [ -f /usr/include/seccomp.h ] || return 1
    command -v help2man >/dev/null
}
checks=(googletest libgtest-dev:i386 libgmock-dev:i386 valgrind libc6-dbg:i386 clang libclang-rt-14-dev
    libbenchmark-dev:i386 cmark-gfm zip unzip python3-jsonschema strace)
have_checks() {
    # GoogleTest: built for the 32-bit Linux target, and its sources for Windows.
    [ -f /usr/src/googletest/CMakeLists.txt ] || return 1
    [ -f /usr/lib/i386-linux-gnu/cmake/GTest/GTestConfig.cmake ] || return 1
    [ -f /usr/lib/i386-linux-gnu/libgmock.a ] || return 1
    # valgrind on 32-bit programs needs the 32-bit C library's symbols.
    command -v valgrind >/dev/null || return 1
    dpkg-query -W -f='${Status}' libc6-dbg:i386 2>/dev/null | grep -q 'ok installed' || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -m32 -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null || return 1
    [ -f /usr/lib/i386-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] || return 1
    # The Markdown renderer the tests read the reference with.
    command -v cmark-gfm >/dev/null || return 1
    # The packages' zip and its test.
    command -v zip >/dev/null && command -v unzip >/dev/null || return 1
    # The inspector's JSON is validated against its schema, by Debian's python,
    # where python3-jsonschema installs, whatever python3 comes first on PATH.
    /usr/bin/python3 -c 'import jsonschema' 2>/dev/null || return 1
    # What the sandbox refuses, measured (scripts/sandbox-calls.sh).
    command -v strace >/dev/null
}

case $job in
    kit) groups=(kit) ;;
    placeholder) groups=(targets inspector) ;;
    all) groups=(targets inspector checks) ;;
    *) echo "setup.sh: no job $job (kit, placeholder or all)" >&2; exit 2 ;;
esac
packages=()
missing() {
    local group
    for group in "${groups[@]}"; do "have_$group" || return 0; done
    return 1
}
for group in "${groups[@]}"; do
    declare -n list=$group
    for package in "${list[@]}"; do [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package"); done
done

$install_all || missing || exit 0

install="dpkg --add-architecture i386 && apt-get update && apt-get install -y ${packages[*]}"
[ "$job" = kit ] && install="apt-get update && apt-get install -y ${packages[*]}"
if [ "$EUID" -ne 0 ]; then
    echo "Missing build tools. Install them with:" >&2
    echo "  sudo sh -c '$install'" >&2
    exit 1
fi
echo "Installing build tools: ${packages[*]}"
[ "$job" = kit ] || dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
if missing; then
    echo "setup: the tools are still missing after installing ${packages[*]}" >&2
    exit 1
fi
