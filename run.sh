#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it; arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh tools/packages-run.txt
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target 8k624 -j"$(nproc)"
exec build/8k624 "$@"
