"""Picture and sound of the real demo, timed as a viewer sees and hears them.

Each run has a private PulseAudio server of its own (a null sink, its socket
in a temporary folder) and a private Xvfb. The demo plays into the server,
natively or through ALSA's pulse plugin, with the flip counter preloaded: it
stamps every presented frame with the time and the hash of what it showed.
parec records the sink's monitor with a small latency, each chunk stamped as
it arrives. A frame's hash says which hundredth of a second of the show it
shows; a chunk's place in the recording says which sample of the tune was
heard then; both are set against each other on the one monotonic clock.
DEMO_SDL=compat runs the same binary on the compatibility layer.
"""
import array
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time
import unittest

from test_demo import COMPAT_DIR, DEMO, LIBRARY, RENDER_AUDIO, XServer, wait_until_sdl_runs

FLIP_COUNTER = os.environ.get("FLIP_COUNTER", "../../build/bench/libflip_counter.so")
FRAME_HASHES = os.environ.get("FRAME_HASHES", "../../build/tests/e2e/frame_hashes")
RATE = 44100
SHOW_MS = 92160
TUNE_SAMPLES = SHOW_MS * RATE // 1000
TOLERANCE_MS = 40  # two frames
# The parts of the show whose frames depend on the clock alone (no random
# words or counter digits), in hundredths of a second.
CLOCK_ONLY_SPANS = ((0, 1536), (2496, 4608), (6144, 9216))
PATHS = {"pulse": {"SDL_AUDIODRIVER": "pulse"},
         "alsa": {"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "pulse"}}
PRESENTATION = ("SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION",
                "SDL12COMPAT_SCALE_METHOD", "SDL_VIDEO_CENTERED")


def require(*programs):
    for program in programs:
        if not shutil.which(program):
            raise unittest.SkipTest(f"{program} is not installed")


class SoundServer:
    """A private PulseAudio server with one mono null sink, stopped by its pid."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="8k624-pulse-")
        self.socket = os.path.join(self.folder, "native")
        script = os.path.join(self.folder, "server.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix socket={self.socket} "
                    "auth-anonymous=1\n"
                    f"load-module module-null-sink sink_name=show rate={RATE} "
                    "channels=1 channel_map=mono\n"
                    "set-default-sink show\n")
        # -n: no default script; as root it also runs, with a warning, in its
        # own folders.
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--log-target=stderr"],
            env=self.env(dict(os.environ)), stdout=subprocess.DEVNULL, stderr=self.log)
        for _ in range(200):
            if subprocess.run(["pactl", "info"], env=self.client_env(),
                              capture_output=True).returncode == 0:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the sound server did not start")

    def env(self, base):
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, exist_ok=True)
        base.update(HOME=self.folder, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime)
        return base

    def client_env(self, **settings):
        env = self.env(dict(os.environ))
        env.update(PULSE_SERVER=f"unix:{self.socket}", **settings)
        return env

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class MonitorRecording:
    """The sink's monitor as parec delivers it, each chunk stamped on arrival."""

    def __init__(self, server):
        self.process = subprocess.Popen(
            ["parec", "--latency-msec=10", "--device=show.monitor", "--format=s16le",
             f"--rate={RATE}", "--channels=1", "--raw"],
            env=server.client_env(), stdout=subprocess.PIPE)
        self.arrivals = []  # (monotonic ns, samples recorded so far)
        self.data = bytearray()
        self.reader = threading.Thread(target=self.read)
        self.reader.start()
        # The null sink starts rendering for its monitor only after a while.
        deadline = time.monotonic() + 10
        while not self.arrivals and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.2)

    def read(self):
        out = self.process.stdout.fileno()
        while chunk := os.read(out, 1 << 16):
            self.data += chunk
            self.arrivals.append((time.monotonic_ns(), len(self.data) // 2))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.reader.join()
        samples = array.array("h")
        samples.frombytes(bytes(self.data[:len(self.data) // 2 * 2]))
        return samples


class Run:
    """One run of the demo: its flips, its audio requests, what was heard."""

    def __init__(self, path, seconds=None, while_running=None, **settings):
        server = SoundServer()
        x = XServer()
        try:
            x.start()
            recording = MonitorRecording(server)
            with tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "flips")
                env = server.client_env(DISPLAY=x.display, LD_PRELOAD=FLIP_COUNTER,
                                        FLIP_LOG=log, FLIP_LOG_ENV=",".join(PRESENTATION),
                                        **PATHS[path])
                env.pop("SDL_VIDEODRIVER", None)
                if LIBRARY == "compat":
                    env["LD_LIBRARY_PATH"] = COMPAT_DIR
                env.update(settings)
                env = {k: v for k, v in env.items() if v is not None}
                process = subprocess.Popen([DEMO, "-v0"], env=env,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if seconds is not None:
                    wait_until_sdl_runs(process)  # an earlier SIGTERM would kill it
                    time.sleep(seconds)
                    self.seen = while_running(x.display, process.pid) if while_running else None
                    process.send_signal(signal.SIGTERM)
                out, err = process.communicate(timeout=SHOW_MS / 1000 + 60)
                self.ended = time.monotonic_ns()
                self.status = process.returncode
                self.output = out + b"".join(
                    line + b"\n" for line in err.splitlines()
                    if not line.startswith(b"flip-counter:"))
                time.sleep(0.5)  # what is still on its way to the sink
                self.samples = recording.stop()
                self.arrivals = recording.arrivals
                self.read_log(log)
        finally:
            x.stop()
            server.stop()

    def read_log(self, path):
        """Flips as (when it returned, hash); the variables as the program saw them."""
        self.flips, self.environment = [], {}
        with open(path) as f:
            for kind, *fields in (line.split() for line in f):
                if kind == "flip":
                    self.flips.append((int(fields[1]), fields[2]))
                elif kind == "env":
                    self.environment[fields[0]] = fields[1] if len(fields) > 1 else None


_reference = {}


def reference_tune(samples):
    if samples not in _reference:
        tune = array.array("h")
        tune.frombytes(subprocess.run([RENDER_AUDIO, str(RATE), str(samples)],
                                      capture_output=True, check=True).stdout)
        _reference[samples] = tune
    return _reference[samples]


def reference_frames():
    """Hash -> the hundredths of a second whose frame it is, at 320 x 200."""
    if "frames" not in _reference:
        frames = {}
        out = subprocess.run([FRAME_HASHES, "320", "200", "0", "9216"],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            centis, digest = line.split()
            frames.setdefault(digest, []).append(int(centis))
        _reference["frames"] = frames
    return _reference["frames"]


def same_sound(recorded, expected):
    """Equal on the classic library; within one step on the compatibility layer,
    which converts through floating point."""
    if LIBRARY == "classic":
        return recorded == expected
    return len(recorded) == len(expected) and all(
        abs(a - b) <= 1 for a, b in zip(recorded, expected))


class Timing:
    """When the show's moments were seen and heard, as origins: the monotonic
    time at which show time 0 was (or would have been) shown, or heard."""

    def __init__(self, test, run):
        self.test, self.run = test, run
        samples = run.samples
        self.first = next(i for i, s in enumerate(samples) if s)
        probe = samples[self.first:self.first + 32]
        start = reference_tune(32)
        test.assertTrue(same_sound(probe, start),
                        "the recording does not begin with the tune's first samples")

    def heard(self, sample):
        """When the tune's sample was heard: its chunk's arrival, less the
        samples after it in the chunk."""
        index = self.first + sample
        for arrived, recorded in self.run.arrivals:
            if recorded > index:
                return arrived - (recorded - 1 - index) * 1e9 / RATE
        self.test.fail(f"sample {sample} of the tune was never heard")

    def sound_origins(self):
        return [(arrived, arrived - (recorded - 1 - self.first) * 1e9 / RATE)
                for arrived, recorded in self.run.arrivals if recorded > self.first]

    def picture_origins(self):
        """One per presented frame whose show time is known to 10 ms."""
        frames, origins = reference_frames(), []
        for shown, digest in self.run.flips:
            centis = frames.get(digest)
            if not centis or max(centis) - min(centis) > 1:
                continue
            middle = (min(centis) + max(centis)) / 2
            if any(low <= middle < high for low, high in CLOCK_ONLY_SPANS):
                origins.append((shown, shown - (middle + 0.5) * 1e7))
        return origins

    def offsets(self):
        """Sound behind picture, in ms, for each second of the run in which
        frames could be told apart."""
        pictures, sounds = self.picture_origins(), self.sound_origins()
        self.test.assertGreater(len(pictures), len(self.run.flips) // 2,
                                "too few frames could be told apart")
        begin, result = pictures[0][0], []
        for second in range(int((pictures[-1][0] - begin) / 1e9) + 1):
            low, high = begin + second * 1e9, begin + (second + 1) * 1e9
            shown = [o for t, o in pictures if low <= t < high]
            heard = [o for t, o in sounds if low <= t < high]
            if len(shown) >= 10 and len(heard) >= 10:
                result.append((second, (statistics.median(heard) - statistics.median(shown)) / 1e6))
        return result

    def check_in_step(self):
        first_frame = self.run.flips[0][0]
        start = (self.heard(0) - first_frame) / 1e6
        self.test.assertLessEqual(abs(start), TOLERANCE_MS,
                                  f"first sound {start:.1f} ms after the first frame")
        offsets = self.offsets()
        worst = max(offsets, key=lambda o: abs(o[1]))
        self.test.assertLessEqual(abs(worst[1]), TOLERANCE_MS,
                                  f"sound {worst[1]:.1f} ms behind the picture at {worst[0]} s")
        return start, offsets


def describe(start, offsets):
    values = [o for _, o in offsets]
    return f"start {start:+.1f} ms, offset {min(values):+.1f} to {max(values):+.1f} ms"


class Sync(unittest.TestCase):
    """The first 15 s on each path: start and drift, the sound unchanged."""

    @classmethod
    def setUpClass(cls):
        require("Xvfb", "pulseaudio", "pactl", "parec")

    def test_picture_and_sound_start_and_stay_together_on_each_path(self):
        for path in PATHS:
            with self.subTest(path=path):
                run = Run(path, seconds=15)
                self.assertEqual((run.status, run.output), (0, b""))
                timing = Timing(self, run)
                start, offsets = timing.check_in_step()
                heard = run.samples[timing.first:]
                self.assertGreater(len(heard), 14 * RATE)
                self.assertTrue(same_sound(heard[:14 * RATE], reference_tune(14 * RATE)),
                                "the tune was heard changed")
                print(f"{LIBRARY} {path}: {describe(start, offsets)}")


class SyncFullShow(unittest.TestCase):
    """A whole show: in step to the end, the whole tune heard, then silence."""

    @classmethod
    def setUpClass(cls):
        require("Xvfb", "pulseaudio", "pactl", "parec")

    def test_the_whole_tune_is_heard_in_step_and_then_the_program_ends(self):
        run = Run("pulse")
        self.assertEqual((run.status, run.output), (0, b""))
        timing = Timing(self, run)
        start, offsets = timing.check_in_step()
        self.assertGreater(max(second for second, _ in offsets), 85,
                           "the end of the show was not timed")
        heard = run.samples[timing.first:]
        self.assertGreaterEqual(len(heard), TUNE_SAMPLES, "the tune's end was not heard")
        self.assertTrue(same_sound(heard[:TUNE_SAMPLES], reference_tune(TUNE_SAMPLES)),
                        "the tune was heard changed")
        self.assertFalse(any(heard[TUNE_SAMPLES:]), "something was heard after the tune")
        last = timing.heard(TUNE_SAMPLES - 1)
        self.assertLess(last, run.ended, "the program ended before the tune's end was heard")
        self.assertLess(run.ended - last, 0.5e9, "the program lingered after the tune")
        print(f"{LIBRARY}: {describe(start, offsets)}, "
              f"ended {(run.ended - last) / 1e6:.0f} ms after the last sample")


def window_and_libraries(display, pid):
    """Where the demo's window is, and whether Mesa's OpenGL is loaded."""
    env = dict(os.environ, DISPLAY=display)
    window = subprocess.run(["xdotool", "search", "--pid", str(pid)], env=env,
                            capture_output=True, text=True).stdout.split()[-1]
    info = subprocess.run(["xwininfo", "-id", window], env=env,
                          capture_output=True, text=True).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    corner = (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]))
    with open(f"/proc/{pid}/maps") as f:
        maps = f.read()
    return corner, "swrast_dri" in maps or "libGLX_mesa" in maps


class Presentation(unittest.TestCase):
    """What the program asks of SDL for presentation, and that a user's own
    setting wins."""

    @classmethod
    def setUpClass(cls):
        require("Xvfb", "pulseaudio", "pactl", "parec", "xwininfo", "xdotool")

    DEFAULTS = {"SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0",
                "SDL12COMPAT_SCALE_METHOD": "nearest", "SDL_VIDEO_CENTERED": "1"}
    OWN = {"SDL_RENDER_DRIVER": "opengl", "SDL12COMPAT_SCALE_METHOD": "linear"}

    def test_cheap_presentation_unless_the_user_chose_otherwise(self):
        for own in ({}, self.OWN):
            with self.subTest(own=own):
                unset = {name: None for name in PRESENTATION}
                run = Run("pulse", seconds=2, while_running=window_and_libraries,
                          **{**unset, **own})
                self.assertEqual(run.status, 0)
                self.assertEqual(run.environment, {**self.DEFAULTS, **own})
                corner, uses_gl = run.seen
                # Centred on the 1600 x 1200 screen.
                self.assertEqual(corner, ((1600 - 320) // 2, (1200 - 200) // 2))
                # Mesa's software OpenGL is loaded only when asked for; the
                # classic library never uses it.
                self.assertEqual(uses_gl, LIBRARY == "compat" and bool(own))


if __name__ == "__main__":
    unittest.main()
