#!/usr/bin/env bash
# Makes sure the toolchains for both targets are here: installs them when run
# as root, otherwise prints the one command that would. With --install it
# installs the whole list whatever is already here (CI on a fresh machine).
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libcli11-dev nlohmann-json3-dev wine wine32
    valgrind libc6-dbg:i386 clang libclang-rt-14-dev libbenchmark-dev:i386 libseccomp-dev:i386 cmark-gfm
    help2man zip unzip python3-jsonschema strace)

missing() {
    command -v cmake >/dev/null && command -v ninja >/dev/null || return 0
    echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null || return 0
    command -v i686-w64-mingw32-g++-posix >/dev/null || return 0
    command -v wine >/dev/null && [ -e /usr/lib/wine/wine ] || return 0
    [ -f /usr/src/googletest/CMakeLists.txt ] && [ -f /usr/include/CLI/CLI.hpp ] || return 0
    [ -f /usr/include/nlohmann/json.hpp ] || return 0
    # valgrind on 32-bit programs needs the 32-bit C library's symbols.
    command -v valgrind >/dev/null || return 0
    dpkg-query -W -f='${Status}' libc6-dbg:i386 2>/dev/null | grep -q 'ok installed' || return 0
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -m32 -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null || return 0
    [ -f /usr/lib/i386-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] || return 0
    # The inspector's sandbox (32-bit libseccomp), and the Markdown renderer
    # its tests read the reference with.
    [ -f /usr/lib/i386-linux-gnu/libseccomp.so ] && [ -f /usr/include/seccomp.h ] || return 0
    command -v cmark-gfm >/dev/null || return 0
    # What the sandbox refuses, measured (scripts/sandbox-calls.sh).
    command -v strace >/dev/null || return 0
    # The inspector's manual page, and the packages' zip and its test.
    command -v help2man >/dev/null && command -v zip >/dev/null && command -v unzip >/dev/null || return 0
    # The inspector's JSON is validated against its schema, by Debian's python,
    # where python3-jsonschema installs, whatever python3 comes first on PATH.
    /usr/bin/python3 -c 'import jsonschema' 2>/dev/null || return 0
    return 1
}

[ "${1:-}" = --install ] || missing || exit 0

install="dpkg --add-architecture i386 && apt-get update && apt-get install -y ${packages[*]}"
if [ "$EUID" -ne 0 ]; then
    echo "Missing build tools. Install them with:" >&2
    echo "  sudo sh -c '$install'" >&2
    exit 1
fi
echo "Installing build tools: ${packages[*]}"
dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
if missing; then
    echo "setup: the tools are still missing after installing ${packages[*]}" >&2
    exit 1
fi
