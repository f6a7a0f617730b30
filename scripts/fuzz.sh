#!/usr/bin/env bash
# Builds the fuzz configuration into build/fuzz (clang, libFuzzer, address and undefined-
# behaviour sanitizers, pugixml built instrumented from Debian's source package) and runs
# every fuzz target at the same time for a fixed time, each from a scratch copy of its seed
# corpus in fuzz/corpus/<target>/ with its dictionary fuzz/dict/<target>.dict.
# Usage: scripts/fuzz.sh [seconds per target]   (default 30; a long run: scripts/fuzz.sh 600)
# Fails when a target finds a crash, a leak, a time-out or a broken property; the input is
# kept in build/fuzz/run/<target>/ (crash-*, leak-*, timeout-*).
# With ZR24_PHASE_LOG set, the build's and the run's wall times are recorded there
# (scripts/phase-time.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/phase-time.sh"
seconds=${1:-30}
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz.sh: the time per target must be a whole number of seconds" >&2; exit 2 ;;
esac
build="$root/build/fuzz"
deps="$root/build/fuzz-deps"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! grep -q 'add_subdirectory(fuzz)' "$root/CMakeLists.txt"; then
  echo "fuzz.sh: the top-level CMakeLists.txt does not add fuzz/ under ZR24_FUZZ" >&2
  exit 2
fi

# The pugixml source of the installed version, from Debian's source package. apt needs a
# deb-src entry for that; one is added for the release's own suites when none is there.
pugixml_source() {
  local version dir
  # The source version of the installed library (a binary-only rebuild adds "+bN").
  version=$(dpkg-query -W -f='${Version}\n' "libpugixml-dev:$(dpkg --print-architecture)" \
    2>/dev/null | head -n 1 || true)
  version=${version%%+b*}
  [ -n "$version" ] || return 1
  dir=$(find "$deps" -maxdepth 1 -type d -name 'pugixml-*' 2>/dev/null | head -n 1)
  if [ -n "$dir" ] && [ -f "$deps/.version" ] && [ "$(cat "$deps/.version")" = "$version" ]; then
    echo "$dir"
    return 0
  fi
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    echo "fuzz.sh: adding Debian's source packages (deb-src) for $codename to apt" >&2
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: $codename $codename-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zr24-deb-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq >&2
  fi
  rm -rf "$deps"
  mkdir -p "$deps"
  (cd "$deps" && apt-get source -qq "pugixml=$version" >&2) || return 1
  echo "$version" >"$deps/.version"
  find "$deps" -maxdepth 1 -type d -name 'pugixml-*' | head -n 1
}

pugixml_args=(-DZR24_PUGIXML_SOURCE_DIR=)
if src=$(pugixml_source) && [ -f "$src/src/pugixml.cpp" ]; then
  pugixml_args=(-DZR24_PUGIXML_SOURCE_DIR="$src")
else
  echo "fuzz.sh: warning: no pugixml source package; linking the installed library" >&2
fi

echo "== build fuzz"
phase_start "fuzz build"
# Ninja, and line tables only (enough for the sanitizers' and libFuzzer's stacks); a build
# folder configured earlier with another generator is configured afresh.
export CMAKE_GENERATOR=Ninja
fresh=()
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_GENERATOR:INTERNAL=$CMAKE_GENERATOR" "$build/CMakeCache.txt"; then
  fresh=(--fresh)
fi
CC=clang CXX=clang++ cmake "${fresh[@]}" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DZR24_FUZZ=ON -DZR24_BUILD_TESTS=OFF "${pugixml_args[@]}" >/dev/null
mapfile -t targets < <(cd "$root/fuzz/corpus" && ls -d -- */ | tr -d /)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
phase_end
phase_start "fuzz run"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run="$build/run"
rm -rf "$run"
pids=()
for target in "${targets[@]}"; do
  dir="$run/$target"
  mkdir -p "$dir/corpus" "$dir/home"
  cp -- "$root/fuzz/corpus/$target"/* "$dir/corpus/"
  dict=()
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")
  echo "== fuzz $target for ${seconds}s"
  # A single input may take 25 s before it counts as a hang: every target runs at once, and
  # on two cores a browser-host call that makes a 2 MiB answer takes seconds.
  ZR24_FUZZ_LOG_HOME="$dir/home" "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
    -timeout=25 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/" "${dict[@]}" "$dir/corpus" \
    >"$dir/log.txt" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/$target/log.txt" | tail -n 1)
  findings=$(find "$run/$target" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "fuzz_$target: ${runs:-0} runs, $findings findings, exit $status"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed+=("$target")
    grep -m 20 -E 'ERROR|runtime error|property failed|SUMMARY' "$run/$target/log.txt" || true
  fi
done
phase_end
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs and logs in $run/<target>/)" >&2
  exit 1
fi
echo "fuzz.sh: no findings (${#targets[@]} targets, ${seconds}s each)"
