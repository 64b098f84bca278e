#!/usr/bin/env bash
# One wineserver for a whole test run (ctest's fixture "wine"): "start"
# before the first test, "stop" after the last. Started here with nothing of
# ctest's output, neither it nor the services it brings up hold a test's
# output open after the test has ended, and no test waits for Wine to start.
# Usage: wine-server.sh start|stop, with WINEPREFIX set.
set -eu
: "${WINEPREFIX:?wine-server.sh: WINEPREFIX is not set}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case ${1:-} in
start)
    exec </dev/null >/dev/null 2>&1
    # Kept a minute past its last client, should the stop never come.
    wineserver -p60
    "$(dirname "$0")/wine-run.sh" cmd /c exit
    ;;
stop) wineserver -k || true ;;
*)
    echo "wine-server.sh: usage: wine-server.sh start|stop" >&2
    exit 2
    ;;
esac
