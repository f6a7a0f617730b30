#!/usr/bin/env bash
# Checks the layer rule of the includes, installs what is missing, builds every
# configuration and runs every test in each, then runs every fuzz target for a short fixed
# time from its seed corpus. The windows configuration runs its tests under wine in a
# prefix of its own (build/windows/wine-prefix), made and ended by CTest's wine_prefix
# fixture.
# "android" is the Android variants built for this host and driven by a Java test host
# (scripts/build.sh says more).
# At its end, whether it passed or not, it prints the wall time of each phase (the
# install, each configuration's build and tests, the fuzz build and run) and the total.
# Usage: scripts/test.sh [native|asan|i386|windows|android|fuzz ...]   (no argument: all six)
# One layer: ctest --test-dir build/native -L protocol
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/phase-time.sh"
run_start=$(date +%s)
ZR24_PHASE_LOG=$(mktemp)
export ZR24_PHASE_LOG
requested=("$@")
[ "${#requested[@]}" -gt 0 ] || requested=(native asan i386 windows android fuzz)
configs=()
fuzz=no
for name in "${requested[@]}"; do
  if [ "$name" = fuzz ]; then fuzz=yes; else configs+=("$name"); fi
done

# The layer rule first: a slip is reported in a second, before any build.
"$root/scripts/check-layers.sh"

# Whatever happens, the phase table is printed and no wine server of the test prefix
# outlives the run.
wine_cleanup=no
for config in "${configs[@]}"; do
  [ "$config" != windows ] || wine_cleanup=yes
done
finish() {
  if [ "$wine_cleanup" = yes ]; then
    "$root/scripts/wine-prefix.sh" cleanup "$root/build/windows/wine-prefix" || true
  fi
  local wall=$(($(date +%s) - run_start))
  echo "== phases (wall time, m:ss)"
  phase_table
  printf '  %-34s %5d:%02d\n' "wall time of the run" $((wall / 60)) $((wall % 60))
  rm -f "$ZR24_PHASE_LOG"
}
trap finish EXIT

phase_start install
"$root/scripts/install-deps.sh"
phase_end
[ "${#configs[@]}" -eq 0 ] || "$root/scripts/build.sh" "${configs[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Twice as many tests at a time as there are cores: most of them wait on a register's replies
# and time-outs, not on the processor.
test_jobs=$(($(nproc) * 2))
failed=()
for config in "${configs[@]}"; do
  echo "== test $config"
  phase_start "test $config"
  if ! ctest --test-dir "$root/build/$config" -j "$test_jobs" --output-on-failure --no-tests=error; then
    failed+=("$config")
  fi
  phase_end
  # Once more with every test program switched to a comma-decimal, Cyrillic locale at
  # start-up, as a host may run the driver: neither the code nor the tests' helpers may
  # depend on the process locale. The native build alone: the locale is no build matter.
  if [ "$config" = native ]; then
    echo "== test native under ru_RU.UTF-8"
    phase_start "test native under ru_RU.UTF-8"
    if ! ZR24_TEST_LOCALE=ru_RU.UTF-8 ctest --test-dir "$root/build/$config" -j "$test_jobs" \
        --output-on-failure --no-tests=error; then
      failed+=("native-ru_RU")
    fi
    phase_end
  fi
done
if [ "$fuzz" = yes ]; then
  echo "== fuzz (${ZR24_FUZZ_SECONDS:-30} s a target)"
  "$root/scripts/fuzz.sh" "${ZR24_FUZZ_SECONDS:-30}" || failed+=(fuzz)
fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all configurations passed (${requested[*]})"
