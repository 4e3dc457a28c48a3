#!/usr/bin/env bash
# Runs ctest again and again on a machine made slow on purpose, to show that
# no test depends on the machine's pace: with every core kept busy by spin
# loops this script starts (and ends, by their process ids, however it
# exits), or with the tests held to two cores.
#   tests/under-load.sh [--two-cores] [--runs N] [--build DIR] [ctest arguments...]
# Every run must pass; the first failure ends the script with ctest's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
runs=10
two_cores=false
while (($#)); do
  case $1 in
    --two-cores) two_cores=true; shift ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
  esac
done

load=()
stop_load() { for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_load EXIT

if $two_cores; then
  runner=(taskset -c 0,1 ctest -j2)
else
  for ((i = 0; i < $(nproc); ++i)); do
    (while :; do :; done) &
    load+=($!)
  done
  runner=(ctest -j"$(nproc)")
fi

cd "$build"
for ((run = 1; run <= runs; ++run)); do
  start=$(date +%s)
  "${runner[@]}" --output-on-failure "$@" >"$build/under-load-$run.log" 2>&1 || {
    status=$?
    echo "run $run of $runs failed; see $build/under-load-$run.log"
    exit "$status"
  }
  echo "run $run of $runs passed in $(($(date +%s) - start)) s: $(grep -o '[0-9]*% tests passed.*' "$build/under-load-$run.log" || true)"
done
