#!/usr/bin/env bash
# Checks that dependencies point only downward: every #include "folder/file.h" in a layer's
# files must name a header of a layer that the including layer may use. Fails and lists
# file:line of each include that breaks the rule. Tests, benchmarks and fuzz targets are
# exempt. A file under platform/<os>/ counts as the layer of the declaration it implements,
# which is the layer of its first project include (its own header, by the include order);
# one that includes no layer at all (a binding to the OS, such as Android's JNI binding)
# counts as base, the bottom.
# Usage: scripts/check-layers.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The layers a layer may include, itself included. From the bottom: base; logging and
# contracts; net and transport; protocol; driver; addin; webhost. Peers of one level do not
# include each other, logging is used by net, transport and protocol, and contracts only by
# the driver and above.
declare -A allowed=(
  [base]="base"
  [logging]="base logging"
  [contracts]="base contracts"
  [net]="base logging net"
  [transport]="base logging transport"
  [protocol]="base logging transport protocol"
  [driver]="base logging contracts net transport protocol driver"
  [addin]="base logging contracts net transport protocol driver addin"
  [webhost]="base logging contracts net transport protocol driver addin webhost"
)

# Prints "line folder path" for each project include of the file.
project_includes() {
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9_]+/' "$1" |
    sed -E 's/^([0-9]+):[^"]*"(([a-z0-9_]+)\/[^"]*)".*/\1 \3 \2/' || true
}

# The layer a file under platform/<os>/ implements: the folder of its first project include
# that names a layer; base when there is none.
platform_file_layer() {
  local line folder path
  while read -r line folder path; do
    if [ -n "${allowed[$folder]+set}" ]; then
      echo "$folder"
      return
    fi
  done < <(project_includes "$1")
  echo base
}

violations=0
report() {
  echo "$1" >&2
  violations=$((violations + 1))
}

check_file() {
  local file=$1 layer=$2 line folder path target
  while read -r line folder path; do
    [ -n "$line" ] || continue
    target=$folder
    if [ "$folder" = platform ]; then
      if [ ! -f "$path" ]; then
        report "$file:$line: includes $path, which does not exist"
        continue
      fi
      target=$(platform_file_layer "$path")
    fi
    [ -n "${allowed[$target]+set}" ] || continue  # not a layer: tests/, a system folder
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) report "$file:$line: $layer includes $path of layer $target" ;;
    esac
  done < <(project_includes "$file")
}

checked=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    check_file "$file" "$layer"
    checked=$((checked + 1))
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
if [ -d platform ]; then
  while IFS= read -r -d '' file; do
    layer=$(platform_file_layer "$file")
    check_file "$file" "$layer"
    checked=$((checked + 1))
  done < <(find platform -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
fi

if [ "$violations" -gt 0 ]; then
  echo "check-layers.sh: $violations include(s) point up or across the layers" >&2
  exit 1
fi
echo "check-layers.sh: $checked files, every include points down"
