#!/usr/bin/env bash
# Builds the deliverables and their tracing twins for both targets and makes
# the zip for REALbasic users: the DLLs, the Linux libraries, the interface
# reference and the install guide.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for target in windows linux; do
    cmake --preset "$target" >/dev/null
    cmake --build --preset "$target" --target deliverables tracing >/dev/null
done
# One package from both build trees.
cpack --config build/linux/CPackConfig.cmake \
    -D "CPACK_INSTALL_CMAKE_PROJECTS=$PWD/build/windows;RealbasicPlugins;plugins;/;$PWD/build/linux;RealbasicPlugins;plugins;/"
