#!/usr/bin/env bash
# The reliability checks, each in its own build at the repository root:
#   build-asan/      ASan+UBSan: every unit test, and the whole show headless
#   build-tsan/      TSan: a run in each video mode with the audio thread going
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
compat_sdl=/usr/lib/x86_64-linux-gnu/sdl12-compat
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

# The SDL drivers of a headless run: no display, the real audio thread
# writing to a file. `disk_audio NAME` names the file after the run.
disk_audio() {
  export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk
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

# run_for SECONDS LOG COMMAND...: runs the command for that long, then ends it
# with SIGTERM. Fails if it ends early or with a non-zero status.
run_for() {
  local seconds=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$! status=0 second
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

# A run's error stream must hold nothing but the driver's notice.
expect_quiet() {  # expect_quiet LOG
  local rest
  rest=$(without_driver_notice "$1")
  [[ -z "$rest" ]] || { echo "unexpected output in $1:"; echo "$rest"; return 1; }
}

# The disk file must hold some sound: the callback really ran.
expect_sound() {  # expect_sound NAME
  local file=$scratch/$1.raw
  [[ -n $(tr -d '\000' <"$file" | head -c1 | od -An -tx1) ]] ||
    { echo "no sound reached $file"; return 1; }
}

stage_asan() {
  configure build-asan -DBUILD_TESTING=ON -DDEMO_SANITIZE=address,undefined
  cmake --build build-asan -j"$jobs"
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
  cmake --build build-tsan -j"$jobs" --target 8k624
  local failed=0 pids=()
  for mode in 0 1 2; do
    (disk_audio "tsan-v$mode" && run_for "$tsan_seconds" "$logs/tsan-v$mode.log" build-tsan/8k624 -v$mode &&
      expect_quiet "$logs/tsan-v$mode.log" && expect_sound "tsan-v$mode") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
}

stage_memcheck() {
  configure build-memcheck -DBUILD_TESTING=OFF
  cmake --build build-memcheck -j"$jobs" --target 8k624
  local failed=0 pids=()
  for mode in 0 1 2; do
    (disk_audio "memcheck-v$mode" &&
      run_for "$memcheck_seconds" "$logs/memcheck-v$mode.log" \
        valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
        --errors-for-leak-kinds=definite --track-origins=yes \
        --suppressions="$here/memcheck.supp" build-memcheck/8k624 -v$mode) &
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
  cmake --build build-fuzz -j"$jobs" --target options_fuzz
  mkdir -p "$scratch/corpus"
  (cd "$scratch" && "$root/build-fuzz/tests/fuzz/options_fuzz" \
    -max_total_time="$fuzz_seconds" -max_len=512 -timeout=10 \
    -artifact_prefix="$root/build-fuzz/" -print_final_stats=1 \
    corpus "$root/tests/fuzz/corpus")
}

start=$(date +%s)
stages=(asan tsan memcheck fuzz)
pids=()
for stage in "${stages[@]}"; do
  "stage_$stage" >"$logs/$stage.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!stages[@]}"; do
  if wait "${pids[$i]}"; then
    echo "reliability: ${stages[$i]} passed"
  else
    failed+=("${stages[$i]}")
    echo "reliability: ${stages[$i]} FAILED"
    for log in "$logs/${stages[$i]}"*.log; do
      echo "---- end of $log"
      tail -n 40 "$log"
    done
  fi
done
echo "reliability: $(($(date +%s) - start)) s; logs in $logs"
if ((${#failed[@]})); then
  echo "reliability: findings in: ${failed[*]} (see $logs/*.log)"
  exit 1
fi
