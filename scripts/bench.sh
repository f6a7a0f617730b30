#!/usr/bin/env bash
# Builds the native configuration and runs every benchmark program in bench/.
# Extra arguments go to each program (for example --benchmark_filter=Md5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" native
shopt -s nullglob
for program in "$root"/build/native/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
