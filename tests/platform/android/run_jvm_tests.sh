#!/usr/bin/env bash
# Runs the Java test host against the Android library (its test copy, or the delivered
# library) under the VM's JNI checks, in a work folder of its own. Fails when a check fails
# or when the VM reports a misuse of JNI (a call with an exception pending, too many local
# references, ...).
# Usage: run_jvm_tests.sh JAVA_HOME LIBRARY CLASSES STANDINS standins|bare
#        run_jvm_tests.sh JAVA_HOME LIBRARY CLASSES STANDINS library PROBE LOG_LIBRARY
# "library" runs the delivered add-in library, whose log functions the system's log library
# supplies on Android: here the recording stand-in LOG_LIBRARY is preloaded in its place.
set -euo pipefail
java_home=$1 library=$2 classes=$3 standins=$4 mode=$5
probe=${6:-} preload=
[ "$mode" != library ] || preload=$7
work=$(mktemp -d "${TMPDIR:-/tmp}/zr24-android-jvm-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/files"

classpath=$classes
keystore=$work/server.p12
[ "$mode" = bare ] || classpath=$classes:$standins
if [ "$mode" = standins ]; then
  "$java_home/bin/keytool" -genkeypair -alias server -keyalg RSA -keysize 2048 -validity 2 \
    -dname CN=127.0.0.1 -ext SAN=ip:127.0.0.1 -storetype PKCS12 -keystore "$keystore" \
    -storepass zr24test -keypass zr24test >/dev/null 2>&1
fi

status=0
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY \
  TMPDIR="$work/tmp" ZR24_LOGCAT_FILE="$work/logcat.txt" ${preload:+LD_PRELOAD="$preload"} \
  "$java_home/bin/java" -Xcheck:jni -Djava.net.useSystemProxies=false -cp "$classpath" \
  zr24test.AndroidLayerTest "$library" "$mode" "$work/logcat.txt" "$work/files" "$keystore" \
  ${probe:+"$probe"} >"$work/out.txt" 2>"$work/err.txt" || status=$?
cat "$work/out.txt"
# The VM prints its JNI warnings to standard output, its fatal errors to standard error.
if grep -E 'WARNING in native method|FATAL ERROR in native method|JNI local refs|JNI call made' \
    "$work/out.txt" "$work/err.txt" >/dev/null; then
  echo "the VM reported a misuse of JNI:" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  sed -n '1,80p' "$work/err.txt" >&2
fi
exit "$status"
