#!/bin/sh
# Starts wine64 (ZR24_WINE64, else Debian's /usr/lib/wine/wine64) with the arguments, with the
# address-space layout of the process left unrandomised. Debian's wine has no preloader, so
# the loader, a fixed-address program at 0x7d000000, reserves the addresses that Windows
# programs expect only once glibc runs. The kernel places the loader's heap (its program
# break) anywhere in the gigabyte above it; now and then the heap covers 0x7ffe0000, where the
# shared user data page must go, and wine ends with 1 before the program starts:
#   err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
# Without randomisation the heap starts right above the loader, far below that page. Where
# the system refuses the personality, wine starts as it is.
wine=${ZR24_WINE64:-/usr/lib/wine/wine64}
arch=$(uname -m)
if setarch "$arch" -R true 2>/dev/null; then
  exec setarch "$arch" -R "$wine" "$@"
fi
exec "$wine" "$@"
