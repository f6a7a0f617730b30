#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test every deliverable: native
# and i386 development packages, the tools the tests use as independent judges, clang for
# the fuzz targets, mingw-w64 and wine for the Windows build, the source of Debian's
# pugixml for that build (scripts/deb-source.sh), and for the Android variants built on
# this host a JDK (jni.h, the Java test host) and the interface of Android's log library,
# and Chromium, the browser that starts the browser host in its end-to-end test.
# Safe to run again: it installs and fetches only what is missing.
set -euo pipefail

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

libs=(libpugixml-dev libfmt-dev libspdlog-dev libcurl4-openssl-dev libjsoncpp-dev
      libboost-dev libutfcpp-dev libgtest-dev libgmock-dev)
tools=(cmake make ninja-build g++ g++-multilib pkg-config socat unzip libxml2-utils openssl clang dpkg-dev
       libclang-rt-14-dev qemu-user python3 locales libbenchmark-dev libssl-dev zlib1g-dev
       g++-mingw-w64-x86-64-posix wine64 openjdk-17-jdk-headless android-liblog-dev
       chromium)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

native=$(dpkg --print-architecture)
wanted=("${tools[@]}")
for p in "${libs[@]}"; do wanted+=("$p:$native" "$p:i386"); done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    "install ok installed") ;;
    *) missing+=("$p") ;;
  esac
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  # Both architectures in one line, so apt can align the versions of the shared libraries.
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build compiles pugixml and jsoncpp from Debian's sources of the installed version.
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deb-source.sh" pugixml libpugixml-dev "$root/build/sources" >/dev/null
"$root/scripts/deb-source.sh" libjsoncpp libjsoncpp-dev "$root/build/sources" >/dev/null

# The contract tests read and write documents under a comma-decimal locale, as 1C may run.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  "${sudo_cmd[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
echo "install-deps: done"
