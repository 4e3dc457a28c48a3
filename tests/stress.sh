#!/usr/bin/env bash
# Runs the tests again and again on a machine made small or busy, to show that
# none of them depends on how fast the machine is:
#   1. RUNS runs in a row (default 10) of the tests that start processes,
#      servers or browsers (the capture's command-line tests and every
#      end-to-end group: the demo's, picture against sound, the whole show,
#      the web page), with every processor kept busy by a load this script
#      starts (one busy loop per processor);
#   2. SUITES runs (default 3) of the whole suite held to two processors.
# Each run's result is printed; the first failure stops the script, and its
# log is kept. The load is stopped by its process ids however the script ends.
#
# usage: tests/stress.sh [RUNS [SUITES]]
# after ./test.sh has installed what the tests need; the build is made or
# brought up to date in build/. STRESS_TESTS, a ctest regular expression,
# replaces the tests of the loaded runs (e.g. for a short try of the script).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
suites=${2:-3}
logs=$PWD/build-stress
processes=${STRESS_TESTS:-'^(capture_cli|e2e_)'}
cores=$(nproc)
# The first two processors this script may use (all of them, unless it was
# itself started on a few, e.g. beside another run under taskset).
two=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')

rm -rf "$logs"
mkdir -p "$logs"

load=()
stop_load() {
  ((${#load[@]})) || return 0
  kill "${load[@]}" 2>/dev/null || true
  wait "${load[@]}" 2>/dev/null || true
  load=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT
trap 'stop_load; exit 143' TERM

start_load() {
  local i
  for ((i = 0; i < cores; ++i)); do
    (while :; do :; done) &
    load+=($!)
  done
}

# attempt NAME COMMAND...: one run into build-stress/NAME.log; on a failure
# the script ends there, keeping the log.
attempt() {
  local name=$1 began=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "stress: $name passed ($((SECONDS - began)) s)"
  else
    echo "stress: $name FAILED ($((SECONDS - began)) s); its log: $logs/$name.log"
    grep -E '^ *[0-9]+ - |tests passed|Failed|\*\*\*' "$logs/$name.log" | tail -n 20 || true
    exit 1
  fi
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$cores" >"$logs/build.log" 2>&1 ||
  { echo "stress: the build failed; see $logs/build.log"; exit 1; }

if ((runs > 0)); then
  start_load
  echo "stress: $cores busy loops running (${load[*]})"
fi
for ((run = 1; run <= runs; ++run)); do
  attempt "processes-$run-of-$runs" \
    ctest --test-dir build -R "$processes" --output-on-failure -j"$cores"
done
stop_load

for ((run = 1; run <= suites; ++run)); do
  attempt "two-cores-$run-of-$suites" \
    taskset -c "$two" ctest --test-dir build --output-on-failure -j2
done
echo "stress: all $runs loaded runs and $suites two-core runs passed; logs in $logs"
