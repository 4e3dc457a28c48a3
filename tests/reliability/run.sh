#!/usr/bin/env bash
# The reliability checks, each in its own build at the repository root:
#   build-asan/      ASan+UBSan: every unit test, and the whole show headless
#   build-tsan/      TSan: a run in each video mode with the audio thread going,
#                    and a capture with its frame-encoding threads
#   build-memcheck/  valgrind memcheck: a short run in each video mode
#   build-fuzz/      libFuzzer on the command line, from the committed seeds
# The four stages run side by side; the script exits non-zero on any finding.
# Logs are kept in build-reliability/. Durations can be changed through
# TSAN_SECONDS, MEMCHECK_SECONDS and FUZZ_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/reliability
logs=$root/build-reliability
tsan_seconds=${TSAN_SECONDS:-25}
memcheck_seconds=${MEMCHECK_SECONDS:-12}
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)
compat_sdl=$(tools/compat-sdl-dir.sh)
rm -rf "$logs"
mkdir -p "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$here/tsan.supp"

configure() {  # configure DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDEMO_BENCHMARKS=OFF "$@" >/dev/null
}

# build DIR [TARGET]: the ASan build is the longest, followed by the 92 s
# show, so the other builds yield the processor to it.
build() {
  local dir=$1 niceness=10
  shift
  [[ $dir == build-asan ]] && niceness=0
  nice -n "$niceness" cmake --build "$dir" -j"$jobs" ${1:+--target "$1"}
}

# The SDL drivers of a headless run: no display, the real audio thread
# writing to a file. `disk_audio NAME` names the file after the run. The
# classic library's disk driver waits 150 ms per buffer unless told; 62 ms,
# about one buffer of 2756 samples at 44100 Hz, plays at the pace of a real
# device, so that the show, which follows its sound, lasts its 92 s.
disk_audio() {
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=62
  export SDL_DISKAUDIOFILE=$scratch/$1.raw
}

# What may appear on the error stream of a clean headless run: the disk
# driver's notice (the classic library's, then the compatibility layer's).
without_driver_notice() {
  grep -v -e '^WARNING: You are using the SDL disk writer audio driver!$' \
    -e '^ Writing to file \[.*\]\.$' \
    -e '^CRITICAL: You are using the SDL disk i/o audio driver!$' \
    -e '^CRITICAL:  Writing to file \[.*\]\.$' "$1" || true
}

# has_sound NAME: the run's disk file holds a non-zero byte, so the callback
# has run, which it does only once the show has started.
has_sound() {
  [[ -n $(tr -d '\000' <"$scratch/$1.raw" 2>/dev/null | head -c1 | od -An -tx1) ]]
}

# run_for SECONDS NAME LOG COMMAND...: runs the command with disk audio NAME
# until the show has started, then that many seconds more, then ends it with
# SIGTERM. Fails if it ends early, never starts, or ends with a non-zero status.
run_for() {
  local seconds=$1 name=$2 log=$3
  shift 3
  disk_audio "$name"
  "$@" >"$log" 2>&1 &
  local pid=$! status=0 waited=0 second
  while ! has_sound "$name"; do
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      echo "ended before the show started, status $status" >>"$log"
      return 1
    fi
    if ((++waited > 300)); then
      kill -TERM "$pid"
      wait "$pid" || true
      echo "no sound after 300 s: the show never started" >>"$log"
      return 1
    fi
  done
  for ((second = 0; second < seconds; ++second)); do
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" || status=$?
      echo "ended early, status $status" >>"$log"
      return 1
    fi
  done
  kill -TERM "$pid"
  wait "$pid" || status=$?
  ((status == 0)) || echo "status $status" >>"$log"
  return "$status"
}

# no_display LOG LIBRARY COMMAND...: runs the demo with no video driver chosen
# and no display to reach; it must end with status 1 and exactly one message.
no_display() {
  local log=$1 library=$2 status=0
  shift 2
  local settings=(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null)
  [[ $library == compat ]] && settings+=(LD_LIBRARY_PATH="$compat_sdl")
  env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "${settings[@]}" \
    "$@" >"$log.log" 2>&1 || status=$?
  [[ $status == 1 && $(<"$log.log") == "8k624: Could not initialize SDL: No available video device" ]] ||
    { echo "no display on the $library library: status $status, output:"; cat "$log.log"; return 1; }
}

# A run's error stream must hold nothing but the driver's notice.
expect_quiet() {  # expect_quiet LOG
  local rest
  rest=$(without_driver_notice "$1")
  [[ -z "$rest" ]] || { echo "unexpected output in $1:"; echo "$rest"; return 1; }
}

stage_asan() {
  configure build-asan -DBUILD_TESTING=ON -DDEMO_SANITIZE=address,undefined
  build build-asan
  local failed=0 pids=() names=()
  ctest --test-dir build-asan -E '^e2e_' --output-on-failure -j"$jobs" \
    >"$logs/asan-unit.log" 2>&1 &
  pids+=($!) names+=(unit)
  for mode in 0 1 2; do
    (disk_audio "asan-v$mode" && build-asan/8k624 -v$mode >"$logs/asan-show-v$mode.log" 2>&1 &&
      expect_quiet "$logs/asan-show-v$mode.log") &
    pids+=($!) names+=("show -v$mode")
  done
  if [[ -e $compat_sdl/libSDL-1.2.so.0 ]]; then
    (disk_audio asan-compat && export LD_LIBRARY_PATH=$compat_sdl &&
      build-asan/8k624 >"$logs/asan-show-compat.log" 2>&1 &&
      expect_quiet "$logs/asan-show-compat.log") &
    pids+=($!) names+=("show on the compatibility layer")
  fi
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "ASan: ${names[$i]} failed"; failed=1; }
  done
  return "$failed"
}

stage_tsan() {
  configure build-tsan -DBUILD_TESTING=OFF -DDEMO_SANITIZE=thread
  build build-tsan 8k624
  build build-tsan 8k624-capture
  local failed=0 pids=()
  for mode in 0 1 2; do
    (run_for "$tsan_seconds" "tsan-v$mode" "$logs/tsan-v$mode.log" build-tsan/8k624 -v$mode &&
      expect_quiet "$logs/tsan-v$mode.log") &
    pids+=($!)
  done
  # The capture encodes frames on worker threads while the show is stepped.
  local out="$root/build-tsan/capture-out"
  rm -rf "$out"
  (mkdir -p "$out" && build-tsan/tools/8k624-capture -v1 --fps 25 --to 20 --jobs 4       --frames "$out/frames" --wav "$out/tune.wav" >"$logs/tsan-capture.log" 2>&1) &
  pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
}

stage_memcheck() {
  configure build-memcheck -DBUILD_TESTING=OFF
  build build-memcheck 8k624
  local failed=0 pids=()
  for mode in 0 1 2; do
    (run_for "$memcheck_seconds" "memcheck-v$mode" "$logs/memcheck-v$mode.log" \
        valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --track-origins=yes \
        --suppressions="$here/memcheck.supp" build-memcheck/8k624 -v$mode) &
    pids+=($!)
  done
  # Without a display a person sees: the start-up that tries the drivers one
  # by name and gives up, on each library, ends with its one message.
  local library
  for library in classic compat; do
    [[ $library == compat && ! -e $compat_sdl/libSDL-1.2.so.0 ]] && continue
    (no_display "$logs/memcheck-no-display-$library" "$library" \
        valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --track-origins=yes \
        --suppressions="$here/memcheck.supp" --log-file="$logs/memcheck-no-display-$library.valgrind" \
        build-memcheck/8k624) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
}

stage_fuzz() {
  local clang
  clang=$(command -v clang++-14 || command -v clang++) ||
    { echo "the fuzzer needs clang++ (packages clang-14 and libclang-rt-14-dev)"; return 1; }
  configure build-fuzz -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$clang" \
    -DDEMO_SANITIZE=address,undefined -DDEMO_FUZZ=ON
  build build-fuzz options_fuzz
  mkdir -p "$scratch/corpus"
  (cd "$scratch" && "$root/build-fuzz/tests/fuzz/options_fuzz" \
    -max_total_time="$fuzz_seconds" -max_len=512 -timeout=10 \
    -artifact_prefix="$root/build-fuzz/" -print_final_stats=1 \
    corpus "$root/tests/fuzz/corpus")
}

# timed STAGE: runs the stage into its log and notes how long it took.
timed() {
  local began=$SECONDS status=0
  "stage_$1" >"$logs/$1.log" 2>&1 || status=$?
  echo "$((SECONDS - began))" >"$logs/$1.seconds"
  return "$status"
}

stages=(asan tsan memcheck fuzz)
pids=()
for stage in "${stages[@]}"; do
  timed "$stage" &
  pids+=($!)
done
failed=()
for i in "${!stages[@]}"; do
  if wait "${pids[$i]}"; then
    echo "reliability: ${stages[$i]} passed ($(cat "$logs/${stages[$i]}.seconds") s)"
  else
    failed+=("${stages[$i]}")
    echo "reliability: ${stages[$i]} FAILED"
    for log in "$logs/${stages[$i]}"*.log; do
      echo "---- end of $log"
      tail -n 40 "$log"
    done
  fi
done
echo "reliability: $SECONDS s in all; logs in $logs"
if ((${#failed[@]})); then
  echo "reliability: findings in: ${failed[*]} (see $logs/*.log)"
  exit 1
fi
