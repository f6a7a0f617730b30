#!/bin/sh
# The add-in library exports exactly the five entry points of the Native API and needs no
# runtime library beyond the C and C++ runtimes, pugixml, fmt and libcurl.
# Usage: check_exports.sh <library>
set -eu
library=$1
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DestroyObject GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
if [ "$exports" != "$expected" ]; then
  echo "check_exports: exported '$exports', expected '$expected'" >&2
  exit 1
fi
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|libpugixml.so.*|libfmt.so.*|libcurl.so.*) ;;
    ld-linux*|libasan.so.*|libubsan.so.*) ;;
    *) echo "check_exports: unexpected runtime dependency $lib" >&2; exit 1 ;;
  esac
done
echo "check_exports: five exports; needs $needed" | tr '\n' ' '
echo
