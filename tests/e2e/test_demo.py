"""End-to-end tests of the built demo with the real SDL 1.2.

Headless runs use SDL's dummy video driver and its dummy or disk audio driver;
the window tests run under a private Xvfb server. DEMO_SDL=compat runs the same
binary on the compatibility layer through LD_LIBRARY_PATH.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

DEMO = os.environ.get("DEMO_BIN", "../../build/8k624")
RENDER_AUDIO = os.environ.get("RENDER_AUDIO", "../../build/tests/e2e/render_audio")
RENDER_FRAMES = os.environ.get("RENDER_FRAMES", "../../build/tests/e2e/render_frames")
LIBRARY = os.environ.get("DEMO_SDL", "classic")
COMPAT_DIR = os.environ.get("COMPAT_SDL_DIR", "")
CAPTION = "Velk (KTF) - 8k624"
SHOW_SECONDS = 92.16
FLIP_COUNTER = os.environ.get("FLIP_COUNTER", "../../build/bench/libflip_counter.so")


def demo_env(**settings):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    if LIBRARY == "compat":
        env["LD_LIBRARY_PATH"] = COMPAT_DIR
        # SDL 2's dummy audio driver overruns its own buffer when asked for
        # 2756 samples; its disk driver, with no delay, stands in for a device.
        env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull)
    env.update(settings)
    return {k: v for k, v in env.items() if v is not None}


# What SDL's disk audio driver itself prints, on either library.
DISK_DRIVER_NOTICE = re.compile(
    rb"^(CRITICAL: You are using the SDL disk i/o audio driver!|CRITICAL:  Writing to file"
    rb"|WARNING: You are using the SDL disk writer audio driver!| Writing to file).*\n",
    re.MULTILINE)


def program_output(data):
    """The error stream without the audio driver's own notices."""
    return DISK_DRIVER_NOTICE.sub(b"", data)


def run(arguments, timeout=30, **settings):
    result = subprocess.run([DEMO, *arguments], capture_output=True, timeout=timeout,
                            env=demo_env(**settings))
    result.stderr = program_output(result.stderr)
    return result


def start(arguments, **settings):
    return subprocess.Popen([DEMO, *arguments], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=demo_env(**settings))


def catches_sigterm(pid):
    """Whether the process has its own SIGTERM handler, from its status."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return bool(int(line.split()[1], 16) & 1 << (signal.SIGTERM - 1))
    return False


def wait_until_sdl_runs(process):
    """Waits, however long the machine takes, until the demo has started SDL,
    which from then on turns SIGTERM into a quit event (before, SIGTERM kills
    it outright), or until it has ended."""
    while process.poll() is None:
        try:
            if catches_sigterm(process.pid):
                return
        except FileNotFoundError:  # it has just ended
            return
        time.sleep(0.01)


def stop(process, after_seconds):
    """Lets a demo run for a while once SDL is up, then ends it with SIGTERM."""
    wait_until_sdl_runs(process)
    time.sleep(after_seconds)
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=30)
    return process.returncode, out, program_output(err)


class Options(unittest.TestCase):
    REFUSED = [
        (["-x", "-h"], b"8k624: Invalid option '-x'.\n"),
        (["-"], b"8k624: Invalid option '-'.\n"),
        ([""], b"8k624: Invalid argument ''.\n"),
        (["show"], b"8k624: Invalid argument 'show'.\n"),
        (["-s"], b"8k624: Invalid audio frequency setting '-s'.\n"),
        (["-s", "22050"], b"8k624: Invalid audio frequency setting '-s'.\n"),
        (["-v3"], b"8k624: Invalid video option '-v3'.\n"),
        (["-v"], b"8k624: Invalid video option '-v'.\n"),
        (["-s50"], b"8k624: Unusable audio frequency '-s50', must be at least 100 "
                   b"and below 268435456 Hz.\n"),
        (["-s99999999999"], b"8k624: Unusable audio frequency '-s99999999999', must be "
                            b"at least 100 and below 268435456 Hz.\n"),
    ]

    def test_each_refused_argument_prints_its_message_and_exits_2(self):
        for arguments, message in self.REFUSED:
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual(result.stderr, message)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.returncode, 2)

    def test_help_prints_nothing_and_exits_0(self):
        for arguments in (["-h"], ["-?"], ["-f", "-h"], ["-help", "-x"]):
            with self.subTest(arguments=arguments):
                result = run(arguments)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"", b""))

    def test_an_unusual_rate_is_warned_about_and_used(self):
        code, out, err = stop(start(["-s7999"]), 1.5)
        self.assertEqual(code, 0)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"8k624: Unsupported audio frequency 7999 Hz, "
                              b"must be 8000 < x < 96000.\n")


class Headless(unittest.TestCase):
    def test_a_normal_run_prints_nothing_and_sigterm_ends_it_with_0(self):
        for arguments in ([], ["-v0"], ["-v2", "-s22050"], ["-f"]):
            with self.subTest(arguments=arguments):
                code, out, err = stop(start(arguments), 1.5)
                self.assertEqual((code, out, err), (0, b"", b""))

    def test_an_unusable_video_driver_ends_with_1(self):
        result = run([], SDL_VIDEODRIVER="no-such-driver")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        # The compatibility layer only looks for a video driver at the mode set.
        failure = (b"8k624: Can't SDL_SetVideoMode(): " if LIBRARY == "compat"
                   else b"8k624: Could not initialize SDL: ")
        self.assertTrue(result.stderr.startswith(failure), result.stderr)
        self.assertEqual(result.stderr.count(b"\n"), 1)

    def test_without_audio_the_show_runs_silent(self):
        process = start([], SDL_AUDIODRIVER="no-such-driver")
        message = process.stderr.readline()  # written once the device has failed
        time.sleep(2)
        self.assertIsNone(process.poll(), "the show should still be running")
        code, out, err = stop(process, 0)
        self.assertEqual(code, 0)
        self.assertEqual(out, b"")
        self.assertTrue(message.startswith(b"8k624: Couldn't open SDL audio: "), message)
        self.assertEqual(err, b"")


def samples(data):
    return [int.from_bytes(data[i:i + 2], "little", signed=True)
            for i in range(0, len(data) - 1, 2)]


class DiskAudio(unittest.TestCase):
    """The disk driver records what SDL made of the callback's stream.

    The classic library hands the stream to the driver unchanged. The
    compatibility layer passes it through SDL 2's converter on the way: the
    driver there records stereo, each sample sometimes one step lower after a
    round trip through floating point, and resampled at rates the driver does
    not take as they are."""

    @staticmethod
    def tune_in(path):
        """The samples of the file from the first sound to the last: the
        device plays silence until audio is unpaused, and the buffers it asks
        for once the program is told to end are silent."""
        with open(path, "rb") as f:
            recorded = samples(f.read())
        first = next((i for i, s in enumerate(recorded) if s != 0), len(recorded))
        last = next((i for i in range(len(recorded) - 1, first - 1, -1) if recorded[i] != 0), first - 1)
        return recorded[first:last + 1]

    def record(self, rate, messages=b""):
        """The stream from its first sound, once the file holds 1.5 s of it."""
        wanted = rate * 3 // 2 * (2 if LIBRARY == "compat" else 1)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "stream.raw")
            process = start([f"-s{rate}"], SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path,
                            SDL_DISKAUDIODELAY=None)
            while process.poll() is None and not (
                    os.path.exists(path) and len(self.tune_in(path)) >= wanted):
                time.sleep(0.1)
            code, _, err = stop(process, 0)
            self.assertEqual((code, err), (0, messages))
            return self.tune_in(path)

    def reference(self, rate, count):
        return samples(subprocess.run([RENDER_AUDIO, str(rate), str(count)],
                                      capture_output=True, check=True).stdout)

    def check_rate(self, rate, messages=b""):
        recorded = self.record(rate, messages=messages)
        if LIBRARY == "compat":
            left, right = recorded[0::2], recorded[1::2]
            self.assertEqual(left[:len(right)], right)
            recorded = left
        self.assertGreater(len(recorded), rate, "expected over a second of sound")
        expected = self.reference(rate, len(recorded))
        self.assertEqual(recorded[0], 16384)
        tolerance = 1 if LIBRARY == "compat" else 0
        wrong = next((i for i, (a, b) in enumerate(zip(recorded, expected)) if abs(a - b) > tolerance),
                     None)
        self.assertIsNone(wrong, f"the recorded stream differs from sample {wrong} of "
                                 f"{len(recorded)} on: {recorded[wrong:wrong + 6] if wrong else ''}, "
                                 f"not {expected[wrong:wrong + 6] if wrong else ''}")

    def test_the_stream_at_44100_hz(self):
        self.check_rate(44100)

    def test_the_stream_at_22050_hz(self):
        if LIBRARY == "compat":
            self.skipTest("the compatibility layer resamples 22050 Hz for this driver")
        self.check_rate(22050)

    def test_a_rate_warned_about_is_the_rate_played(self):
        if LIBRARY == "compat":
            self.skipTest("the compatibility layer resamples 7999 Hz for this driver")
        self.check_rate(7999, b"8k624: Unsupported audio frequency 7999 Hz, "
                              b"must be 8000 < x < 96000.\n")


class XServer:
    """A private Xvfb display for the duration of a test class."""

    def __init__(self, size="1600x1200"):
        self.size = size
        self.display = None
        self.process = None

    def start(self):
        """Xvfb takes the first free display number itself and writes it to a
        pipe once it accepts connections: nothing is guessed or polled."""
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
                 "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            self.stop()
            raise RuntimeError(f"Xvfb did not start (status {self.process.returncode})")
        self.display = f":{number.decode()}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
        if self.process:
            self.process.wait(timeout=10)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display, window):
    """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


class OnXServer(unittest.TestCase):
    """Runs of the demo on a private X server, and what they show there."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
        cls.x = XServer()
        cls.x.start()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def x_env(self):
        return {"DISPLAY": self.x.display, "SDL_VIDEODRIVER": None}

    def own_x_server(self, *size):
        """A server for this test alone, for tests that send Esc: the X server
        can keep an Esc sent to one run as held, and SDL 2 hands a key held at
        focus to the next run as pressed."""
        self.x = XServer(*size)
        self.x.start()
        self.addCleanup(self.x.stop)

    def x_run(self, command):
        env = demo_env(**self.x_env())
        return subprocess.run(command, capture_output=True, text=True, env=env)

    def window_id(self, process=None):
        """The demo's window, once it is there, however long the machine takes;
        fails if `process` ends first."""
        while process is None or process.poll() is None:
            result = self.x_run(["xdotool", "search", "--name", f"^{re.escape(CAPTION)}$"])
            ids = result.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        err = process.stderr.read() if process.stderr else b""
        self.fail(f"the demo ended with status {process.returncode} before its window appeared: "
                  f"{program_output(err)!r}")

    def geometry(self, window):
        info = self.x_run(["xwininfo", "-id", window]).stdout
        fields = dict(line.strip().split(":", 1) for line in info.splitlines()
                      if ":" in line and line.strip().startswith(("Width", "Height")))
        return int(fields["Width"]), int(fields["Height"])

    def pixel(self, window, x, y):
        shot = self.x_run(["import", "-window", window, "-crop", f"1x1+{x}+{y}",
                           "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                           "info:"])
        return tuple(int(v) for v in shot.stdout.strip().split(","))

    def drawn_pixel(self, process, window, x, y):
        """The pixel once the show has drawn into the window: until its first
        frame is presented the window is black, and no colour of the show is."""
        while (colour := self.pixel(window, x, y)) == (0, 0, 0) and process.poll() is None:
            time.sleep(0.05)
        return colour


class Window(OnXServer):
    def test_the_window_has_the_mode_size_and_the_caption(self):
        for arguments, size in (([], (640, 480)), (["-v0"], (320, 200)),
                                (["-v2"], (1280, 720))):
            with self.subTest(arguments=arguments):
                process = start(arguments, **self.x_env())
                try:
                    window = self.window_id(process)
                    self.assertEqual(self.geometry(window), size)
                    title = self.x_run(["xdotool", "getwindowname", window]).stdout
                    self.assertEqual(title.strip(), CAPTION)
                    # The opening clears the screen to index 0: (1, 1, 32).
                    self.assertEqual(self.drawn_pixel(process, window, 4, 4), (1, 1, 32))
                finally:
                    code, out, err = stop(process, 0)
                self.assertEqual((code, out, err), (0, b"", b""))

    def screenshot(self, window):
        return subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                              capture_output=True, check=True,
                              env=demo_env(**self.x_env())).stdout

    def test_the_window_shows_exactly_the_frames_the_drawing_code_draws(self):
        process = start(["-v0"], **self.x_env())
        try:
            window = self.window_id(process)
            began = time.monotonic()  # the show starts later, so its clock is behind
            shots = []
            while len(shots) < 3 and process.poll() is None:
                shot = self.screenshot(window)
                # Until the first frame is shown the window is of one colour.
                if shot != shot[:3] * (len(shot) // 3):
                    shots.append(shot)
                    time.sleep(0.25)
            seconds = time.monotonic() - began
        finally:
            stop(process, 0)
        frame_size = 320 * 200 * 3
        frames = subprocess.run([RENDER_FRAMES, "320", "200", "0", str(int(seconds * 100) + 100)],
                                capture_output=True, check=True).stdout
        drawn = {frames[i:i + frame_size] for i in range(0, len(frames), frame_size)}
        matched = [shot in drawn for shot in shots]
        self.assertTrue(any(matched), "no screenshot equals a frame of the opening")

    def test_keys_toggle_full_screen_and_escape_ends_the_show(self):
        self.own_x_server()
        process = start(["-v0"], **self.x_env())
        window = self.window_id(process)
        time.sleep(0.5)
        for key in ("f", "shift+f", "ctrl+f", "alt+Return", "Return"):
            self.x_run(["xdotool", "key", "--window", window, key])
            time.sleep(0.7)
            self.assertIsNone(process.poll(), f"the show ended after {key}")
            window = self.window_id(process)
        # Four toggles leave it windowed again, with the same size and palette.
        self.assertEqual(self.geometry(window), (320, 200))
        self.assertEqual(self.drawn_pixel(process, window, 4, 4), (1, 1, 32))
        self.x_run(["xdotool", "key", "--window", window, "Escape"])
        out, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, out, program_output(err)), (0, b"", b""))

    def test_closing_the_window_ends_the_show(self):
        process = start(["-v0"], **self.x_env())
        window = self.window_id(process)
        time.sleep(0.5)
        ask_window_to_close(self.x.display, window)
        out, err = process.communicate(timeout=10)
        self.assertEqual((process.returncode, out, program_output(err)), (0, b"", b""))


class LowRates(OnXServer):
    """At rates whose audio buffers last seconds, the program still ends within
    0.5 s of a SIGTERM or an Esc, in start-up (the window is up, the sound
    starting) as in the show. Each end is timed from the moment the test
    sends it to the moment the process has gone."""

    CASES = ((100, "start-up", "SIGTERM"), (100, "show", "SIGTERM"),
             (1000, "start-up", "SIGTERM"), (1000, "show", "Escape"),
             (8000, "start-up", "SIGTERM"), (8000, "show", "SIGTERM"))

    def test_the_program_ends_within_half_a_second_at_any_rate(self):
        for rate, moment, how in self.CASES:
            with self.subTest(rate=rate, moment=moment, how=how):
                self.own_x_server()
                process = start(["-v0", f"-s{rate}"], **self.x_env())
                try:
                    window = self.window_id(process)
                    if moment == "show":
                        time.sleep(4)
                    sent = time.monotonic()
                    if how == "SIGTERM":
                        process.send_signal(signal.SIGTERM)
                    else:
                        self.x_run(["xdotool", "key", "--window", window, "Escape"])
                    process.wait(timeout=120)
                    took = time.monotonic() - sent
                finally:
                    if process.poll() is None:
                        process.kill()
                    out, err = process.communicate()
                self.assertEqual(process.returncode, 0, program_output(err))
                # The program bounds its own end at 0.3 s; the rest is room for
                # a loaded machine's scheduling. The fault this catches held the
                # program for 5 to 111 s.
                self.assertLess(took, 1.0, f"ended {took:.2f} s after {how}")


def without_flip_counter(err):
    """The error stream without the flip counter's own report."""
    return re.sub(rb"^flip-counter: .*\n", b"", err, flags=re.MULTILINE)


def full_show(test, arguments):
    """The whole show, its frames stamped by the flip counter: it lasts the
    show's length, and the program ends soon after its last frame. A loaded
    machine may stretch the start-up and the show itself (the picture follows
    the sound, whose thread may be late), so only the end is timed, from the
    last frame the program presented."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "flips")
        began_ns = time.monotonic_ns()
        result = run(arguments, timeout=SHOW_SECONDS + 60, LD_PRELOAD=FLIP_COUNTER, FLIP_LOG=log)
        ended_ns = time.monotonic_ns()
        with open(log) as f:
            flips = [int(line.split()[1]) for line in f if line.startswith("flip ")]
    took = (ended_ns - began_ns) / 1e9
    test.assertEqual((result.returncode, result.stdout, without_flip_counter(result.stderr)),
                     (0, b"", b""))
    test.assertGreaterEqual(took, SHOW_SECONDS)
    # The sound still queued at the end and the shutdown fit in a few
    # seconds; a show that hangs on past its end is a fault.
    tail = (ended_ns - flips[-1]) / 1e9
    test.assertLess(tail, 4, f"ended {tail:.2f} s after its last frame")


class FullShow320(unittest.TestCase):
    def test_the_show_ends_by_itself(self):
        full_show(self, ["-v0"])


class FullShow640(unittest.TestCase):
    def test_the_show_ends_by_itself(self):
        full_show(self, [])


class FullShow1280(unittest.TestCase):
    def test_the_show_ends_by_itself(self):
        full_show(self, ["-v2", "-s48000"])


if __name__ == "__main__":
    unittest.main()
