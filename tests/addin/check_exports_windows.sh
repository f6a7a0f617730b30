#!/bin/sh
# The Windows add-in DLL exports exactly the five entry points of the Native API, by their
# plain names, and imports only system DLLs: the C and C++ runtimes are linked in.
# Usage: check_exports_windows.sh <dll>
set -eu
dll=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
table=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
expected="DestroyObject GetAttachType GetClassNames GetClassObject SetPlatformCapabilities "
if [ "$exports" != "$expected" ]; then
  echo "check_exports_windows: exported '$exports', expected '$expected'" >&2
  exit 1
fi
imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for name in $imports; do
  case "$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]')" in
    kernel32.dll|msvcrt.dll|ws2_32.dll|winhttp.dll|shell32.dll|advapi32.dll) ;;
    *) echo "check_exports_windows: imports $name, which is no system DLL of the list" >&2
       exit 1 ;;
  esac
done
echo "check_exports_windows: five exports; imports" $imports
