#!/usr/bin/env bash
# Unpacks Debian's source package of an installed library, at the installed version, into
# a folder of the build tree, and prints the unpacked folder. Fetched once per version.
# Usage: scripts/deb-source.sh SOURCE-PACKAGE BINARY-PACKAGE DEST-FOLDER
#   e.g. scripts/deb-source.sh pugixml libpugixml-dev build/sources
# apt needs a deb-src entry for that; one is added for the release's own suites when none
# is there.
set -euo pipefail
source_package=$1
binary_package=$2
dest=$3

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The source version of the installed library (a binary-only rebuild adds "+bN").
version=$(dpkg-query -W -f='${Version}\n' "$binary_package:$(dpkg --print-architecture)" \
  2>/dev/null | head -n 1 || true)
version=${version%%+b*}
if [ -z "$version" ]; then
  echo "deb-source: $binary_package is not installed" >&2
  exit 1
fi
folder="$dest/$source_package"
if [ -f "$folder/.version" ] && [ "$(cat "$folder/.version")" = "$version" ]; then
  find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1
  exit 0
fi
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-source: adding Debian's source packages (deb-src) for $codename to apt" >&2
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: $codename $codename-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/zr24-deb-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq >&2
fi
rm -rf "$folder"
mkdir -p "$folder"
(cd "$folder" && apt-get source -qq "$source_package=$version" >&2)
echo "$version" >"$folder/.version"
find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1
