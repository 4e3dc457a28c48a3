"""The tiny build (build/tiny/8k624) against the normal one.

The packed demo must be at most 8192 bytes, show and play exactly what the
normal build does, answer every command line as it does, and write nothing
anywhere. Frames are compared under the virtual-clock preload, which makes a
run a function of its command line; the sound is the DiskAudio group of
test_demo, run on the tiny build as well.
"""
import os
import subprocess
import tempfile
import unittest

import test_demo

TINY = os.environ.get("TINY_BIN", "../../build/tiny/8k624")
NORMAL = os.environ.get("NORMAL_BIN", "../../build/8k624")
VIRTUAL_CLOCK = os.environ.get("VIRTUAL_CLOCK", "")
PACKER = os.environ.get("TINY_PACKER", "../../build/tiny/tools/pack/8k624-pack")
STUB = os.environ.get("TINY_STUB", "../../build/tiny/tools/pack/8k624-stub")
SIZE_LIMIT = 8192
# What the packed demo is allowed to grow to: the size it has reached, and a
# little room for the show's own changes.
SIZE_BUDGET = 8170


def run(program, arguments, timeout=120, **settings):
    result = subprocess.run([program, *arguments], capture_output=True, timeout=timeout,
                            env=test_demo.demo_env(**settings))
    return result.returncode, result.stdout, test_demo.program_output(result.stderr)


class Size(unittest.TestCase):
    def test_the_packed_demo_stays_within_its_budget(self):
        size = os.path.getsize(TINY)
        self.assertLessEqual(size, SIZE_BUDGET, f"{size} bytes, {size - SIZE_BUDGET} too many")

    def test_the_packed_demo_fits_in_8192_bytes(self):
        size = os.path.getsize(TINY)
        self.assertLessEqual(size, SIZE_LIMIT, f"{size} bytes, {size - SIZE_LIMIT} too many")


class SameFrames(unittest.TestCase):
    # Each run steps the clock by a prime number of milliseconds per frame, so
    # that the whole show passes in a few hundred frames that land on every
    # part of it; the rate changes the words, through the random draws of
    # the instrument synthesis.
    CASES = [(["-v0"], 370), (["-v1", "-s22050"], 290), (["-v2", "-s48000"], 530),
             (["-v1", "-s7999"], 410)]

    def frames(self, program, arguments, step, folder):
        log = os.path.join(folder, os.path.basename(program) + ".frames")
        code, out, err = run(program, arguments, LD_PRELOAD=VIRTUAL_CLOCK,
                             VIRTUAL_STEP_MS=str(step), FRAME_LOG=log)
        with open(log) as f:
            return (code, out, err), f.read().splitlines()

    def test_both_builds_present_the_same_frames(self):
        for arguments, step in self.CASES:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as folder:
                normal_run, normal = self.frames(NORMAL, arguments, step, folder)
                tiny_run, tiny = self.frames(TINY, arguments, step, folder)
                self.assertEqual(tiny_run, normal_run)
                self.assertEqual(normal_run[0], 0)
                self.assertGreater(len(set(normal)), 92160 // step // 2,
                                   "expected a new frame at almost every step")
                self.assertTrue(tiny == normal, "the tiny build's frames differ")


class SameAnswers(unittest.TestCase):
    """Every way out before the show, on both builds: status and both streams.
    The empty command line runs where no video driver works."""
    COMMAND_LINES = [[], ["-h"], ["-?"], ["-f", "-h"], ["-x", "-h"], ["-"], [""], ["show"],
                     ["-s"], ["-s", "22050"], ["-v3"], ["-v"], ["-s50"], ["-s99999999999"],
                     ["-s7999", "-q"], ["-s1000", "-s2000", "-v9"], ["-s12\tx"],
                     ["-" + "x" * 5000]]

    def test_each_command_line_gets_the_same_answer(self):
        for arguments in self.COMMAND_LINES:
            settings = {}
            if arguments == []:  # a show that cannot begin
                settings = {"SDL_VIDEODRIVER": "no-such-driver"}
            with self.subTest(arguments=arguments[:3]):
                normal = run(NORMAL, arguments, **settings)
                self.assertEqual(run(TINY, arguments, **settings), normal)
                self.assertIn(normal[0], (0, 1, 2))


class Unpacker(unittest.TestCase):
    def test_its_threads_stacks_are_not_executable(self):
        # Without PT_GNU_STACK the loader would make every thread's stack
        # executable; the unpacker's headers ask for read and write only.
        import struct
        with open(TINY, "rb") as f:
            elf = f.read()
        offset, = struct.unpack_from("<Q", elf, 0x20)
        size, count = struct.unpack_from("<HH", elf, 0x36)
        stacks = [struct.unpack_from("<II", elf, offset + i * size) for i in range(count)]
        self.assertIn((0x6474E551, 6), stacks)

    @staticmethod
    def run_within(program, mebibytes):
        def limited_address_space():
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (mebibytes << 20, mebibytes << 20))

        result = subprocess.run([program, "-h"], capture_output=True, timeout=30,
                                preexec_fn=limited_address_space)
        return result.returncode, result.stdout, result.stderr

    def test_without_room_for_the_libraries_it_ends_as_the_normal_build(self):
        # Room for the unpacker's memory (4 MiB and a little), not for SDL's
        # libraries: the loader says so, for both builds alike.
        for program in (NORMAL, TINY):
            code, out, err = self.run_within(program, 6)
            self.assertEqual((code, out), (127, b""))
            self.assertRegex(err, rb"^\S*8k624: error while loading shared libraries: \S+: ")

    def test_without_room_for_its_memory_nothing_of_it_runs(self):
        # Less than its one segment: the kernel ends the exec (SIGSEGV) before
        # the loader or the unpacker runs, as for any program that big.
        self.assertEqual(self.run_within(TINY, 2), (-11, b"", b""))


class Packer(unittest.TestCase):
    def pack(self, program):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "packed")
            result = subprocess.run([PACKER, STUB, program, output], capture_output=True,
                                    timeout=300)
            return result.returncode, result.stderr, os.path.exists(output)

    def test_what_it_cannot_pack_is_refused_with_a_message(self):
        with tempfile.NamedTemporaryFile() as not_elf:
            not_elf.write(b"#!/bin/sh\n")
            not_elf.flush()
            code, err, written = self.pack(not_elf.name)
            # Nor is a choice read from what was not packed.
            choice = subprocess.run([PACKER, "--choice", STUB, not_elf.name], capture_output=True, timeout=60)
        self.assertEqual((code, written), (1, False))
        self.assertIn(b"can't read", err)
        self.assertEqual((choice.returncode, choice.stdout), (1, b""))
        self.assertIn(b"is not packed behind", choice.stderr)
        # The normal build runs static initialisers, which the tiny entry would not.
        code, err, written = self.pack(NORMAL)
        self.assertEqual((code, written), (1, False))
        self.assertIn(b"static initialisers", err)

    MAX_MODELS = 16
    # In front of the coded bytes: the model set (masks, rate, which
    # models hold the opcode, code size) and the size of what is coded.
    SETTINGS = MAX_MODELS + 1 + 2 + 2 + 2

    def packs_choice(self):
        """The models and opcodes the packed demo was coded under, as the
        packer reads them back from it, and the size of its coded bytes."""
        result = subprocess.run([PACKER, "--choice", STUB, TINY], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        coded = os.path.getsize(TINY) - os.path.getsize(STUB) - self.SETTINGS
        return result.stdout.decode().strip(), coded

    def test_the_coded_size_under_the_packed_choice_is_what_was_packed(self):
        choice, coded = self.packs_choice()
        unpacked = os.path.join(os.path.dirname(TINY), "8k624-unpacked")
        result = subprocess.run([PACKER, "--coded-size", unpacked, choice], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, f"{coded}\n".encode()), choice)
        for bad in ("rate 7, contexts; opcodes", choice + " zz", choice.replace("rate", "rates")):
            result = subprocess.run([PACKER, "--coded-size", unpacked, bad], capture_output=True, timeout=60)
            self.assertEqual((result.returncode, result.stdout), (2, b""), bad)
            self.assertIn(b"is not a choice of models and opcodes", result.stderr)


class NothingWritten(unittest.TestCase):
    def test_runs_leave_every_folder_as_it_was(self):
        with tempfile.TemporaryDirectory() as root:
            folders = {name: os.path.join(root, name) for name in ("cwd", "home", "tmp")}
            for folder in folders.values():
                os.mkdir(folder)
            settings = dict(HOME=folders["home"], TMPDIR=folders["tmp"],
                            XDG_RUNTIME_DIR=None, XDG_CACHE_HOME=None, XDG_CONFIG_HOME=None)

            def start(arguments, **more):
                return subprocess.Popen([os.path.abspath(TINY), *arguments],
                                        cwd=folders["cwd"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE,
                                        env=test_demo.demo_env(**settings, **more))

            # A whole show under the virtual clock, which ends by itself; the
            # way out of a refused and of a help command line; and a show on
            # the real clock with its sound, ended by SIGTERM whenever that
            # comes.
            whole = start(["-v0"], LD_PRELOAD=VIRTUAL_CLOCK, VIRTUAL_STEP_MS="1500")
            self.assertEqual(whole.wait(timeout=120), 0)
            for arguments, status in ((["-x"], 2), (["-h"], 0)):
                process = start(arguments)
                process.communicate(timeout=30)
                self.assertEqual(process.returncode, status)
            test_demo.stop(start(["-v0"]), 1.5)
            for name, folder in folders.items():
                self.assertEqual(os.listdir(folder), [], f"something was written in {name}")


if __name__ == "__main__":
    unittest.main()
