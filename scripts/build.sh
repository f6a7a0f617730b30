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
# Usage: scripts/build.sh [native|asan|i386|windows|android ...]   (no argument: all five)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configs=("$@")
[ "${#configs[@]}" -gt 0 ] || configs=(native asan i386 windows android)

for config in "${configs[@]}"; do
  dir="$root/build/$config"
  case "$config" in
    native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR24_BUILD_BENCH=ON) ;;
    asan)   args=(-DCMAKE_BUILD_TYPE=Debug -DZR24_SANITIZE=ON) ;;
    i386)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-i386.cmake") ;;
    android) args=(-DCMAKE_BUILD_TYPE=Debug -DZR24_PLATFORM=android) ;;
    windows)
      prefix=$("$root/scripts/windows-deps.sh")
      # The Linux register emulator that the Windows tests talk to.
      if [ ! -f "$root/build/native/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DZR24_BUILD_BENCH=ON >/dev/null
      fi
      cmake --build "$root/build/native" -j "$jobs" --target zr24_register_emulator_app \
        zr24_webhost_pipe_test
      args=(-DCMAKE_BUILD_TYPE=Release
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x64.cmake"
            -DZR24_WINDOWS_DEPS_PREFIX="$prefix"
            -DZR24_HOST_EMULATOR="$root/build/native/tests/fixtures/register_emulator/zr24_register_emulator_app"
            -DZR24_HOST_WEBHOST_PIPE_TEST="$root/build/native/tests/webhost/zr24_webhost_pipe_test") ;;
    *) echo "build.sh: unknown configuration '$config'" >&2; exit 2 ;;
  esac
  echo "== build $config"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
done
