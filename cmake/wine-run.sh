#!/bin/sh
# Runs a Windows program under Wine: CMake's emulator for the cross build's tests.
# The prefix is warmed by scripts/test-windows; quiet unless WINEDEBUG says otherwise.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/brevasol/wine-prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
exec /usr/lib/wine/wine64 "$@"
