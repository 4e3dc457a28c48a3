#!/usr/bin/env bash
# The tiny build beside the normal one: the packed size, the unpacked size,
# and the time from exec to the first frame presented, the median of RUNS
# runs of each (headless: SDL's dummy video and audio drivers). The first
# frame is stamped by the preloaded flip counter on CLOCK_MONOTONIC, the
# clock that the exec is timed on here; both builds start the same way, so
# the difference is what the unpacking costs.
#   bench/tiny.sh            RUNS=15 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-15}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target 8k624 flip_counter -j6 >/dev/null
(cd "$root" && cmake --preset tiny >/dev/null && cmake --build --preset tiny >/dev/null)

python3 - "$build/8k624" "$root/build-tiny/8k624" "$root/build-tiny/8k624-unpacked" \
  "$build/bench/libflip_counter.so" "$runs" <<'EOF'
import os, signal, statistics, subprocess, sys, tempfile, time

normal, tiny, unpacked, counter, runs = sys.argv[1:6]
runs = int(runs)

def first_frame_ms(program):
    """Milliseconds from the exec to the first presented frame."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "flips")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   LD_PRELOAD=counter, FLIP_LOG=log)
        env.pop("DISPLAY", None)
        began = time.monotonic_ns()
        process = subprocess.Popen([program, "-v1"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)
        with open(log) as f:
            flips = [line.split() for line in f if line.startswith("flip ")]
        return (int(flips[0][1]) - began) / 1e6

times = {name: [] for name in ("normal", "tiny")}
for _ in range(runs):  # interleaved, so that both see the same load
    times["normal"].append(first_frame_ms(normal))
    times["tiny"].append(first_frame_ms(tiny))

median = {name: statistics.median(values) for name, values in times.items()}
print(f"{'':24}{'normal':>12}{'tiny':>12}")
print(f"{'file (bytes)':24}{os.path.getsize(normal):>12}{os.path.getsize(tiny):>12}")
print(f"{'unpacked (bytes)':24}{os.path.getsize(normal):>12}{os.path.getsize(unpacked):>12}")
print(f"{'exec to first frame (ms)':24}{median['normal']:>12.1f}{median['tiny']:>12.1f}")
print(f"start-up growth: {median['tiny'] - median['normal']:.1f} ms "
      f"(median of {runs} runs each)")
EOF
