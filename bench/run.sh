#!/usr/bin/env bash
# Builds the benchmarks with the project's Release settings (-O2, baseline ISA)
# and runs them: Google Benchmark's console output, then the table for the
# README. Arguments go to the benchmark program, e.g.
#   bench/run.sh --benchmark_filter='1280x720|audio|startup'
# With SDL12_COMPAT=1 the program runs on the SDL 1.2 compatibility layer over
# SDL 2 instead of the classic library (it changes the two fills only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
repetitions=${REPETITIONS:-9}
compat_dir=$("$root"/tools/compat-sdl-dir.sh)

"$root/tools/need-packages.sh" "$root/tools/packages-run.txt" <(echo libbenchmark-dev)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target 8k624-bench -j"$(nproc)"
if [[ "${SDL12_COMPAT:-0}" == 1 ]]; then
  export LD_LIBRARY_PATH=$compat_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
fi
exec "$build/bench/8k624-bench" --benchmark_repetitions="$repetitions" \
  --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
