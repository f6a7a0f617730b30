#!/usr/bin/env bash
# First command on a fresh Debian 12 machine: installs what is missing, builds every
# configuration into build/, then runs the driver's main job: a short working day driven
# through the Linux add-in's methods against the register emulator on a free loopback port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/build/native/tests/addin/zr24_working_day"
