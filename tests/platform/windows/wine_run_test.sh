#!/bin/sh
# The launcher of the Windows test programs, with a stand-in for wine64 that writes and ends
# as each case says: the launcher hands on the output and the status, and reports a failure
# that came before a line of the program's own, with what wine said.
# Usage: wine_run_test.sh SCRIPTS-FOLDER
scripts=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

# case_of NAME STATUS OUTPUT REPORT: the stand-in writes OUTPUT (printf format, to standard
# error) and ends with STATUS; REPORT is the launcher's line expected after it, or "-" for none.
case_of() {
  name=$1 status=$2 output=$3 report=$4
  printf '#!/bin/sh\n[ "$1" = prog.exe ] && [ "$2" = --flag ] || exit 99\nprintf '"'%s'"' >&2\nexit %s\n' \
    "$output" "$status" >"$folder/wine64"
  chmod +x "$folder/wine64"
  got=$(ZR24_WINE64="$folder/wine64" "$scripts/wine-run.sh" prog.exe --flag)
  got_status=$?
  expected=$(printf "$output")
  [ "$report" = - ] || expected=$(printf '%s\n%s' "$expected" "$report" | sed '/^$/d')
  if [ "$got_status" -ne "$status" ] || [ "$got" != "$expected" ]; then
    echo "FAILED: $name: status $got_status (expected $status), output:"
    echo "$got"
    echo "expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}

said_above="wine's own messages of that start are above"
case_of "wine's error before its first thread" 1 \
  'err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n' \
  "wine-run.sh: prog.exe ended with status 1 before writing a line of its own; $said_above"
case_of "wine's error of a thread and a loader message" 53 \
  '0024:err:module:import_dll Library x.dll not found\nwine: could not load kernel32.dll\n' \
  "wine-run.sh: prog.exe ended with status 53 before writing a line of its own; $said_above"
case_of "nothing at all" 3 '' \
  "wine-run.sh: prog.exe ended with status 3 before writing a line of its own; wine said nothing on that start"
case_of "a program that wrote and failed" 1 \
  '0024:err:module:x\nRunning main() from gtest_main.cc\n' -
case_of "a program that passed without a word" 0 '' -

[ "$failures" -eq 0 ] || exit 1
echo "wine_run_test: all cases passed"
