#!/usr/bin/env bash
# Installs what is missing, builds every Linux configuration and runs every test in each.
# Usage: scripts/test.sh [native|asan|i386 ...]   (no argument: all three)
# One layer: ctest --test-dir build/native -L protocol
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
configs=("$@")
[ "${#configs[@]}" -gt 0 ] || configs=(native asan i386)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "${configs[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=()
for config in "${configs[@]}"; do
  echo "== test $config"
  if ! ctest --test-dir "$root/build/$config" -j "$(nproc)" --output-on-failure --no-tests=error; then
    failed+=("$config")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all configurations passed (${configs[*]})"
