#!/usr/bin/env bash
# First command on a fresh Debian 12 machine: installs what is missing and builds every
# Linux configuration (native x86-64, sanitizers, i386) into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
