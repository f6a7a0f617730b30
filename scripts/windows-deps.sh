#!/usr/bin/env bash
# Builds the third-party libraries of the Windows x64 build with mingw-w64 into
# build/windows-deps/prefix, from Debian's sources of the installed versions:
#   pugixml     static library, from Debian's source package (scripts/deb-source.sh)
#   jsoncpp     static library, from Debian's source package (the browser host)
#   GoogleTest  gtest and gmock, from /usr/src/googletest (Debian's googletest package)
#   fmt, spdlog, utf8-cpp header-only: the prefix links to Debian's headers, nothing else
#               of the host's include folder (its glibc headers would shadow mingw's)
# Skips what is already built for the same version. Prints the prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/windows-deps"
prefix="$deps/prefix"
toolchain="$root/cmake/toolchain-windows-x64.cmake"
jobs=$(nproc)

build_one() {  # name source-folder version cmake-args...
  local name=$1 source=$2 version=$3
  shift 3
  local stamp="$prefix/.built-$name"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then return 0; fi
  echo "== windows-deps: $name $version" >&2
  rm -rf "$deps/build-$name"
  cmake -S "$source" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZR24_WINDOWS_DEPS_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build-$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build-$name" >/dev/null
  rm -rf "$deps/build-$name"
  echo "$version" >"$stamp"
}

mkdir -p "$prefix/include"
pugixml_source=$("$root/scripts/deb-source.sh" pugixml libpugixml-dev "$root/build/sources")
build_one pugixml "$pugixml_source" "$(cat "$root/build/sources/pugixml/.version")" \
  -DPUGIXML_BUILD_TESTS=OFF
jsoncpp_source=$("$root/scripts/deb-source.sh" libjsoncpp libjsoncpp-dev "$root/build/sources")
build_one jsoncpp "$jsoncpp_source" "$(cat "$root/build/sources/libjsoncpp/.version")" \
  -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DBUILD_STATIC_LIBS=ON \
  -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF -DJSONCPP_WITH_CMAKE_PACKAGE=ON
build_one googletest /usr/src/googletest \
  "$(dpkg-query -W -f='${Version}' googletest)" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

for headers in fmt spdlog utf8 utf8.h utf8cpp; do
  ln -sfn "/usr/include/$headers" "$prefix/include/$headers"
done
echo "$prefix"
