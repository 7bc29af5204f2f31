#!/bin/sh
# Runs a Windows program under Wine and exits with its exit code: CMake's emulator for the cross
# build's tests, and the scripts' way to Wine. With --wineserver first, runs the prefix's Wine
# server with the rest. The prefix is WINEPREFIX, else one in the user's cache; Wine is quiet
# unless WINEDEBUG says otherwise.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/brevasol/wine-prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
mkdir -p "$(dirname "$WINEPREFIX")"
if [ "${1:-}" = "--wineserver" ]; then
  shift
  # wineserver64 itself: Debian's wineserver script adds -p0 to every call.
  exec /usr/lib/wine/wineserver64 "$@"
fi
/usr/lib/wine/wine64 "$@"
status=$?
# CTest ignores the exit code of a test that must print gtest's closing line: a failing one is
# said on standard error too, where the tests' FAIL_REGULAR_EXPRESSION finds it.
[ "$status" -eq 0 ] || echo "wine-run.sh: $1 exited with code $status" >&2
exit "$status"
