#!/usr/bin/env python3
"""The capture program as a user meets it: its command line, its refusals and
failures (each with a clear message, leaving nothing behind), repeatable
output, and the video through ffmpeg where ffmpeg is installed.

The program to test is named by the environment variable CAPTURE_PROGRAM.
"""

import os
import resource
import shutil
import subprocess
import tempfile
import unittest
import wave

PROGRAM = os.environ.get("CAPTURE_PROGRAM", "8k624-capture")
PREFIX = "8k624-capture: "
FAILED, REFUSED = 1, 2


def run(args, cwd, env=None, file_size_limit=None):
    """Runs the capture in `cwd`; returns (status, stdout, stderr)."""
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    done = subprocess.run([PROGRAM, *args], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=600,
                          preexec_fn=limit_file_size if file_size_limit else None)
    return done.returncode, done.stdout, done.stderr


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def listing(folder):
    """Every file and folder below `folder`, hidden ones included."""
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, name), folder) for name in dirs + files]
    return sorted(found)


class CaptureCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="capture-cli-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_one_message(self, stderr, *parts):
        self.assertTrue(stderr.startswith(PREFIX), stderr)
        self.assertEqual(stderr.count("\n"), 1, stderr)
        for part in parts:
            self.assertIn(part, stderr)


class CommandLine(CaptureCase):
    def test_help_prints_usage_on_standard_output(self):
        for flag in ("-h", "-?", "--help"):
            with self.subTest(flag=flag):
                status, out, err = run([flag, "--bogus"], self.dir)
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith("Usage: 8k624-capture"), out)
                for option in ("--fps", "--from", "--to", "--frames", "--wav", "--still",
                               "--png", "--video", "--force", "-v0", "-s<rate>"):
                    self.assertIn(option, out)
                self.assertEqual(err, "")
        self.assertEqual(listing(self.dir), [])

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
            (["--wav"], "'--wav' needs a value"),
            (["--wav", ""], "'--wav' needs a non-empty value"),
            (["--wav", "a.wav", "--fps"], "'--fps' needs a value"),
            ([], "Nothing to capture"),
            (["--still", "3"], "--still and --png go together"),
            (["--png", "a.png"], "--still and --png go together"),
            (["--from", "5", "--to", "5", "--wav", "a.wav"], "range is empty"),
            (["--fps", "10", "--from", "0.01", "--to", "0.02", "--frames", "f"], "No frame"),
            (["--wav", "a.out", "--video", "a.out"], "'a.out' is named for two outputs"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                status, out, err = run(args, self.dir)
                self.assertEqual(status, REFUSED)
                self.assertEqual(out, "")
                self.assert_one_message(err, part)
                self.assertEqual(listing(self.dir), [])

    def test_rate_outside_the_usual_range_warns_and_is_used(self):
        status, _, err = run(["-s7999", "--to", "0.5", "--wav", "a.wav"], self.dir)
        self.assertEqual(status, 0)
        self.assert_one_message(err, "Unsupported audio frequency 7999 Hz")
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual(sound.getframerate(), 7999)
            self.assertEqual(sound.getnframes(), 3999)


class Outputs(CaptureCase):
    SMALL_RUN = ["-v0", "--fps", "10", "--from", "16", "--to", "16.5"]

    def test_same_arguments_give_identical_files(self):
        def capture(folder):
            os.mkdir(self.path(folder))
            status, _, err = run(self.SMALL_RUN + ["--frames", "frames", "--wav", "a.wav",
                                                   "--still", "20.05", "--png", "s.png"],
                                 self.path(folder))
            self.assertEqual((status, err), (0, ""))
            files = listing(self.path(folder))
            return files, {name: read_bytes(os.path.join(self.path(folder), name))
                           for name in files if name != "frames"}

        first, second = capture("one"), capture("two")
        self.assertEqual(first[0], ["a.wav", "frames"] +
                         [f"frames/frame_{k:06d}.png" for k in range(160, 165)] + ["s.png"])
        self.assertEqual(first, second)

    def test_wav_is_16_bit_mono_at_the_output_rate(self):
        status, _, _ = run(["-s22050", "--from", "0.1", "--to", "0.35", "--wav", "a.wav"],
                           self.dir)
        self.assertEqual(status, 0)
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual((sound.getnchannels(), sound.getsampwidth()), (1, 2))
            self.assertEqual(sound.getframerate(), 22050)
            self.assertEqual(sound.getnframes(), 7717 - 2205)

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
                with open(self.path(existing), "w") as old:
                    old.write("old")
                before = listing(self.dir)
                status, _, err = run(self.SMALL_RUN + args, self.dir)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, existing, "--force")
                self.assertEqual(listing(self.dir), before)
                self.assertEqual(read_bytes(self.path(existing)), b"old")

    def test_force_overwrites(self):
        with open(self.path("a.wav"), "w") as old:
            old.write("old")
        status, _, err = run(self.SMALL_RUN + ["--wav", "a.wav", "--force"], self.dir)
        self.assertEqual((status, err), (0, ""))
        with wave.open(self.path("a.wav")) as sound:
            self.assertEqual(sound.getnframes(), 22050)
        self.assertEqual(listing(self.dir), ["a.wav"])

    def test_unwritable_folder_is_named_and_nothing_is_left(self):
        with open(self.path("plain"), "w") as plain:
            plain.write("not a folder")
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

    def test_failed_write_removes_the_partial_files(self):
        # The file size limit makes writes fail part way, as a full disk would.
        cases = [
            (["--wav", "a.wav"], "'a.wav'"),
            (["--frames", "frames"], "frame_000160.png"),
            (["--still", "16.2", "--png", "s.png", "--wav", "a.wav"], "'s.png'"),
        ]
        for args, part in cases:
            with self.subTest(args=args):
                status, _, err = run(self.SMALL_RUN + args, self.dir, file_size_limit=100)
                self.assertEqual(status, FAILED)
                self.assert_one_message(err, "Can't write", part)
                self.assertEqual(listing(self.dir), [])


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"), "needs ffmpeg")
class Video(CaptureCase):
    def test_video_holds_the_frames_and_the_sound_of_the_range(self):
        status, _, err = run(["-v0", "--fps", "10", "--from", "30", "--to", "32.5",
                              "--video", "show.mkv"], self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(listing(self.dir), ["show.mkv"])
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,width,height,nb_read_frames,sample_rate,channels",
             "-of", "compact=nk=0", self.path("show.mkv")],
            capture_output=True, text=True, check=True).stdout
        self.assertIn("codec_type=video|width=320|height=200|nb_read_frames=25", probe)
        self.assertIn("codec_type=audio|sample_rate=44100|channels=1", probe)

    def test_ffmpeg_failure_is_reported_and_nothing_is_left(self):
        cases = [
            ("show.unknown", None),  # no format for that extension
            ("show.mkv", 2000),      # the file outgrows the size limit
        ]
        for name, file_size_limit in cases:
            with self.subTest(name=name):
                status, _, err = run(["-v0", "--fps", "10", "--to", "1", "--video", name],
                                     self.dir, file_size_limit=file_size_limit)
                self.assertEqual(status, FAILED)
                self.assertIn(PREFIX + "ffmpeg", err)
                self.assertEqual(listing(self.dir), [])


class VideoWithoutFfmpeg(CaptureCase):
    def test_missing_ffmpeg_is_reported_before_rendering(self):
        empty = self.path("bin")
        os.mkdir(empty)
        env = dict(os.environ, PATH=empty)
        status, _, err = run(["--video", "show.mp4"], self.dir, env=env)
        self.assertEqual(status, FAILED)
        self.assert_one_message(err, "ffmpeg", "PATH")
        self.assertEqual(listing(self.dir), ["bin"])


if __name__ == "__main__":
    unittest.main()
