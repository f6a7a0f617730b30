#!/bin/sh
# CTest's launcher of the Windows test programs: wine64 (through scripts/wine64.sh) with the
# program's output sent through a file. Wine starts its service processes on demand (the
# network driver host, for one) and they inherit the starting program's output; were that
# CTest's pipe, CTest would wait for it to close until the test's time-out.
# Wine's error messages share that output (WINEDEBUG keeps its "err" class). When the
# program fails without a line of its own, the launcher says so with wine's exit status and
# what wine itself said on that start: a test program always writes before its first case.
output=$(mktemp)
"$(dirname "$0")/wine64.sh" "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
# Wine's own lines: its debug channels ("0024:err:module:...") and its loader and server
# messages ("wine: ...", "wine client error:...", "wineserver: ..."); before its first thread
# exists, a debug line comes without the thread's number ("err:virtual:...").
wine_line='^(([0-9a-f]{4}:)?(err|fixme|warn|trace):|wine: |wine client error|wineserver: )'
if [ "$status" -ne 0 ] && ! grep -Evq "$wine_line" "$output"; then
  if [ -s "$output" ]; then said="wine's own messages of that start are above"
  else said="wine said nothing on that start"; fi
  echo "wine-run.sh: $1 ended with status $status before writing a line of its own; $said"
fi
rm -f "$output"
exit $status
