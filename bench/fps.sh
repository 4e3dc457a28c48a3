#!/usr/bin/env bash
# Frames per second of the real demo over its whole 92-second show under a
# virtual X server, in each video mode, on the classic SDL 1.2 library and on
# the compatibility layer over SDL 2. The demo is not changed: the preloaded
# flip counter counts its SDL_Flip calls and reports at exit.
#   bench/fps.sh [-j jobs] [mode...]    modes 0 1 2 as in -v0 -v1 -v2; all by default
# Every run has an X server of its own, so runs side by side share nothing but
# the machine. The demo sleeps 20 ms after each flip: 50 is the ceiling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
compat_dir=$("$root"/tools/compat-sdl-dir.sh)

jobs=$(( $(nproc) / 2 ))
(( jobs > 6 )) && jobs=6
(( jobs < 1 )) && jobs=1
if [[ "${1:-}" == -j ]]; then
  jobs=$2
  shift 2
fi
modes=("$@")
(( ${#modes[@]} )) || modes=(0 1 2)
libraries=(classic)
[[ -e $compat_dir/libSDL-1.2.so.0 ]] && libraries+=(compat)

"$root/tools/need-packages.sh" "$root/tools/packages-run.txt" <(printf 'xvfb\nlibsdl1.2-compat\n')
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target 8k624 flip_counter -j"$(nproc)" >/dev/null

work=$(mktemp -d)
# Ends the X servers this script started that are still running, by their pid.
cleanup() {
  local pidfile
  for pidfile in "$work"/*.xvfb-pid; do
    [[ -e $pidfile ]] && kill "$(<"$pidfile")" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# One whole show: library, mode. Leaves the demo's error stream in $work.
run_show() {
  local library=$1 mode=$2 name=$1-v$2
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -noreset -nolisten tcp \
    3>"$work/$name.display" 2>"$work/$name.xvfb-log" &
  local xvfb=$!
  echo "$xvfb" >"$work/$name.xvfb-pid"
  local tries=0
  until [[ -s $work/$name.display ]]; do
    (( ++tries > 100 )) && { echo "Xvfb did not start for $name" >&2; return 1; }
    sleep 0.1
  done
  local settings=(DISPLAY=":$(tr -d '\n' <"$work/$name.display")"
                  LD_PRELOAD="$build/bench/libflip_counter.so")
  if [[ $library == classic ]]; then
    settings+=(SDL_AUDIODRIVER=dummy)
  else
    # The SDL 2 dummy audio driver fails with this buffer size; the disk
    # driver writing to nowhere stands in.
    settings+=(LD_LIBRARY_PATH="$compat_dir" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null)
  fi
  env -u SDL_VIDEODRIVER "${settings[@]}" "$build/8k624" "-v$mode" 2>"$work/$name.log" || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$work/$name.xvfb-pid"
}

echo "Running ${#libraries[@]} × ${#modes[@]} shows of 92 s, $jobs at a time..." >&2
for library in "${libraries[@]}"; do
  for mode in "${modes[@]}"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
    run_show "$library" "$mode" &
  done
done
wait

# value KEY FILE: the KEY=value of the counter's report in FILE, or "–".
value() {
  local found
  found=$(sed -n "s/^flip-counter: .*\b$1=\([0-9.,]*\).*/\1/p" "$2" 2>/dev/null | head -n1)
  echo "${found:-–}"
}
size() { case $1 in 0) echo "320×200" ;; 1) echo "640×480" ;; 2) echo "1280×720" ;; esac; }

echo
echo "| Mode | Library | Frames | fps | ms in SDL_Flip | worst gap ms | slowest part fps |"
echo "|---|---|---:|---:|---:|---:|---:|"
for mode in "${modes[@]}"; do
  for library in "${libraries[@]}"; do
    log=$work/$library-v$mode.log
    parts=$(value part_fps "$log")
    slowest=$(tr ',' '\n' <<<"$parts" | sort -g | head -n1)
    echo "| $(size "$mode") | $library | $(value frames "$log") | $(value fps "$log") |" \
         "$(value flip_ms "$log") | $(value gap_worst_ms "$log") | $slowest |"
  done
done
echo
echo "fps in each part of the show (from tick 0, 256, 384, 416, 512, 768, 1024, 1152, 1344):"
echo
echo "| Mode | Library | 0 | 256 | 384 | 416 | 512 | 768 | 1024 | 1152 | 1344 |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for mode in "${modes[@]}"; do
  for library in "${libraries[@]}"; do
    parts=$(value part_fps "$work/$library-v$mode.log")
    echo "| $(size "$mode") | $library | ${parts//,/ | } |"
  done
done
for log in "$work"/*.log; do
  grep -q '^flip-counter: frames=' "$log" || { echo "no count in $(basename "$log"):" >&2; cat "$log" >&2; }
done
