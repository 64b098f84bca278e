#!/usr/bin/env bash
# Runs a Windows program under Wine, in a prefix of the build tree's own.
set -eu
: "${WINEPREFIX:=${WINE_BUILD_DIR:-$PWD}/wineprefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX/.init" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1'
fi
exec wine "$@"
