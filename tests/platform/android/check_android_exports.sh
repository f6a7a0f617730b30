#!/bin/sh
# The Android add-in library exports exactly the five entry points of the Native API, the
# Java VM's load and unload hooks and the native method of the host application's class,
# and needs no runtime library beyond the C and C++ runtimes, pugixml and fmt: no libcurl
# (its HTTP goes through Java) and no libjvm (the VM hands itself over in JNI_OnLoad).
# The log functions stay undefined here: on Android the system's log library supplies them.
# Usage: check_android_exports.sh <library>
set -eu
library=$1
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DestroyObject GetAttachType GetClassNames GetClassObject JNI_OnLoad JNI_OnUnload \
Java_com_nativePackage_nativeLib_ZefaDroidClass_NativeTrace SetPlatformCapabilities "
if [ "$exports" != "$expected" ]; then
  echo "check_android_exports: exported '$exports', expected '$expected'" >&2
  exit 1
fi
undefined=$(nm -D --undefined-only "$library" | awk '{print $2}' | grep '__android_log' | sort |
            tr '\n' ' ')
if [ "$undefined" != "__android_log_vprint __android_log_write " ]; then
  echo "check_android_exports: log functions needed '$undefined'" >&2
  exit 1
fi
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|libpugixml.so.*|libfmt.so.*) ;;
    ld-linux*) ;;
    *) echo "check_android_exports: unexpected runtime dependency $lib" >&2; exit 1 ;;
  esac
done
echo "check_android_exports: eight exports; needs" $needed
