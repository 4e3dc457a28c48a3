#!/usr/bin/env bash
# How long 8k624-capture takes to write the whole show as PNG frames, on every
# processor and on one worker thread, against the show's 92.16 s; and whether
# both runs wrote the same bytes.
#   bench/capture.sh [mode...]    modes 0 1 2 as in -v0 -v1 -v2; 2 by default
# The frames go to a scratch folder under ${TMPDIR:-/tmp} (about 270 MB a run
# at -v2), removed at the end. The goal at -v2: under a quarter of real time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
show_seconds=92.16
modes=("$@")
(( ${#modes[@]} )) || modes=(2)

"$root/tools/need-packages.sh" "$root/tools/packages-run.txt" \
  <(printf 'libpng-dev\nlibsndfile1-dev\n')
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target 8k624-capture -j"$(nproc)" >/dev/null
capture=$build/tools/8k624-capture

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds COMMAND...: runs it, prints its wall time in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" 2>/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# ratio A B: A / B.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

processors=$(nproc)
echo "| Mode | frames | every processor ($processors) s | × real time | one worker s | × real time | same bytes |"
echo "|---|---:|---:|---:|---:|---:|---|"
for mode in "${modes[@]}"; do
  all=$(seconds "$capture" "-v$mode" --frames "$work/all")
  one=$(seconds "$capture" "-v$mode" --jobs 1 --frames "$work/one")
  same=no
  diff -rq "$work/all" "$work/one" >/dev/null && same=yes
  count=$(find "$work/all" -name 'frame_*.png' | wc -l)
  printf '| -v%s | %d | %.1f | %.3f | %.1f | %.3f | %s |\n' "$mode" "$count" \
    "$all" "$(ratio "$all" $show_seconds)" "$one" "$(ratio "$one" $show_seconds)" "$same"
  rm -rf "$work/all" "$work/one"
done
