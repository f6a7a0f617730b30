#!/usr/bin/env bash
# Configures and builds the Linux configurations into build/<name>:
#   native  x86-64, warnings as errors, tests and benchmarks
#   asan    x86-64 with the address and undefined-behaviour sanitizers, tests
#   i386    Linux i386 (-m32), tests
#   windows Windows x64 with mingw-w64 (third-party libraries cross-built first by
#           scripts/windows-deps.sh), tests run under wine; its tests start the register
#           emulator and the browser host's pipe suite of the native configuration, which
#           are built for them
#   android the Android variants built for this Linux host against the JDK's JNI headers
#           (Debian has no Android toolchain), with their tests: a Java test host under
#           -Xcheck:jni drives a test copy of the Android library
# Every configuration is built with Ninja. Debug information is line tables only (-g1):
# enough for sanitizer reports, crash stacks and gdb's backtraces, at a fraction of the
# compile and link time of full debug information; windows is a Release build.
# A build folder configured earlier with another generator is configured afresh.
# Usage: scripts/build.sh [native|asan|i386|windows|android ...]   (no argument: all five)
# With ZR24_PHASE_LOG set, each configuration's build time is recorded there
# (scripts/phase-time.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/phase-time.sh"
jobs=$(nproc)
configs=("$@")
[ "${#configs[@]}" -gt 0 ] || configs=(native asan i386 windows android)
export CMAKE_GENERATOR=Ninja

# Line tables only, in the two build types that carry debug information.
lines_relwithdebinfo=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
lines_debug=(-DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1")
# The test programs' own code is compiled with -O1 in the optimised builds: it is much of
# what a build compiles, and the libraries under test keep their -O2 (-O3 in windows).
tests_o1=(-DZR24_TEST_OPTIMIZATION=-O1)
native_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_relwithdebinfo[@]}" "${tests_o1[@]}"
             -DZR24_BUILD_BENCH=ON)

# Configures DIR with ARGS: afresh when it was configured with another generator, else in
# place (the arguments of this script win over what the cache holds).
configure() {
  local dir=$1
  shift
  local fresh=()
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -qx "CMAKE_GENERATOR:INTERNAL=$CMAKE_GENERATOR" "$dir/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  cmake "${fresh[@]}" -S "$root" -B "$dir" "$@" >/dev/null
}

for config in "${configs[@]}"; do
  dir="$root/build/$config"
  phase_start "build $config"
  case "$config" in
    native) args=("${native_args[@]}") ;;
    asan)   args=(-DCMAKE_BUILD_TYPE=Debug "${lines_debug[@]}" -DZR24_SANITIZE=ON) ;;
    i386)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_relwithdebinfo[@]}" "${tests_o1[@]}"
                  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i386.cmake") ;;
    android) args=(-DCMAKE_BUILD_TYPE=Debug "${lines_debug[@]}" -DZR24_PLATFORM=android) ;;
    windows)
      prefix=$("$root/scripts/windows-deps.sh")
      # The Linux register emulator that the Windows tests talk to.
      if [ ! -f "$root/build/native/build.ninja" ]; then
        configure "$root/build/native" "${native_args[@]}"
      fi
      cmake --build "$root/build/native" -j "$jobs" --target zr24_register_emulator_app \
        zr24_webhost_pipe_test
      args=(-DCMAKE_BUILD_TYPE=Release "${tests_o1[@]}"
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x64.cmake"
            -DZR24_WINDOWS_DEPS_PREFIX="$prefix"
            -DZR24_HOST_EMULATOR="$root/build/native/tests/fixtures/register_emulator/zr24_register_emulator_app"
            -DZR24_HOST_WEBHOST_PIPE_TEST="$root/build/native/tests/webhost/zr24_webhost_pipe_test") ;;
    *) echo "build.sh: unknown configuration '$config'" >&2; exit 2 ;;
  esac
  echo "== build $config"
  configure "$dir" "${args[@]}"
  cmake --build "$dir" -j "$jobs"
  phase_end
done
