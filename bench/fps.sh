#!/usr/bin/env bash
# Frames per second, presentation cost and processor time of the real demo
# over its whole 92-second show under a virtual X server, in each video mode,
# on the classic SDL 1.2 library and on the compatibility layer over SDL 2,
# the two side by side. The demo is not changed: the preloaded flip counter
# times its SDL_Flip calls and reports at exit.
#   bench/fps.sh [-j jobs] [-g] [-f] [mode...]   modes 0 1 2 as in -v0 -v1 -v2; all by default
# -g adds the compatibility layer as a user who sets SDL_RENDER_DRIVER=opengl
# and SDL_FRAMEBUFFER_ACCELERATION=1 gets it (Mesa's software OpenGL on a
# machine without a GPU); it loads every core, so it runs after the others.
# -f runs the shows in full screen on a 3840 x 2160 server instead, where the
# demo enlarges each frame by a whole number before the flip.
# Every run has an X server of its own, and the runs of one mode start
# together, so the ratios compare runs under the same load. The demo sleeps
# 20 ms after each flip: 50 frames per second is the ceiling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
compat_dir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/sdl12-compat

jobs=$(( $(nproc) / 2 ))
(( jobs > 6 )) && jobs=6
(( jobs < 1 )) && jobs=1
with_gl=0
screen=1600x1200
full_screen=()
while [[ "${1:-}" == -* ]]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -g) with_gl=1; shift ;;
    -f) screen=3840x2160; full_screen=(-f); shift ;;
    *) echo "usage: $0 [-j jobs] [-g] [-f] [mode...]" >&2; exit 2 ;;
  esac
done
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
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -noreset -nolisten tcp \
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
    [[ $library == compat-gl ]] && settings+=(SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1)
  fi
  env -u SDL_VIDEODRIVER "${settings[@]}" "$build/8k624" "${full_screen[@]}" "-v$mode" 2>"$work/$name.log" || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -f "$work/$name.xvfb-pid"
}

# The runs of one mode start together; the GL runs come last, on their own.
runs=()
for mode in "${modes[@]}"; do
  for library in "${libraries[@]}"; do runs+=("$library $mode"); done
done
if (( with_gl )) && [[ " ${libraries[*]} " == *" compat "* ]]; then
  for mode in "${modes[@]}"; do runs+=("compat-gl $mode"); done
  libraries+=(compat-gl)
fi
echo "Running ${#runs[@]} shows of 92 s, $jobs at a time..." >&2
for run in "${runs[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  [[ $run == compat-gl* ]] && wait
  run_show $run &
done
wait

# value KEY FILE: the KEY=value of the counter's report in FILE, or "–".
value() {
  local found
  found=$(sed -n "s/^flip-counter: .*\b$1=\([0-9.,]*\).*/\1/p" "$2" 2>/dev/null | head -n1)
  echo "${found:-–}"
}
# ratio A B: A / B to two places, or "–".
ratio() {
  [[ $1 == – || $2 == – ]] && { echo –; return; }
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "–" }'
}
size() { case $1 in 0) echo "320×200" ;; 1) echo "640×480" ;; 2) echo "1280×720" ;; esac; }

echo
echo "| Mode | Library | fps | × classic fps | ms per flip | × classic flip | CPU s per show | × classic CPU | worst gap ms |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for mode in "${modes[@]}"; do
  base=$work/classic-v$mode.log
  for library in "${libraries[@]}"; do
    log=$work/$library-v$mode.log
    echo "| $(size "$mode") | $library | $(value fps "$log") | $(ratio "$(value fps "$log")" "$(value fps "$base")") |" \
         "$(value flip_ms "$log") | $(ratio "$(value flip_ms "$log")" "$(value flip_ms "$base")") |" \
         "$(value cpu_s "$log") | $(ratio "$(value cpu_s "$log")" "$(value cpu_s "$base")") |" \
         "$(value gap_worst_ms "$log") |"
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
