#!/usr/bin/env bash
# The wine prefix of the Windows tests, made in the build folder and never in the user's
# home. CTest runs "setup" before the first Windows test and "cleanup" after the last.
#   setup PREFIX    makes the prefix once (~15 s), keeps one wine server running for the
#                   whole run and starts wine once, so that each test program then starts
#                   in a fraction of a second
#   cleanup PREFIX  ends that wine server and every wine process of the prefix
# No display, no debug output; wine's services must not hold on to CTest's output pipes.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
ZR24_WINE64=${ZR24_WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
export ZR24_WINE64
wine="$(dirname "$0")/wine64.sh"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

case "$action" in
  setup)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # The prefix links the user's shell folders (Documents, where the daily logs go) to
      # those of HOME: a home of its own keeps them in the build tree.
      mkdir -p "$WINEPREFIX/home/Documents"
      HOME="$WINEPREFIX/home" "$wine" wineboot --init </dev/null >/dev/null 2>&1
      "$wineserver" -w
    fi
    # COM names the tests expect the system to list (QueryDosDevice): wine's mount manager
    # makes them from this key when it starts, and rewrites hand-made device links then.
    if ! grep -q '"COM250"' "$WINEPREFIX/system.reg" 2>/dev/null; then
      for port in COM25 COM250 COM26 COM257; do
        "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$port" /d /dev/null /f \
          </dev/null >/dev/null 2>&1
      done
      "$wineserver" -w
    fi
    "$wineserver" -p </dev/null >/dev/null 2>&1 || true  # one may run already
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
    ;;
  cleanup)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine-prefix.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
