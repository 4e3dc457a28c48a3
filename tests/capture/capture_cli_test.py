#!/usr/bin/env python3
"""The capture program as a user meets it: its command line, its refusals and
failures (each with a clear message, leaving nothing behind and nothing that
was there before changed), repeatable output on any number of cores, its
progress on a terminal and in a log, and the video through ffmpeg, checked
with ffprobe, where ffmpeg is installed.

The program to test is named by the environment variable CAPTURE_PROGRAM.
"""

import errno
import fcntl
import glob
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import wave

PROGRAM = os.environ.get("CAPTURE_PROGRAM", "8k624-capture")
PREFIX = "8k624-capture: "
FAILED, REFUSED = 1, 2
HAS_FFMPEG = bool(shutil.which("ffmpeg") and shutil.which("ffprobe"))
NOBODY = 65534
# A slow machine would owe a plain progress line every 3 s of a run: every
# run here shows none, but where a test asks for them.
os.environ.setdefault("CAPTURE_PROGRESS_SECONDS", "1000000")


def run(args, cwd, env=None, file_size_limit=None, user=None, stdout=subprocess.PIPE,
        program=PROGRAM):
    """Runs the capture in `cwd`; returns (status, stdout, stderr)."""
    def before():
        if file_size_limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if user:
            os.setgid(user)
            os.setuid(user)

    done = subprocess.run([program, *args], cwd=cwd, env=env, stdout=stdout,
                          stderr=subprocess.PIPE, text=True, timeout=600, preexec_fn=before)
    return done.returncode, done.stdout, done.stderr


def folder_others_can_enter():
    """A temporary folder that every folder above lets any user pass; None if none."""
    def open_to_all(folder):
        while True:
            if not os.stat(folder).st_mode & 0o001:
                return False
            if folder == "/":
                return True
            folder = os.path.dirname(folder)

    for folder in (tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm"):
        if os.path.isdir(folder) and open_to_all(os.path.realpath(folder)):
            return folder
    return None


class Held:
    """A run that stops at a place the test chose (a number of frames stepped,
    or "moves": once its first file is in place) and waits there until the
    test lets it go: the test never races the run's own pace."""

    def __init__(self, args, cwd, at, env=None, stderr=subprocess.PIPE, **options):
        ours, theirs = socket.socketpair()
        ours.settimeout(300)  # a run that never gets there fails the test, late
        env = dict(env or os.environ, CAPTURE_HOLD=f"{at}:{theirs.fileno()}")
        self.process = subprocess.Popen([PROGRAM, *args], cwd=cwd, env=env,
                                        stdout=subprocess.DEVNULL, stderr=stderr, text=True,
                                        pass_fds=(theirs.fileno(),), **options)
        theirs.close()
        self.socket = ours

    def wait(self):
        """Returns once the run is held."""
        if self.socket.recv(1) != b"h":
            raise AssertionError("the run ended before it was held")
        return self

    def release(self):
        self.socket.sendall(b"g")

    def finish(self):
        """Lets the run go if it is held; (status, stderr) once it has ended."""
        self.socket.close()
        _, err = self.process.communicate(timeout=300)
        return self.process.returncode, err


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def write_text(path, text):
    with open(path, "w") as file:
        file.write(text)


def listing(folder):
    """Every file and folder below `folder`, hidden ones included."""
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, name), folder) for name in dirs + files]
    return sorted(found)


def contents(folder):
    """Every file below `folder` with its bytes (links as where they point)."""
    found = {}
    for name in listing(folder):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            found[name] = "-> " + os.readlink(path)
        elif os.path.isfile(path):
            found[name] = read_bytes(path)
    return found


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    return struct.unpack(">II", header[16:24])


STAGED_FRAME = ".8k624-capture-*/new/frame_*"


def wait_for_stage(folder, process, pattern=".8k624-capture-*"):
    """Waits until the run has made a stage folder below `folder`."""
    deadline = time.monotonic() + 300  # a bound for a fault, never reached by a working run
    while process.poll() is None and time.monotonic() < deadline:
        if glob.glob(os.path.join(folder, "**", pattern), recursive=True):
            return True
        time.sleep(0.002)
    return False


def processes_naming(text):
    """The ids of running processes whose command line mentions `text`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                if text.encode() in file.read():
                    found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


def probe(path):
    """ffprobe's streams of a file: one dict per stream."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=codec_type,codec_name,pix_fmt,width,height,nb_read_packets,sample_rate,"
         "channels,color_space,color_range",
         "-of", "compact=p=0", path], capture_output=True, text=True, check=True).stdout
    return [dict(field.split("=", 1) for field in line.split("|"))
            for line in out.splitlines() if line]


def decoded_rgb(*source):
    """The frames of a video or of a numbered PNG series as raw RGB bytes."""
    return subprocess.run(["ffmpeg", "-v", "error", *source, "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], capture_output=True, check=True).stdout


class CaptureCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="capture-cli-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def held(self, *args, **options):
        """A Held run, ended when the test ends, whatever its outcome."""
        held = Held(*args, **options)
        self.addCleanup(held.process.wait)
        self.addCleanup(held.process.kill)  # a no-op once it has ended
        self.addCleanup(held.socket.close)
        return held

    def assert_one_message(self, stderr, *parts):
        self.assertTrue(stderr.startswith(PREFIX), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        for part in parts:
            self.assertIn(part, stderr)

    def assert_done(self, status, stderr, *parts):
        """A successful run prints its one-line summary and nothing else."""
        self.assertEqual(status, 0, stderr)
        self.assertTrue(stderr.startswith(PREFIX + "Wrote "), stderr)
        self.assert_one_message(stderr, *parts)


class CommandLine(CaptureCase):
    def test_help_prints_usage_on_standard_output(self):
        for flag in ("-h", "-?", "--help"):
            with self.subTest(flag=flag):
                status, out, err = run([flag, "--bogus"], self.dir)
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith("Usage: 8k624-capture"), out)
                for option in ("--fps", "--from", "--to", "--frames", "--wav", "--still",
                               "--png", "--video", "--scale", "--quality", "--lossless",
                               "--no-sound", "--jobs", "--force", "-v0", "-s<rate>"):
                    self.assertIn(option, out)
                self.assertEqual(err, "")
        self.assertEqual(listing(self.dir), [])

    def test_help_that_cannot_be_written_is_a_failure(self):
        with open("/dev/full", "w") as full:
            status, _, err = run(["-h"], self.dir, stdout=full)
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "Can't write the help", "No space left on device")
        done = subprocess.run(f"exec 1>&-; exec '{PROGRAM}' -h", shell=True, cwd=self.dir,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, FAILED)
        self.assert_one_message(done.stderr, "Can't write the help")

    def test_first_bad_argument_is_named_and_nothing_is_written(self):
        cases = [
            (["frames"], "Invalid argument 'frames'"),
            ([""], "Invalid argument ''"),
            (["-x", "-h"], "Invalid option '-x'"),
            (["--fsp", "10"], "Invalid option '--fsp'"),
            (["-f"], "Invalid option '-f'"),
            (["-v3"], "Invalid video option '-v3'"),
            (["-s"], "Invalid audio frequency setting '-s'"),
            (["-s99", "--wav", "a.wav"], "'-s99'"),
            (["--fps", "0", "--wav", "a.wav"], "'0'"),
            (["--fps", "1001", "--wav", "a.wav"], "'1001'"),
            (["--fps", "12x", "--wav", "a.wav"], "'12x'"),
            (["--from", "-1", "--wav", "a.wav"], "'-1'"),
            (["--to", "92.17", "--wav", "a.wav"], "'92.17'"),
            (["--to", "1e3", "--wav", "a.wav"], "'1e3'"),
            (["--still", "0.0000001", "--png", "a.png"], "'0.0000001'"),
            (["--scale", "0", "--frames", "f"], "Invalid scale '0'"),
            (["--scale", "9", "--frames", "f"], "Invalid scale '9'"),
            (["--scale", "Auto", "--frames", "f"], "Invalid scale 'Auto'"),
            (["--quality", "best", "--video", "a.mkv"], "Invalid quality 'best'"),
            (["--jobs", "0", "--frames", "f"], "Invalid number of jobs '0'"),
            (["--wav"], "'--wav' needs a value"),
            (["--wav", ""], "'--wav' needs a non-empty value"),
            (["--wav", "a.wav", "--fps"], "'--fps' needs a value"),
            (["--wav", "a.wav", "--wav", "b.wav"], "'--wav' is given twice"),
            (["--wav", "a.wav", "--force", "--force"], "'--force' is given twice"),
            (["--fps", "10", "--fps", "10", "--wav", "a.wav"], "'--fps' is given twice"),
            (["--video", "a.mkv", "--quality", "444", "--lossless"],
             "'--quality' and '--lossless' both set the quality"),
            (["--video", "a.mkv", "--lossless", "--quality", "small"],
             "'--lossless' and '--quality' both set the quality"),
            ([], "Nothing to capture"),
            (["--still", "3"], "--still and --png go together"),
            (["--png", "a.png"], "--still and --png go together"),
            (["--from", "5", "--to", "5", "--wav", "a.wav"], "range is empty"),
            (["--fps", "10", "--from", "0.01", "--to", "0.02", "--frames", "f"], "No frame"),
            (["--wav", "a.wav", "--no-sound"], "--no-sound is for --video"),
            (["--wav", "a.wav", "--lossless"], "--quality and --lossless are for --video"),
            (["--wav", "a.wav", "--scale", "2"], "--scale is for"),
            (["--video", "a.y4m", "--lossless"], "No lossless video is known for 'a.y4m'"),
            (["--video", "a.mpg", "--quality", "lossless"], "No lossless video"),
            (["--wav", "a.out", "--video", "a.out"], "'a.out' is named for two outputs"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                status, out, err = run(args, self.dir)
                self.assertEqual(status, REFUSED)
                self.assertEqual(out, "")
                self.assert_one_message(err, part)
                self.assertEqual(listing(self.dir), [])

    def test_demo_options_keep_the_demos_reading(self):
        # Only the letter after -v counts, the rate's trailing text is ignored
        # and the last of each wins, as in the demo.
        cases = [
            (["-v0x"], (320, 200), 44100),
            (["-v2", "-v0"], (320, 200), 44100),
            (["-v0", "-s22050Hz"], (320, 200), 22050),
            (["-v0", "-s8000", "-s 11025"], (320, 200), 11025),
        ]
        for args, size, rate in cases:
            with self.subTest(args=args):
                status, _, err = run(args + ["--to", "0.1", "--wav", "a.wav", "--still", "0",
                                             "--png", "s.png", "--force"], self.dir)
                self.assert_done(status, err)
                self.assertEqual(png_size(self.path("s.png")), size)
                with wave.open(self.path("a.wav")) as sound:
                    self.assertEqual(sound.getframerate(), rate)

    def test_rate_outside_the_usual_range_warns_and_is_used(self):
        status, _, err = run(["-s7999", "--to", "0.5", "--wav", "a.wav"], self.dir)
        self.assertEqual(status, 0)
        warning, summary = err.splitlines()
        self.assertEqual(warning, PREFIX + "Unsupported audio frequency 7999 Hz, "
                                           "must be 8000 < x < 96000.")
        self.assertTrue(summary.startswith(PREFIX + "Wrote 'a.wav' in "), summary)
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual(sound.getframerate(), 7999)
            self.assertEqual(sound.getnframes(), 3999)


class Outputs(CaptureCase):
    SMALL_RUN = ["-v0", "--fps", "10", "--from", "16", "--to", "16.5"]

    def test_same_files_whatever_the_number_of_workers(self):
        def capture(folder, jobs):
            os.mkdir(self.path(folder))
            status, _, err = run(self.SMALL_RUN + ["--jobs", jobs, "--scale", "2",
                                                   "--frames", "frames", "--wav", "a.wav",
                                                   "--still", "16.25", "--png", "s.png"],
                                 self.path(folder))
            self.assert_done(status, err, "5 frames of 640x400 in 'frames'", "'s.png'",
                             "'a.wav'")
            return contents(self.path(folder))

        one, four, again = capture("one", "1"), capture("four", "4"), capture("again", "4")
        self.assertEqual(sorted(one), ["a.wav"] +
                         [f"frames/frame_{k:06d}.png" for k in range(160, 165)] + ["s.png"])
        self.assertEqual(one, four)
        self.assertEqual(four, again)
        self.assertEqual(one["s.png"], one["frames/frame_000162.png"])

    def test_summary_counts_the_frames(self):
        for to, count in (("16.1", "1 frame of"), ("16.2", "2 frames of")):
            with self.subTest(to=to):
                status, _, err = run(["-v0", "--fps", "10", "--from", "16", "--to", to,
                                      "--frames", "f" + to, "--force"], self.dir)
                self.assert_done(status, err, f"Wrote {count} 320x200 in 'f{to}'")

    def test_scale_enlarges_every_picture(self):
        cases = [
            (["-v0", "--scale", "3"], (960, 600)),
            (["-v0", "--scale", "auto"], (1920, 1200)),
            (["-v1", "--scale", "auto"], (2560, 1920)),
            (["-v2", "--scale", "auto"], (2560, 1440)),
        ]
        for args, size in cases:
            with self.subTest(args=args):
                status, _, err = run(args + ["--fps", "5", "--to", "0.2", "--frames", "f",
                                             "--still", "0.1", "--png", "s.png", "--force"],
                                     self.dir)
                self.assert_done(status, err)
                self.assertEqual(png_size(self.path("s.png")), size)
                self.assertEqual(png_size(self.path("f/frame_000000.png")), size)

    def test_wav_is_16_bit_mono_at_the_output_rate(self):
        status, _, err = run(["-s22050", "--from", "0.1", "--to", "0.35", "--wav", "a.wav"],
                             self.dir)
        self.assert_done(status, err, "'a.wav'")
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual((sound.getnchannels(), sound.getsampwidth()), (1, 2))
            self.assertEqual(sound.getframerate(), 22050)
            self.assertEqual(sound.getnframes(), 7717 - 2205)

    def test_wav_past_the_plain_size_is_rf64_with_the_same_samples(self):
        # The limit is lowered from 4 GiB for the test: 441 samples make 926 bytes.
        cases = [("926", b"RIFF", "'a.wav' in"), ("925", b"RF64", "'a.wav' (RF64, being past 4 GiB)")]
        payloads = []
        for limit, magic, summary in cases:
            with self.subTest(limit=limit):
                status, _, err = run(["--to", "0.01", "--wav", "a.wav", "--force"], self.dir,
                                     env=dict(os.environ, CAPTURE_WAV_LIMIT=limit))
                self.assert_done(status, err, summary)
                data = read_bytes(self.path("a.wav"))
                self.assertEqual(data[:4], magic)
                payloads.append(data[data.index(b"data") + 8:])
                self.assertEqual(len(payloads[-1]), 882)
        self.assertEqual(payloads[0], payloads[1])

    def test_existing_file_is_refused_before_rendering_and_kept(self):
        cases = [
            ("a.wav", ["--wav", "a.wav"]),
            ("s.png", ["--still", "1", "--png", "s.png"]),
            ("v.mkv", ["--video", "v.mkv"]),
            ("frames/frame_000162.png", ["--frames", "frames"]),
        ]
        for existing, args in cases:
            with self.subTest(existing=existing):
                os.makedirs(os.path.dirname(self.path(existing)), exist_ok=True)
                write_text(self.path(existing), "old")
                before = listing(self.dir)
                status, _, err = run(self.SMALL_RUN + args, self.dir)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, existing, "--force")
                self.assertEqual(listing(self.dir), before)
                self.assertEqual(read_bytes(self.path(existing)), b"old")

    def test_force_overwrites(self):
        write_text(self.path("a.wav"), "old")
        status, _, err = run(self.SMALL_RUN + ["--wav", "a.wav", "--force"], self.dir)
        self.assert_done(status, err, "'a.wav'")
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual(sound.getnframes(), 22050)
        self.assertEqual(listing(self.dir), ["a.wav"])

    def test_same_file_in_two_spellings_is_refused_before_rendering(self):
        os.mkdir(self.path("d"))
        write_text(self.path("real.wav"), "old")
        os.symlink("real.wav", self.path("link.wav"))
        cases = [
            (["--wav", "a.wav", "--still", "1", "--png", "./a.wav"], "'./a.wav' and 'a.wav'"),
            (["--wav", "d/../a.wav", "--video", "a.wav"], "'d/../a.wav' and 'a.wav'"),
            (["--frames", "d", "--wav", "d"], "'d' is named for two outputs"),
            (["--frames", "d/", "--wav", "./d"], "'./d' and 'd'"),
            (["--frames", "d", "--still", "16.2", "--png", "d/frame_000161.png"],
             "'d/frame_000161.png' is named for two outputs"),
            (["--frames", "new", "--still", "16.2", "--png", "new/frame_000161.png"],
             "'new/frame_000161.png' is named for two outputs"),
            (["--wav", "link.wav", "--still", "1", "--png", "real.wav", "--force"],
             "'real.wav' and 'link.wav'"),
        ]
        before = listing(self.dir), contents(self.dir)
        for args, part in cases:
            with self.subTest(args=args):
                status, _, err = run(self.SMALL_RUN + args, self.dir)
                self.assertEqual(status, REFUSED)
                self.assert_one_message(err, part)
                self.assertEqual((listing(self.dir), contents(self.dir)), before)

    def test_link_is_written_through_and_other_files_are_refused(self):
        os.mkdir(self.path("store"))
        write_text(self.path("store/real.wav"), "old")
        os.symlink("store/real.wav", self.path("link.wav"))
        status, _, err = run(self.SMALL_RUN + ["--wav", "link.wav", "--force"], self.dir)
        self.assert_done(status, err, "'link.wav'")
        self.assertEqual(os.readlink(self.path("link.wav")), "store/real.wav")
        with wave.open(self.path("store/real.wav")) as sound:
            self.assertEqual(sound.getnframes(), 22050)

        os.symlink("missing.wav", self.path("broken.wav"))
        os.mkfifo(self.path("fifo.wav"))
        cases = [
            ["--wav", "/dev/stdout"],
            ["--wav", "/dev/null"],
            ["--wav", "broken.wav"],
            ["--wav", "fifo.wav"],
            ["--still", "1", "--png", "store"],
        ]
        before = contents(self.dir)
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(self.SMALL_RUN + args + ["--force"], self.dir)
                self.assertEqual(status, FAILED)
                self.assertEqual(out, "")
                self.assert_one_message(err, f"'{args[-1]}' is not a regular file")
                self.assertEqual(contents(self.dir), before)
        self.assertTrue(os.path.islink("/dev/stdout"))

    def test_unwritable_folder_is_named_and_nothing_is_left(self):
        write_text(self.path("plain"), "not a folder")
        cases = [
            (["--wav", "missing/a.wav"], "'missing'"),
            (["--still", "1", "--png", "plain/s.png"], "'plain'"),
            (["--frames", "missing/frames"], "'missing/frames'"),
            (["--frames", "plain"], "'plain' is not a folder"),
            (["--wav", "/proc/a.wav"], "'/proc'"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                status, _, err = run(self.SMALL_RUN + args, self.dir)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, part)
                self.assertEqual(listing(self.dir), ["plain"])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the capture as another user")
    def test_file_that_cannot_be_replaced_is_refused_before_rendering(self):
        # The other user runs a copy of the program from a folder it can reach,
        # whatever folder this clone and its build are in.
        public = folder_others_can_enter()
        if not public:
            self.skipTest("no folder that another user can enter")
        place = tempfile.mkdtemp(prefix="capture-cli-", dir=public)
        self.addCleanup(shutil.rmtree, place)
        os.chmod(place, 0o755)
        program = shutil.copy(PROGRAM, os.path.join(place, "8k624-capture"))
        os.chmod(program, 0o755)
        work = os.path.join(place, "work")
        os.mkdir(work, 0o755)
        for name, mode in (("sticky", 0o1777), ("locked", 0o755)):
            os.mkdir(os.path.join(work, name))
            os.chmod(os.path.join(work, name), mode)
            write_text(os.path.join(work, f"{name}/v.wav"), "root's")
        cases = [
            ("sticky/v.wav", "it belongs to another user in a sticky folder"),
            ("locked/v.wav", "Permission denied"),
        ]
        before = contents(work)
        for target, part in cases:
            with self.subTest(target=target):
                status, _, err = run(self.SMALL_RUN + ["--wav", target, "--force"], work,
                                     user=NOBODY, program=program)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, f"Can't replace '{target}'", part)
                self.assertEqual(contents(work), before)

    def test_failed_write_removes_the_partial_files(self):
        # The file size limit makes writes fail part way, as a full disk would.
        cases = [
            (["--wav", "a.wav"], "Can't write 'a.wav': File too large.\n"),
            (["--frames", "frames"], "frame_000160.png"),
            (["--still", "16.2", "--png", "s.png", "--wav", "a.wav"], "'s.png'"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                status, _, err = run(self.SMALL_RUN + args, self.dir, file_size_limit=100)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, "Can't write", part)
                self.assertNotIn("..", err)
                self.assertEqual(listing(self.dir), [])


class EarlierFiles(CaptureCase):
    """A run over the files of an earlier one replaces them only when it is
    complete: a failure or an interrupt leaves them exactly as they were."""
    RUN = ["-v1", "--fps", "30", "--from", "1", "--to", "4", "--jobs", "1",
           "--frames", "frames", "--wav", "a.wav", "--force"]

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("frames"))
        for k in range(20, 200, 10):
            write_text(self.path(f"frames/frame_{k:06d}.png"), f"old frame {k}")
        write_text(self.path("frames/notes.txt"), "mine")
        write_text(self.path("a.wav"), "old sound")
        self.before = contents(self.dir)

    def test_failed_or_interrupted_run_leaves_the_earlier_files(self):
        status, _, err = run(self.RUN, self.dir, file_size_limit=20000)
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "Can't write")
        self.assertEqual(contents(self.dir), self.before)

        held = self.held(self.RUN, self.dir, 60).wait()
        self.assertTrue(wait_for_stage(self.path("frames"), held.process, STAGED_FRAME))
        held.process.send_signal(signal.SIGINT)
        status, err = held.finish()
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "Interrupted by SIGINT")
        self.assertEqual(contents(self.dir), self.before)

    def test_complete_run_replaces_them_and_keeps_the_rest(self):
        status, _, err = run(self.RUN, self.dir)
        self.assert_done(status, err, "90 frames of 640x480 in 'frames'")
        after = contents(self.dir)
        self.assertEqual(after["frames/notes.txt"], b"mine")
        self.assertEqual(after["frames/frame_000020.png"], b"old frame 20")
        for k in range(30, 120):
            self.assertTrue(after[f"frames/frame_{k:06d}.png"].startswith(b"\x89PNG"))
        self.assertEqual(after["frames/frame_000120.png"], b"old frame 120")
        self.assertEqual(len(after), len(self.before) + 90 - 9)

    def test_finished_files_are_kept_when_the_last_move_fails(self):
        # Something takes the wav's place while the run is stopped mid-way.
        os.remove(self.path("a.wav"))
        held = self.held(self.RUN, self.dir, 60).wait()
        os.mkdir(self.path("a.wav"))
        status, err = held.finish()
        self.assertEqual(status, FAILED)
        first, *rest = err.splitlines()
        self.assertEqual(first, PREFIX + "'a.wav' appeared while rendering; it was kept.")
        kept = sorted(re.findall(r"^8k624-capture: The finished files are kept in '(.*)/new'\.$",
                                 err, re.MULTILINE))
        self.assertEqual(len(kept), len(rest), err)
        self.assertEqual([os.path.dirname(stage) for stage in kept],
                         [os.path.realpath(self.dir), os.path.realpath(self.path("frames"))])
        self.assertEqual(listing(os.path.join(kept[0], "new")), ["a.wav"])
        self.assertEqual(listing(os.path.join(kept[1], "new")),
                         [f"frame_{k:06d}.png" for k in range(30, 120)])
        with wave.open(os.path.join(kept[0], "new", "a.wav")) as sound:
            self.assertEqual(sound.getnframes(), 3 * 44100)
        earlier = {name: data for name, data in contents(self.dir).items()
                   if ".8k624-capture-" not in name}
        self.assertEqual(earlier, {name: data for name, data in self.before.items()
                                   if name != "a.wav"})


@unittest.skipUnless(HAS_FFMPEG, "needs ffmpeg")
class Signals(CaptureCase):
    def test_every_ending_signal_cleans_up_as_an_interrupt(self):
        os.mkdir(self.path("run"))
        write_text(self.path("run/v.mkv"), "old video")
        for name in ("HUP", "INT", "QUIT", "USR1", "USR2", "ALRM", "TERM", "PIPE"):
            with self.subTest(signal=name):
                held = self.held(["-v1", "--fps", "30", "--to", "20", "--video", "v.mkv",
                             "--frames", "f", "--force"], self.path("run"), 10).wait()
                held.process.send_signal(getattr(signal, "SIG" + name))
                status, err = held.finish()
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, f"Interrupted by SIG{name}.")
                self.assertEqual(contents(self.path("run")), {"v.mkv": b"old video"})
                self.assertEqual(processes_naming(self.path("run")), [])


@unittest.skipUnless(HAS_FFMPEG, "needs ffmpeg")
class Video(CaptureCase):
    def test_video_holds_the_frames_and_the_sound_of_the_range(self):
        status, _, err = run(["-v0", "--fps", "10", "--from", "30", "--to", "32.5",
                              "--video", "show.mkv"], self.dir)
        self.assert_done(status, err, "'show.mkv' (320x200 h264 (yuv420p) with vorbis sound)")
        self.assertEqual(listing(self.dir), ["show.mkv"])
        picture, sound = probe(self.path("show.mkv"))
        self.assertEqual((picture["codec_type"], picture["width"], picture["height"],
                          picture["nb_read_packets"]), ("video", "320", "200", "25"))
        self.assertEqual((sound["codec_type"], sound["sample_rate"], sound["channels"]),
                         ("audio", "44100", "1"))

    def test_quality_chooses_chroma_and_tags_the_colours(self):
        cases = [
            ([], "v.mp4", "yuv420p", "bt709", "tv"),
            (["--quality", "444"], "v.mp4", "yuv444p", "bt709", "tv"),
            (["--lossless"], "v.mkv", "bgr0", "gbr", "pc"),
            (["--lossless"], "v.mp4", "gbrp", "gbr", "pc"),
        ]
        for args, name, pixel_format, matrix, colour_range in cases:
            with self.subTest(args=args, name=name):
                status, _, err = run(["-v0", "--fps", "5", "--to", "1", "--video", name,
                                      "--force"] + args, self.dir)
                self.assert_done(status, err, f"({pixel_format})")
                picture = probe(self.path(name))[0]
                self.assertEqual((picture["pix_fmt"], picture["color_space"],
                                  picture["color_range"]), (pixel_format, matrix, colour_range))

    def test_lossless_video_decodes_to_the_frames(self):
        for name in ("v.mkv", "v.mp4", "v.gif", "v.png"):
            with self.subTest(name=name):
                frames = self.path("f-" + name)
                status, _, err = run(["-v0", "--fps", "10", "--from", "30", "--to", "30.5",
                                      "--scale", "2", "--lossless", "--video", name,
                                      "--frames", frames], self.dir)
                self.assert_done(status, err, "lossless")
                self.assertEqual(decoded_rgb("-i", self.path(name)),
                                 decoded_rgb("-start_number", "300", "-i",
                                             os.path.join(frames, "frame_%06d.png")))

    def test_video_without_sound_where_asked_or_where_the_format_has_none(self):
        cases = [
            (["--video", "v.gif"], "gif"),
            (["--video", "v.png"], "apng"),
            (["--video", "v.y4m"], "rawvideo"),
            (["--video", "v.mkv", "--no-sound"], "h264"),
        ]
        for args, codec in cases:
            with self.subTest(args=args):
                status, _, err = run(["-v0", "--fps", "5", "--to", "1", "--force"] + args,
                                     self.dir)
                self.assert_done(status, err, "no sound")
                streams = probe(self.path(args[1]))
                self.assertEqual([(s["codec_type"], s["codec_name"]) for s in streams],
                                 [("video", codec)])
                self.assertEqual(streams[0]["nb_read_packets"], "5")

    def test_result_other_than_asked_is_refused_before_rendering(self):
        cases = [
            (["--fps", "1000", "--video", "v.mpg"], r"'v\.mpg' would hold \d+ frames where 4"),
            (["-s100", "--video", "v.mp4"], r"'v\.mp4' would hold the sound at 7350 Hz, not at 100"),
            (["--video", "v.mp3"], r"'v\.mp3' would hold \d+ frames where 4"),
            (["--fps", "60", "--video", "v.gif"],
             r"'v\.gif' would show frame \d at [\d.]+ s, not at [\d.]+ s: .* 60 frames per second"),
            (["--video", "v.wav"], r"ffmpeg failed"),
            (["--fps", "10", "--video", "v.mpg"], r"ffmpeg: \[mpeg1video @ 0x"),  # its own words
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                status, _, err = run(["-v0", "--to", "1"] + args, self.dir)
                self.assertEqual(status, FAILED)
                self.assertRegex(err, pattern)
                self.assertTrue(all(line.startswith(PREFIX) for line in err.splitlines()), err)
                self.assertEqual(listing(self.dir), [])

    def test_ffmpeg_failure_is_reported_and_nothing_is_left(self):
        cases = [
            ("show.unknown", None),  # no format for that extension
            ("show.mkv", 3000),      # the file outgrows the size limit
        ]
        for name, file_size_limit in cases:
            with self.subTest(name=name):
                status, _, err = run(["-v0", "--fps", "10", "--to", "1", "--video", name],
                                     self.dir, file_size_limit=file_size_limit)
                self.assertEqual(status, FAILED)
                self.assertIn(PREFIX + "ffmpeg", err)
                self.assertEqual(listing(self.dir), [])


def gone(pid):
    """True once process `pid` has ended (an unreaped one counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class FakeTools(CaptureCase):
    """ffmpeg and ffprobe replaced on PATH by scripts that misbehave."""

    def tools(self, ffmpeg=None, ffprobe=None):
        """A PATH with these scripts, and the real tools where none is given."""
        folder = self.path("bin")
        os.makedirs(folder, exist_ok=True)
        for name, script in (("ffmpeg", ffmpeg), ("ffprobe", ffprobe)):
            if script is None:
                os.symlink(shutil.which(name), os.path.join(folder, name))
            else:
                write_text(os.path.join(folder, name), "#!/bin/sh\n" + script)
                os.chmod(os.path.join(folder, name), 0o755)
        os.mkdir(self.path("run"))
        return dict(os.environ, PATH=folder + ":" + os.environ["PATH"])

    @unittest.skipUnless(HAS_FFMPEG, "needs ffprobe")
    def test_ffmpeg_that_ends_without_reading_is_named(self):
        env = self.tools(ffmpeg="exit 0\n")
        status, _, err = run(["-v0", "--to", "1", "--video", "v.mkv"], self.path("run"), env=env)
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "ffmpeg stopped reading its input.")
        self.assertEqual(listing(self.path("run")), [])

    @unittest.skipUnless(HAS_FFMPEG, "needs ffmpeg")
    def test_ffprobe_speaks_behind_the_prefix_of_the_users_file(self):
        env = self.tools(ffprobe='for last; do :; done\n'
                                 'echo "$last: Invalid data found when processing input" >&2\n'
                                 'exit 1\n')
        status, _, err = run(["-v0", "--to", "1", "--video", "v.mkv"], self.path("run"), env=env)
        self.assertEqual(status, FAILED)
        self.assertIn(PREFIX + "ffprobe: v.mkv: Invalid data found when processing input\n", err)
        self.assertIn(PREFIX + "ffprobe failed with exit status 1.\n", err)
        self.assertTrue(all(line.startswith(PREFIX) for line in err.splitlines()), err)
        self.assertNotIn(".8k624-capture-", err)
        self.assertEqual(listing(self.path("run")), [])

    @unittest.skipUnless(HAS_FFMPEG, "needs ffmpeg")
    def test_interrupt_ends_everything_ffmpeg_started(self):
        started = self.path("started")
        env = self.tools(ffmpeg=f'sleep 300 & echo $! >> "{started}"\n'
                                f'exec "{shutil.which("ffmpeg")}" "$@"\n')
        held = self.held(["-v0", "--fps", "10", "--to", "5", "--video", "v.mkv"], self.path("run"),
                    10, env=env).wait()
        held.process.send_signal(signal.SIGINT)
        status, err = held.finish()
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "Interrupted by SIGINT.")
        with open(started) as file:
            children = [int(line) for line in file]
        self.assertEqual(len(children), 2)  # the trial's ffmpeg and the real one
        # SIGKILL sent to the group takes effect without a delay the test could
        # control: a generous bound on a condition that must come true.
        deadline = time.monotonic() + 60
        while not all(gone(pid) for pid in children) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(all(gone(pid) for pid in children), children)


def can_make_mounts():
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                          capture_output=True).returncode == 0


CAN_MOUNT = can_make_mounts()
NEEDS_MOUNTS = "needs root and unshare for file systems of the test's own"


class Faults(CaptureCase):
    """What the files go through while a run renders: folders moved away,
    full disks, mounts, runs killed, signals during the final moves."""

    def in_private_mounts(self, script, env=None):
        """Runs a shell script (the program as $CAPTURE) in a mount namespace of
        its own, in the test's folder; (status, stderr of the capture)."""
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-uc", script],
                              cwd=self.dir, env=dict(env or os.environ, CAPTURE=PROGRAM),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=300)
        return done.returncode, done.stderr

    def test_folder_moved_while_rendering_keeps_nothing_of_the_run(self):
        cases = [
            (["--frames", "d"], False),
            (["--frames", "d"], True),  # a folder the run makes, replaced by someone else's
            (["--wav", "d/a.wav", "--still", "4", "--png", "s.png"], False),
        ]
        if HAS_FFMPEG:
            cases.append((["--video", "d/v.mkv"], False))
        for args, made_by_run in cases:
            with self.subTest(args=args, made_by_run=made_by_run):
                for folder in ("d", "d.old"):
                    shutil.rmtree(self.path(folder), ignore_errors=True)
                if not made_by_run:
                    os.mkdir(self.path("d"))
                held = self.held(["-v0", "--fps", "10", "--to", "5", "--jobs", "1"] + args,
                                 self.dir, 20).wait()
                os.rename(self.path("d"), self.path("d.old"))
                os.mkdir(self.path("d"))  # empty: a cleanup that took it for its own would go
                theirs = {} if made_by_run else {"theirs": b"someone else's"}
                for name, data in theirs.items():
                    write_text(self.path("d/" + name), data.decode())
                status, err = held.finish()
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, "The folder 'd' was moved or replaced while rendering.")
                self.assertTrue(os.path.isdir(self.path("d")))
                self.assertEqual(contents(self.path("d")), theirs)
                self.assertEqual(listing(self.path("d.old")), [])
                self.assertFalse(os.path.exists(self.path("s.png")))

    @unittest.skipUnless(HAS_FFMPEG, "needs ffmpeg")
    def test_names_of_every_legal_length(self):
        # A 255-byte name, and a path of 4095 bytes (the most a path may have).
        video = "v" * 251 + ".mkv"
        fd = os.open(self.dir, os.O_RDONLY)
        parts = []
        for _ in range(15):
            os.mkdir("f" * 255, dir_fd=fd)
            new = os.open("f" * 255, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = new
            parts.append("f" * 255)
        os.close(fd)
        long_path = "/".join(parts) + "/" + "w" * (4095 - 15 * 256 - 4) + ".wav"
        self.assertEqual(len(long_path), 4095)
        status, _, err = run(["-v0", "--fps", "5", "--to", "1", "--video", video,
                              "--wav", long_path], self.dir)
        self.assert_done(status, err, video)
        self.assertEqual(probe(self.path(video))[0]["nb_read_packets"], "5")
        self.assertTrue(os.path.isfile(self.path(video)))
        fd = os.open(os.path.join(self.dir, *parts[:8]), os.O_RDONLY)
        self.addCleanup(os.close, fd)
        rest = long_path.split("/", 8)[8]
        self.assertEqual(os.stat(rest, dir_fd=fd).st_size, 44 + 2 * 44100)

    @unittest.skipUnless(CAN_MOUNT and HAS_FFMPEG, NEEDS_MOUNTS + ", and ffmpeg")
    def test_full_disk_in_the_trial_is_named(self):
        status, err = self.in_private_mounts(
            'mkdir small && mount -t tmpfs -o size=64k small small\n'
            'head -c 61440 /dev/zero > small/fill\n'  # one page left, for the stage's owner
            'cd small && "$CAPTURE" -v0 --to 1 --video v.mkv\n')
        self.assertEqual(status, FAILED)
        self.assertTrue(err.endswith(PREFIX + "Can't write 'v.mkv': No space left on device.\n"),
                        err)
        self.assertNotIn("would hold", err)

    @unittest.skipUnless(CAN_MOUNT, NEEDS_MOUNTS)
    def test_one_folder_under_two_mounts(self):
        os.mkdir(self.path("a"))
        os.mkdir(self.path("b"))
        status, err = self.in_private_mounts(
            'mount --bind a b && exec "$CAPTURE" --to 1 --wav a/x.wav --still 1 --png b/y.png\n')
        self.assert_done(status, err)
        self.assertEqual(listing(self.path("a")), ["x.wav", "y.png"])

    @unittest.skipUnless(CAN_MOUNT, NEEDS_MOUNTS)
    def test_files_that_cannot_be_replaced_are_found_before_rendering(self):
        # On a tmpfs of the test's own, which keeps the immutable and
        # append-only flags; each is lifted again before the folder goes.
        cases = [
            ("chattr +i t/a.wav", "chattr -i t/a.wav", "Can't replace 't/a.wav': it is immutable."),
            ("chattr +a t/a.wav", "chattr -a t/a.wav",
             "Can't replace 't/a.wav': it is append-only."),
            ("chattr +a t", "chattr -a t", "Can't write into the folder 't': it is append-only."),
            ("chattr +i t", "chattr -i t", "Can't write into the folder 't': it is immutable."),
            ("touch other && mount --bind other t/a.wav", "umount t/a.wav",
             "Can't replace 't/a.wav': another file is mounted over it."),
        ]
        for fix, unfix, message in cases:
            with self.subTest(fix=fix):
                status, err = self.in_private_mounts(
                    'mkdir -p m && mount -t tmpfs m m && cd m && mkdir t && echo old > t/a.wav\n'
                    f'{fix}\n"$CAPTURE" --to 92 --wav t/a.wav --force; status=$?\n'
                    f'{unfix}\ncat t/a.wav >&2\nexit $status\n')
                self.assertEqual(status, FAILED)
                self.assertEqual(err, PREFIX + message + "\nold\n")

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_files_are_flushed_before_the_moves_and_the_folder_after(self):
        log = self.path("trace")
        os.mkdir(self.path("out"))
        done = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                               "trace=fsync,syncfs,renameat2",
                               PROGRAM, "--to", "1", "--wav", "a.wav", "--still", "1", "--png",
                               "s.png"], cwd=self.path("out"), capture_output=True, text=True,
                              # A sanitized build's leak check cannot run under a tracer.
                              env=dict(os.environ, ASAN_OPTIONS=os.environ.get(
                                  "ASAN_OPTIONS", "") + ":detect_leaks=0"))
        self.assert_done(done.returncode, done.stderr)
        with open(log) as file:
            calls = [line.split(None, 1)[1] for line in file if "= 0" in line]
        moves = [i for i, call in enumerate(calls) if call.startswith("renameat2")]
        self.assertEqual(len(moves), 2, calls)
        # The files' file system before the first move, their folder after the last.
        self.assertTrue(any(call.startswith("syncfs") for call in calls[:moves[0]]), calls)
        self.assertTrue(any(call.startswith("fsync") for call in calls[moves[-1]:]), calls)

    def test_leftovers_of_a_killed_run_are_named_and_removed_with_force(self):
        held = self.held(["--to", "5", "--wav", "a.wav", "--still", "4", "--png", "a.png"],
                         self.dir, 10).wait()
        stage, = glob.glob(self.path(".8k624-capture-*"))
        name = os.path.basename(stage)
        live = self.held(["--to", "5", "--wav", "live.wav", "--still", "4", "--png", "live.png"],
                         self.dir, 10).wait()
        live_stage, = set(glob.glob(self.path(".8k624-capture-*"))) - {stage}
        held.process.kill()
        held.finish()
        cases = [
            ([], f"'./{name}' was left by a run that was killed; give --force to remove it.", True),
            (["--force"], f"Removed './{name}', left by a run that was killed.", False),
        ]
        for args, note, stays in cases:
            with self.subTest(args=args):
                status, _, err = run(["--to", "0.1", "--wav", "b.wav"] + args, self.dir)
                self.assertEqual(status, 0, err)
                first, summary = err.splitlines()
                self.assertEqual(first, PREFIX + note)
                self.assertTrue(summary.startswith(PREFIX + "Wrote 'b.wav'"), summary)
                self.assertEqual(os.path.isdir(stage), stays)
                self.assertTrue(os.path.isdir(live_stage))
        live.release()
        status, err = live.finish()
        self.assert_done(status, err, "'live.png' and 'live.wav'")

    def test_signal_during_the_moves_ends_the_run_once_they_are_done(self):
        held = self.held(["--to", "1", "--wav", "a.wav", "--still", "1", "--png", "s.png"],
                         self.dir, "moves").wait()
        held.process.send_signal(signal.SIGTERM)
        held.release()
        status, err = held.finish()
        self.assertEqual(status, -signal.SIGTERM)
        summary, interrupted = err.splitlines()
        self.assertTrue(summary.startswith(PREFIX + "Wrote 's.png' and 'a.wav'"), summary)
        self.assertEqual(interrupted, PREFIX + "Interrupted by SIGTERM once the files were in place.")
        self.assertEqual(listing(self.dir), ["a.wav", "s.png"])
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual(sound.getnframes(), 44100)


class VideoWithoutFfmpeg(CaptureCase):
    def test_missing_ffmpeg_is_reported_before_rendering(self):
        empty = self.path("bin")
        os.mkdir(empty)
        env = dict(os.environ, PATH=empty)
        status, _, err = run(["--video", "show.mp4"], self.dir, env=env)
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "ffmpeg", "PATH")
        self.assertEqual(listing(self.dir), ["bin"])


class Progress(CaptureCase):
    """The progress shown at every frame (its interval set to 0), so that what
    is shown depends on the frames alone and never on the machine's speed."""
    RUN = ["-v0", "--fps", "30", "--to", "3", "--jobs", "1", "--frames", "f"]
    EVERY_FRAME = dict(os.environ, CAPTURE_PROGRESS_SECONDS="0")

    def test_bar_fits_the_terminal_and_follows_a_resize(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
        held = self.held(self.RUN, self.dir, 1, env=self.EVERY_FRAME, stdin=subprocess.DEVNULL,
                    stderr=slave).wait()
        os.close(slave)
        seen = b""
        while b"\x1b[K" not in seen:  # the one redraw before the hold
            seen += os.read(master, 4096)
        before = len(seen)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
        held.process.send_signal(signal.SIGWINCH)
        held.release()
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError as error:  # the other side closed
                self.assertEqual(error.errno, errno.EIO)
                break
            if not chunk:
                break
            seen += chunk
        self.assertEqual(held.finish()[0], 0)

        def redraws(text):
            pieces = (piece.replace("\x1b[K", "") for piece in re.split(r"[\r\n]", text))
            return [piece for piece in pieces if piece and not piece.startswith(PREFIX)]

        self.assertEqual(seen.count(b"\n"), 1, seen)  # the summary's, and no other
        wide, narrow = redraws(seen[:before].decode()), redraws(seen[before:].decode())
        # The bar fills a line but its last column; too narrow for a bar, the counts remain.
        self.assertEqual(len(wide), 1, wide)
        self.assertTrue(len(wide[0]) == 59 and wide[0].startswith("["), wide)
        self.assertEqual(len(narrow), 89, narrow)
        self.assertTrue(all(len(line) <= 39 and "/90 frames" in line for line in narrow), narrow)

    def test_log_gets_plain_progress_lines_and_a_summary(self):
        # Beside it, a run whose error stream is closed: its progress lines
        # must not land in the files it writes.
        os.mkdir(self.path("closed"))
        sound = ["--wav", "a.wav"]
        silent = subprocess.Popen(f"exec 2>&-; exec '{PROGRAM}' {' '.join(self.RUN + sound)}",
                                  shell=True, cwd=self.path("closed"), env=self.EVERY_FRAME)
        self.addCleanup(silent.wait)
        self.addCleanup(silent.kill)  # a no-op once the run has ended
        status, _, err = run(self.RUN, self.dir, env=self.EVERY_FRAME)
        self.assertEqual(status, 0)
        *progress, summary = err.splitlines()
        self.assertEqual(len(progress), 89, err)  # none for the last frame: the summary says it
        for done, line in enumerate(progress, 1):
            self.assertRegex(line, rf"^8k624-capture: {done} of 90 frames \({100 * done // 90}%\), "
                                   r"\d+ frames/s, \d+:\d\d left\.$")
        self.assertRegex(summary, r"^8k624-capture: Wrote 90 frames of 320x200 in 'f' in "
                                  r"\d+\.\d s\.$")
        self.assertEqual(silent.wait(timeout=300), 0)
        self.assertEqual(run(["--to", "3", "--wav", "a.wav"], self.dir)[0], 0)
        self.assertEqual(read_bytes(self.path("closed/a.wav")), read_bytes(self.path("a.wav")))


if __name__ == "__main__":
    unittest.main()
