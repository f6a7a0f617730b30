#!/bin/sh
# Starts a Windows program of the browser host's tests under wine, in the test prefix, with
# the standard streams left to the caller: the pipe harness talks to it through them. Wine's
# error messages go with the host's standard error (the harness keeps it in a file).
exec /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$ZR24_WINEPREFIX" WINEDEBUG=fixme-all \
  "$(dirname "$0")/../../scripts/wine64.sh" "$@"
