"""End-to-end tests of where the demo shows itself: what it does without a
display a person can see, with its standard streams closed, in full screen on
a desktop much larger than the show, and with the pointer after full screen.

DEMO_SDL=compat runs the same binary on the compatibility layer, as in
test_demo.
"""
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from test_demo import CAPTION, DEMO, XServer, demo_env, program_output

FRAME_HASHES = os.environ.get("FRAME_HASHES", "../../build/tests/e2e/frame_hashes")
NO_DISPLAY = b"8k624: Could not initialize SDL: No available video device\n"
BIG_SCREEN = (3840, 2160)
OPENING_SECONDS = 15.36  # logo and scroller only: no random draws yet


def palette_colour(index):
    """The demo palette: each index read as a signed shade."""
    s = index if index < 128 else index - 256
    if s >= 0:
        return bytes((abs(s - 12) >> 3, s ^ 1, s + 32))
    return bytes((12 - s, ((-s) >> 1) ^ 1, abs(s + 32) >> 1))


COLOUR_0 = palette_colour(0)
INDEX_OF = {palette_colour(i): i for i in range(256)}


def frame_hash(indices):
    """FNV-1a over a frame's palette indices, as the frame_hashes tool prints it."""
    h = 14695981039346656037
    for byte in indices:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def free_display_number():
    for number in range(400 + os.getpid() % 200, 700):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no free display number")


def outcome(process, timeout):
    """(status, out, err) once the process ends; status None when it had to be killed."""
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out or b"", program_output(err or b"")
    return process.returncode, out or b"", program_output(err or b"")


class XDesktop(unittest.TestCase):
    """A private Xvfb, with a window manager when WINDOW_MANAGER is set."""
    SIZE = "1600x1200"
    WINDOW_MANAGER = False

    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
        cls.x = XServer(cls.SIZE)
        cls.x.start()
        cls.wm = None
        if cls.WINDOW_MANAGER:
            # Xvfb has only the core fonts; evilwm's own default is not one.
            cls.wm = subprocess.Popen(["evilwm", "-fn", "fixed"],
                                      env={**os.environ, "DISPLAY": cls.x.display},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The manager announces itself on the root window once it runs.
            for _ in range(200):
                if "window id" in cls.x_command(["xprop", "-root",
                                                 "_NET_SUPPORTING_WM_CHECK"]).stdout:
                    break
                time.sleep(0.05)
            else:
                cls.tearDownClass()
                raise RuntimeError("the window manager did not start")

    @classmethod
    def tearDownClass(cls):
        if cls.wm and cls.wm.poll() is None:
            cls.wm.terminate()
            cls.wm.wait(timeout=10)
        cls.x.stop()

    @classmethod
    def x_command(cls, command, **options):
        env = demo_env(DISPLAY=cls.x.display, SDL_VIDEODRIVER=None)
        return subprocess.run(command, capture_output=True, env=env, **{"text": True, **options})

    def launch(self, arguments, closed=(), **settings):
        env = demo_env(DISPLAY=self.x.display, SDL_VIDEODRIVER=None, **settings)
        return subprocess.Popen([DEMO, *arguments], stdin=subprocess.DEVNULL,
                                stdout=None if 1 in closed else subprocess.PIPE,
                                stderr=None if 2 in closed else subprocess.PIPE, env=env,
                                preexec_fn=lambda: [os.close(fd) for fd in closed])

    def window_id(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.x_command(["xdotool", "search", "--name",
                                  f"^{re.escape(CAPTION)}$"]).stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        self.fail("the demo's window did not appear")

    def key(self, key):
        self.x_command(["xdotool", "key", "--window", self.window_id(), key])

    def root_pixel(self, x, y):
        return self.x_command(["import", "-window", "root", "-crop", f"1x1+{x}+{y}",
                               "-depth", "8", "rgb:-"], text=False).stdout

    def wait_for(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.1)


class NoDisplay(XDesktop):
    """Without a display a person can see: one message and status 1, and
    nothing written to the terminal (the tests of test_demo choose SDL's dummy
    driver, which is still obeyed)."""

    def test_no_visible_display_is_a_failure_to_open_one(self):
        session = tempfile.mkdtemp()
        os.chmod(session, 0o700)
        nowhere = {"XDG_RUNTIME_DIR": None, "WAYLAND_DISPLAY": None}
        cases = [
            ("no DISPLAY, no TERM", dict(DISPLAY=None, TERM=None, **nowhere), None),
            ("no DISPLAY, TERM set", dict(DISPLAY=None, TERM="xterm", **nowhere), None),
            ("no DISPLAY, a session folder without a compositor",
             dict(DISPLAY=None, TERM="xterm", XDG_RUNTIME_DIR=session, WAYLAND_DISPLAY=None),
             None),
            ("an unreachable DISPLAY", dict(DISPLAY=free_display_number(), TERM="xterm",
                                            **nowhere), None),
            ("four descriptors", dict(DISPLAY=self.x.display, TERM="xterm", **nowhere), 4),
        ]
        try:
            for name, settings, descriptors in cases:
                with self.subTest(name):
                    def limit(descriptors=descriptors):
                        if descriptors:
                            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
                    process = subprocess.Popen(
                        [DEMO], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, preexec_fn=limit,
                        env=demo_env(SDL_VIDEODRIVER=None, **settings))
                    self.assertEqual(outcome(process, 20), (1, b"", NO_DISPLAY))
        finally:
            os.rmdir(session)


class ClosedStreams(XDesktop):
    """Started with standard streams closed, the demo still hears Esc and
    SIGTERM: nothing it opens takes their numbers."""

    def test_keys_and_signals_still_end_the_show(self):
        for closed, ending in (((2,), "Escape"), ((2,), "SIGTERM"), ((0, 1), "Escape"),
                               ((0, 1, 2), "SIGTERM")):
            with self.subTest(closed=closed, ending=ending):
                # A server of its own for each case: the X server can keep an
                # Esc sent to one run as held, and SDL 2 hands a key held at
                # focus to the next run as pressed.
                type(self).x.stop()
                type(self).x = XServer(self.SIZE)
                type(self).x.start()
                # No audio device, so that a message is written at once.
                process = self.launch(["-v0"], closed, SDL_AUDIODRIVER="no-such-driver")
                try:
                    self.window_id()
                    time.sleep(0.5)
                    if ending == "SIGTERM":
                        process.send_signal(signal.SIGTERM)
                    else:
                        self.key(ending)
                    status, out, _ = outcome(process, 10)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(status, 0)
                self.assertEqual(out, b"")


def examine(shot, show, scale, left, top):
    """Checks a root screenshot for the show enlarged `scale` times at (left,
    top) on colour 0; returns (problem, None) or (None, the show's indices)."""
    width, height = show
    screen_w, screen_h = BIG_SCREEN
    row_bytes = 3 * screen_w
    if len(shot) != row_bytes * screen_h:
        return "the screenshot has the wrong size", None
    below = (top + scale * height) * row_bytes
    if shot[:top * row_bytes] != COLOUR_0 * (top * screen_w) or \
            shot[below:] != COLOUR_0 * ((len(shot) - below) // 3):
        return "the margins above and below are not colour 0", None
    box = 3 * scale * width
    right_margin = screen_w - left - scale * width
    indices = bytearray()
    for y in range(height):
        start = (top + scale * y) * row_bytes
        row = shot[start:start + row_bytes]
        if row[:3 * left] != COLOUR_0 * left or row[3 * left + box:] != COLOUR_0 * right_margin:
            return f"the side margins of row {y} are not colour 0", None
        for copy in range(1, scale):
            if shot[start + copy * row_bytes:start + (copy + 1) * row_bytes] != row:
                return f"row {y} is not repeated {scale} times", None
        inner = row[3 * left:3 * left + box]
        pixels = [inner[3 * scale * x:3 * scale * x + 3] for x in range(width)]
        if b"".join(p * scale for p in pixels) != inner:
            return f"the pixels of row {y} are not repeated {scale} times", None
        try:
            indices.extend(INDEX_OF[p] for p in pixels)
        except KeyError:
            return f"row {y} has a colour outside the palette", None
    return None, bytes(indices)


def describe(shot):
    """A failure's clue: the colours at a corner and in the middle of a shot."""
    width, height = BIG_SCREEN
    at = lambda x, y: tuple(shot[3 * (y * width + x):3 * (y * width + x) + 3])
    return f"corner {at(0, 0)}, middle {at(width // 2, height // 2)}"


class FullScreen(XDesktop):
    """On a 3840 x 2160 desktop with a window manager, full screen shows the
    show enlarged by the largest whole number, centred on colour 0, each of its
    pixels a square of identical pixels; leaving it frees the pointer."""
    SIZE = "x".join(map(str, BIG_SCREEN))
    WINDOW_MANAGER = True

    CASES = [
        # arguments, key pressed once the window is up, show size, scale, left, top
        (["-f", "-v0"], None, (320, 200), 10, 320, 80),
        (["-f"], None, (640, 480), 4, 640, 120),
        (["-f", "-v2"], None, (1280, 720), 3, 0, 0),
        (["-v1"], "f", (640, 480), 4, 640, 120),
        (["-v1"], "alt+Return", (640, 480), 4, 640, 120),
    ]

    def screenshot(self):
        return self.x_command(["import", "-window", "root", "-depth", "8", "rgb:-"],
                              text=False, check=True).stdout

    def drawn_hashes(self, show, seconds):
        lines = subprocess.run([FRAME_HASHES, str(show[0]), str(show[1]), "0",
                                str(int(seconds * 100) + 100)],
                               capture_output=True, text=True, check=True).stdout
        return {int(line.split()[1], 16) for line in lines.splitlines()}

    def test_full_screen_fills_the_screen_by_a_whole_number(self):
        for arguments, key, show, scale, left, top in self.CASES:
            with self.subTest(arguments=arguments, key=key):
                began = time.monotonic()
                process = self.launch(arguments)
                try:
                    self.window_id()
                    if key:
                        self.key(key)
                    found = {}

                    def shows_it():
                        shot = self.screenshot()
                        found["problem"], found["indices"] = examine(shot, show, scale, left,
                                                                     top)
                        found["seen"] = describe(shot)
                        return found["indices"] is not None
                    try:
                        self.wait_for(shows_it, "the enlarged show")
                    except AssertionError:
                        self.fail(f"{found['problem']} ({found['seen']})")
                    seconds = time.monotonic() - began
                finally:
                    process.send_signal(signal.SIGTERM)
                    status, out, err = outcome(process, 10)
                self.assertEqual((status, out, err), (0, b"", b""))
                # The opening's frames depend on the time alone; after it, on
                # how many frames came before, which no reference can know.
                if seconds < OPENING_SECONDS:
                    self.assertIn(frame_hash(found["indices"]), self.drawn_hashes(show, seconds),
                                  "the enlarged picture is not a frame the show draws")

    def test_the_pointer_leaves_the_window_after_full_screen(self):
        process = self.launch(["-v0"])
        try:
            self.window_id()
            # The window sits in the middle of the desktop; full screen paints
            # the corner in colour 0.
            corner = lambda: self.root_pixel(0, 0) == COLOUR_0
            self.key("f")
            self.wait_for(corner, "full screen")
            self.key("f")
            self.wait_for(lambda: not corner(), "the window again")
            # The demo lets the pointer go once it has handled the key.
            def pointer_moves_out():
                self.x_command(["xdotool", "mousemove", "1", "1"], check=True)
                where = self.x_command(["xdotool", "getmouselocation"]).stdout.split()
                return where[:2] == ["x:1", "y:1"]
            self.wait_for(pointer_moves_out, "the pointer to leave the window")
        finally:
            process.send_signal(signal.SIGTERM)
            status, out, err = outcome(process, 10)
        self.assertEqual((status, out, err), (0, b"", b""))


if __name__ == "__main__":
    unittest.main()
