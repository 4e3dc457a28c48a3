#!/usr/bin/env bash
# Prints the folder where Debian installs the SDL 1.2 compatibility layer's
# runtime beside the classic library, for this machine's multiarch triplet.
set -euo pipefail
triplet=$(gcc -print-multiarch 2>/dev/null || true)
[[ -n "$triplet" ]] || triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
echo "/usr/lib/$triplet/sdl12-compat"
