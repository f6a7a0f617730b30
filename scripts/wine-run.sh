#!/bin/sh
# CTest's launcher of the Windows test programs: wine64 with the program's output sent
# through a file. Wine starts its service processes on demand (the network driver host,
# for one) and they inherit the starting program's output; were that CTest's pipe, CTest
# would wait for it to close until the test's time-out.
output=$(mktemp)
"${ZR24_WINE64:-/usr/lib/wine/wine64}" "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status
