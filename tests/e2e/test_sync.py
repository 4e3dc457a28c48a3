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
SYNC_KEEP=folder keeps there the recording (16-bit samples, left channel),
its chunks' arrivals, the flips and the audio callback's calls of every run
whose sound was not the tune as played or not in step.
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

from test_demo import (COMPAT_DIR, DEMO, FLIP_COUNTER, LIBRARY, RENDER_AUDIO, XServer,
                       wait_until_sdl_runs, without_flip_counter)

FRAME_HASHES = os.environ.get("FRAME_HASHES", "../../build/tests/e2e/frame_hashes")
PAUSED_SILENCE = os.environ.get("PAUSED_SILENCE", "../../build/tests/e2e/libpaused_silence.so")
RATE = 44100
SHOW_MS = 92160
TUNE_SAMPLES = SHOW_MS * RATE // 1000
TOLERANCE_MS = 40  # two frames
DROPPED_AT_A_STOP = RATE // 50  # 20 ms
# A sound server starts in well under a second on an idle machine; a loaded
# one is given as long as it takes, the server's death ending the wait early.
SERVER_START_S = 120
KEEP = os.environ.get("SYNC_KEEP")
# The classic library, as it starts, tries the server with a stream of its
# own (8-bit, 11025 Hz) that it closes unwritten. PipeWire now and then plays
# one cycle of that stream's empty buffer first, zeros read as 8-bit sound: a
# click near full scale, resampled, then silence until the demo's own stream.
# On PipeWire such a click, at most a cycle long and well clear of the tune,
# is told and passed over.
CLICKS_AT_START = {("classic", "pipewire")}
LONGEST_CLICK = 2048  # a cycle at the longest latency these runs set
CLEAR_OF_TUNE = RATE // 20  # 50 ms


def favoured(command):
    """A sound server or the recorder at the raised priority a desktop gives
    its sound server (PulseAudio and PipeWire ask for nice -11 themselves
    where they may): the measurement is of the demo, not of a server starved
    by the rest of a busy machine. The demo itself runs as any program does."""
    return ["nice", "-n", "-11", *command] if os.geteuid() == 0 else command


# The classic library's ALSA driver polls a full device every millisecond;
# through ALSA's pulse plugin on PipeWire a few milliseconds of the tune are
# lost now and then. Timed all the same, not compared.
DROPS_NOW_AND_THEN = {("classic", "pipewire", "alsa")}
# PipeWire, its cycle forced down to 10 ms by the recorder, misses a cycle
# now and then on a loaded machine: silence is heard in its place, and the
# tune goes on where it would have been. There a run of silence in place of
# the tune of at most a cycle is passed over and reported (cycles_lost), over
# a whole show the tune is held to its first and last samples, and a run
# whose sound is still not the tune as played is made once more
# (once_more_if_dropped).
DROPS_CYCLES_UNDER_LOAD = {"pipewire"}
LOST_CYCLE = 512  # a cycle at the recorder's 10 ms (256 samples measured)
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

    CHANNELS = 1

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
            favoured(["pulseaudio", "-n", "-F", script, "--daemonize=no",
                      "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"]),
            env=self.env(dict(os.environ)), stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + SERVER_START_S
        while time.monotonic() < deadline:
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


class PipeWireServer:
    """PipeWire, WirePlumber and pipewire-pulse run privately, with a runtime
    folder and a D-Bus session bus of their own, and a stereo null sink (the
    compatibility layer sends stereo, which PipeWire would mix down to mono
    3 dB louder); each process stopped by its pid."""

    CHANNELS = 2

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="8k624-pipewire-")
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        self.processes = []
        # The graph runs at the sink's rate, so that nothing is resampled.
        settings = os.path.join(self.folder, "config", "pipewire", "pipewire.conf.d")
        os.makedirs(settings)
        with open(os.path.join(settings, "rate.conf"), "w") as f:
            f.write(f"context.properties = {{ default.clock.rate = {RATE} "
                    f"default.clock.allowed-rates = [ {RATE} ] }}\n")
        try:
            bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                env=self.env(dict(os.environ)), stdout=subprocess.PIPE, stderr=self.log,
                text=True)
            self.processes.append(bus)
            self.bus = bus.stdout.readline().strip()
            # The session manager and the pulse server connect to the graph as
            # they start, and end if it does not answer yet.
            for program in ("pipewire", "wireplumber", "pipewire-pulse"):
                self.processes.append(subprocess.Popen(
                    favoured([program]), env=self.env(dict(os.environ)),
                    stdout=subprocess.DEVNULL, stderr=self.log))
                if program == "pipewire":
                    self.wait_for(["pw-cli", "info", "0"])
            self.pulse_server = self.processes[-1]  # what the demo's stream goes through
            self.wait_for(["pactl", "info"])
            self.wait_for(["pactl", "load-module", "module-null-sink", "sink_name=show",
                           f"rate={RATE}", "channels=2", "channel_map=front-left,front-right"])
            self.wait_for(["pactl", "set-default-sink", "show"])
        except Exception:
            self.stop()
            raise

    def wait_for(self, command):
        deadline = time.monotonic() + SERVER_START_S
        while time.monotonic() < deadline:
            if subprocess.run(command, env=self.client_env(), capture_output=True).returncode == 0:
                return
            if any(p.poll() is not None for p in self.processes):
                break
            time.sleep(0.05)
        ended = [f"{p.args[0]} ({p.returncode})" for p in self.processes if p.poll() is not None]
        self.log.flush()
        with open(self.log.name) as f:
            said = f.read()[-2000:]
        raise RuntimeError(f"the sound server did not answer {command}"
                           + (f"; ended: {', '.join(ended)}" if ended else "") + f"; its log: {said!r}")

    def env(self, base):
        runtime = os.path.join(self.folder, "runtime")
        # Made here: the pulse server ends if a client makes its folder while
        # it starts.
        for folder in (runtime, os.path.join(runtime, "pulse")):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        base.update(HOME=self.folder, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=
                    os.path.join(runtime, "pulse"),
                    XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                    XDG_STATE_HOME=os.path.join(self.folder, "state"))
        if getattr(self, "bus", None):
            base["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        base.pop("PULSE_SERVER", None)
        return base

    def client_env(self, **settings):
        env = self.env(dict(os.environ))
        env.update(**settings)
        return env

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


SERVERS = {"pulseaudio": SoundServer, "pipewire": PipeWireServer}


class MonitorRecording:
    """The sink's monitor as parec delivers it, each chunk stamped on arrival."""

    def __init__(self, server, latency_ms):
        self.process = subprocess.Popen(
            favoured(["parec", f"--latency-msec={latency_ms}", "--device=show.monitor",
                      "--format=s16le", f"--rate={RATE}", f"--channels={server.CHANNELS}",
                      "--raw"]),
            env=server.client_env(), stdout=subprocess.PIPE)
        self.channels = server.CHANNELS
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
            self.arrivals.append((time.monotonic_ns(), len(self.data) // (2 * self.channels)))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.reader.join()
        self.process.stdout.close()
        frame = 2 * self.channels
        samples = array.array("h")
        samples.frombytes(bytes(self.data[:len(self.data) // frame * frame]))
        return samples[::self.channels]  # the left channel


class Run:
    """One run of the demo: its flips, its audio requests, what was heard."""

    def __init__(self, path, seconds=None, while_running=None, server="pulseaudio",
                 record_ms=10, **settings):
        self.server, self.path = server, path
        server = SERVERS[server]()
        x = XServer()
        try:
            x.start()
            recording = MonitorRecording(server, record_ms)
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
                    self.seen = (while_running(x.display, process.pid, server)
                                 if while_running else None)
                    process.send_signal(signal.SIGTERM)
                out, err = process.communicate(timeout=SHOW_MS / 1000 + 60)
                self.ended = time.monotonic_ns()
                self.status = process.returncode
                self.output = out + without_flip_counter(err)
                time.sleep(0.5)  # what is still on its way to the sink
                self.samples = recording.stop()
                self.arrivals = recording.arrivals
                self.read_log(log)
        finally:
            x.stop()
            server.stop()

    def read_log(self, path):
        """Flips as (when it returned, hash); the audio callback's calls as
        (when, bytes asked); the variables as the program saw them."""
        self.flips, self.calls, self.environment = [], [], {}
        with open(path) as f:
            for kind, *fields in (line.split() for line in f):
                if kind == "flip":
                    self.flips.append((int(fields[1]), fields[2]))
                elif kind == "audio":
                    self.calls.append((int(fields[0]), int(fields[1])))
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


def same_sound(recorded, expected, run):
    """Equal on the classic library and PulseAudio; within one step on the
    compatibility layer or PipeWire, which convert through floating point."""
    if LIBRARY == "classic" and run.server == "pulseaudio":
        return recorded == expected
    return len(recorded) == len(expected) and all(
        abs(a - b) <= 1 for a, b in zip(recorded, expected))


def first_difference(heard, played, run, start=0):
    """The first sample from `start` on where the heard tune differs from the
    tune as played, or None."""
    at = next((i for i in range(start, len(played), 32)
               if not same_sound(heard[i:i + 32], played[i:i + 32], run)), None)
    if at is None:
        return None
    return next((i for i in range(at, min(at + 32, len(played)))
                 if not same_sound(heard[i:i + 1], played[i:i + 1], run)), at)


def first_change(heard, played, run):
    """Where the heard tune first differs from the tune as played, as a
    report says it."""
    at = first_difference(heard, played, run)
    at = len(played) if at is None else at
    return (f" at its sample {at} ({at / RATE:.3f} s): heard {list(heard[at:at + 6])},"
            f" played {list(played[at:at + 6])}")


def cycles_lost(heard, played, run):
    """The tune as played with the cycles a server missed made silent, and
    those cycles as (tune sample, length): each a run of silence heard in
    place of the tune, at most LOST_CYCLE long, after which the tune goes on
    where it would have been. Anything else that differs is left to show."""
    played, lost, at = array.array("h", played), [], 0
    while ((at := first_difference(heard, played, run, at)) is not None
           and at < len(heard) and heard[at] == 0):
        begin, end = at, at
        while begin > 0 and heard[begin - 1] == 0:
            begin -= 1
        while end < len(played) and heard[end] == 0:
            end += 1
        if end - begin > LOST_CYCLE:
            break
        played[begin:end] = array.array("h", bytes(2 * (end - begin)))
        lost.append((begin, end - begin))
        at = end
    return played, lost


def said_lost(lost):
    """The cycles lost, as a report says them."""
    return "".join(f", {length} samples lost at {start / RATE:.3f} s" for start, length in lost)


class DroppedSound(AssertionError):
    """What was recorded is not the tune as played: its start not found, or
    the tune changed. On a server that drops cycles under load, a run so
    failed is made once more (once_more_if_dropped)."""

    def __init__(self, message, run):
        super().__init__(message + kept(run))


def kept(run):
    """Where the run's recording, flips and calls were kept (SYNC_KEEP), as
    said."""
    if not KEEP:
        return ""
    os.makedirs(KEEP, exist_ok=True)
    name = os.path.join(KEEP, f"{LIBRARY}-{run.server}-{run.path}-{time.time_ns()}")
    with open(name + ".s16", "wb") as f:
        run.samples.tofile(f)
    with open(name + ".flips", "w") as f:
        f.writelines(f"{when} {digest}\n" for when, digest in run.flips)
    with open(name + ".arrivals", "w") as f:
        f.writelines(f"{when} {recorded}\n" for when, recorded in run.arrivals)
    with open(name + ".calls", "w") as f:
        f.writelines(f"{when} {size}\n" for when, size in run.calls)
    return f" (kept in {name}.*)"


def once_more_if_dropped(server, check):
    """Runs check(); on a server that drops cycles under load, once more if
    it failed with DroppedSound, saying why. A fault of the program's own
    would fail both runs; the server's dropped cycles are rare."""
    try:
        check()
    except DroppedSound as failure:
        if server not in DROPS_CYCLES_UNDER_LOAD:
            raise
        print(f"# {server}: {failure}; the run once more")
        check()


def start_click(samples, first):
    """(start, length) of a click before the tune: sound from `first` of at
    most LONGEST_CLICK samples, then CLEAR_OF_TUNE or more of silence."""
    end = next((i for i in range(first, min(first + LONGEST_CLICK, len(samples)) + 1)
                if not any(samples[i:i + CLEAR_OF_TUNE])), None)
    if end is None or end + CLEAR_OF_TUNE > len(samples) or not any(samples[end:]):
        return None
    return first, end - first


def silent_gaps(samples, first, shortest=RATE // 2):
    """(start, length) of each run of silence of half a second or more after
    the tune's first sample and before its last: the sound stopped there."""
    gaps, start = [], None
    last = max(i for i in range(len(samples) - 1, -1, -1) if samples[i]) if any(samples) else 0
    for index in range(first, last + 1):
        if samples[index] == 0:
            if start is None:
                start = index
        elif start is not None:
            if index - start >= shortest:
                gaps.append((start, index - start))
            start = None
    return gaps


# Runs of zeros shorter than this are the tune's own (it crosses zero).
SHORTEST_SILENCE = 32


def silences_put_in(samples, first, stops, tune, run):
    """(start, length, dropped) of the stops, and of every shorter run of
    silence after which the tune goes on from about where it was: a server
    whose stream ran dry for a moment (a stall, a missed cycle) plays
    silence, then the tune from there, later by that much, less what it was
    mixing when it ran dry (up to DROPPED_AT_A_STOP samples). A run of zeros
    after which the tune goes on as if through it is the tune's own. A stop's
    dropped samples are told by the test that makes the stop."""
    put_in, index, shift = [], first, 0
    for stop, length in stops + [(len(samples), 0)]:
        while index < stop:
            if samples[index]:
                index += 1
                continue
            end = index
            while end < stop and samples[end] == 0:
                end += 1
            at, silence = index - first - shift, end - index
            after = samples[end:end + 32]
            if silence >= SHORTEST_SILENCE and len(after) == 32 and not same_sound(
                    after, tune[at + silence:at + silence + 32], run):
                dropped = next((n for n in range(DROPPED_AT_A_STOP + 1)
                                if same_sound(after, tune[at + n:at + n + 32], run)), None)
                if dropped is not None:
                    put_in.append((index, silence, dropped))
                    shift += silence - dropped
            index = end
        if length:
            put_in.append((stop, length, 0))
            shift += length
            index = stop + length
    return put_in


class Timing:
    """When the show's moments were seen and heard, as origins: the monotonic
    time at which show time 0 was (or would have been) shown, or heard."""

    def __init__(self, test, run):
        self.test, self.run = test, run
        samples = run.samples
        self.first = next(i for i, s in enumerate(samples) if s)
        self.click = start_click(samples, self.first) if (LIBRARY, run.server) in CLICKS_AT_START else None
        if self.click:
            self.first = next(i for i in range(sum(self.click), len(samples)) if samples[i])
        self.gaps = silent_gaps(samples, self.first)
        probe = samples[self.first:self.first + 32]
        if not same_sound(probe, reference_tune(len(probe)), run):
            found = self.tune_begins_at(probe, 2 * RATE)
            raise DroppedSound(
                "the recording does not begin with the tune's first samples"
                + (f": it begins at its sample {found}" if found is not None
                   else f", nor with any of its first 2 s (it begins {list(probe[:12])})"), run)
        self.silences = silences_put_in(samples, self.first, self.gaps,
                                        reference_tune(min(len(samples) - self.first, TUNE_SAMPLES)), run)

    def tune_begins_at(self, probe, latest):
        """Where in the tune, up to its sample `latest`, the probe is, or None."""
        tune = reference_tune(latest + len(probe))
        return next((at for at in range(latest + 1)
                     if same_sound(probe, tune[at:at + len(probe)], self.run)), None)

    def tune_sample(self, index):
        """The tune's sample at this place in the recording; None in a gap."""
        sample = index - self.first
        for start, length, dropped in self.silences:
            if index >= start + length:
                sample -= length - dropped
            elif index >= start:
                return None
        return sample

    def put_in(self):
        """What the server put in: the click passed over before the tune, the
        silences other than the stops; as a report says them."""
        said = ""
        if self.click:
            start, length = self.click
            said += f", a click of {length} samples {(self.first - start) * 1000 / RATE:.0f} ms before the tune"
        short = [(length, dropped) for start, length, dropped in self.silences
                 if (start, length) not in self.gaps]
        if short:
            said += (f", silence put in {len(short)} times ({sum(l for l, _ in short) * 1000 / RATE:.0f} ms,"
                     f" {sum(d for _, d in short)} samples dropped)")
        return said

    def tune_as_played(self, tune):
        """The tune less what the server dropped at the silences it put in."""
        kept, at, shift = array.array("h"), 0, 0
        for start, length, dropped in self.silences:
            if dropped:
                place = start - self.first - shift
                kept.extend(tune[at:place])
                at = place + dropped
            shift += length - dropped
        kept.extend(tune[at:])
        return kept

    def heard_tune(self):
        """The recording from the tune's first sample on, the silences put in
        left out."""
        kept, at = array.array("h"), self.first
        for start, length, _ in self.silences:
            kept.extend(self.run.samples[at:start])
            at = start + length
        kept.extend(self.run.samples[at:])
        return kept

    def heard(self, sample):
        """When the tune's sample was heard: its chunk's arrival, less the
        samples after it in the chunk."""
        for arrived, recorded in self.run.arrivals:
            last = self.tune_sample(recorded - 1)
            if recorded > self.first and last is not None and last >= sample:
                return arrived - (last - sample) * 1e9 / RATE
        self.test.fail(f"sample {sample} of the tune was never heard")

    def sound_origins(self):
        origins = []
        for arrived, recorded in self.run.arrivals:
            sample = self.tune_sample(recorded - 1) if recorded > self.first else None
            if sample is not None:
                origins.append((arrived, arrived - sample * 1e9 / RATE))
        return origins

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

    def offsets(self, after=None):
        """Sound behind picture, in ms, for each second of the run in which
        frames could be told apart (only those from monotonic time `after` on,
        if given)."""
        pictures, sounds = self.picture_origins(), self.sound_origins()
        self.test.assertGreater(len(pictures), len(self.run.flips) // 2,
                                "too few frames could be told apart")
        begin, result = pictures[0][0], []
        for second in range(int((pictures[-1][0] - begin) / 1e9) + 1):
            low, high = begin + second * 1e9, begin + (second + 1) * 1e9
            shown = [o for t, o in pictures if low <= t < high]
            heard = [o for t, o in sounds if low <= t < high]
            if after is not None and low < after:
                continue
            if len(shown) >= 10 and len(heard) >= 10:
                result.append((second, (statistics.median(heard) - statistics.median(shown)) / 1e6))
        return result

    def check_in_step(self):
        first_frame = self.run.flips[0][0]
        start = (self.heard(0) - first_frame) / 1e6
        if abs(start) > TOLERANCE_MS:
            self.test.fail(f"first sound {start:.1f} ms after the first frame{kept(self.run)}")
        offsets = self.offsets()
        worst = max(offsets, key=lambda o: abs(o[1]))
        if abs(worst[1]) > TOLERANCE_MS:
            # The whole course: a drift, a step or one bad second.
            course = " ".join(f"{second}:{offset:+.0f}" for second, offset in offsets)
            self.test.fail(f"sound {worst[1]:.1f} ms behind the picture at {worst[0]} s "
                           f"(second:ms {course}){kept(self.run)}")
        return start, offsets


def describe(start, offsets):
    values = [o for _, o in offsets]
    return f"start {start:+.1f} ms, offset {min(values):+.1f} to {max(values):+.1f} ms"


def require_server(server):
    require("Xvfb", "pactl", "parec", *(("pulseaudio",) if server == "pulseaudio" else
                                         ("pipewire", "pw-cli", "wireplumber", "pipewire-pulse",
                                          "dbus-daemon")))


class SilencesPutIn(unittest.TestCase):
    """The recording is read as the server played it: a short silence that
    it put in, and what it dropped there, are told from the tune's own zeros
    and from sound lost, a click before the tune from the tune's start, and a
    cycle a server missed from a changed tune, on made-up sound."""

    class Played:
        server = "pulseaudio"

    def test_silences_are_told_apart(self):
        noise = [((i * 7919) % 2001) - 1000 or 1 for i in range(4000)]
        tune = array.array("h", noise[:1000] + [0] * 200 + noise[1000:])  # its own zeros at 1000
        quiet = array.array("h", [0] * 300)
        first = 50
        cases = [
            ("the tune as it is", tune, []),
            ("a silence put in", tune[:2000] + quiet + tune[2000:], [(first + 2000, 300, 0)]),
            ("and 40 samples dropped there", tune[:2000] + quiet + tune[2040:], [(first + 2000, 300, 40)]),
            ("a silence in place of the tune", tune[:2000] + quiet + tune[2300:], []),
            ("one too short to tell", tune[:2000] + quiet[:SHORTEST_SILENCE - 1] + tune[2000:], []),
        ]
        for name, heard, expected in cases:
            with self.subTest(name):
                samples = array.array("h", [0] * first) + heard
                self.assertEqual(silences_put_in(samples, first, [], tune, self.Played()), expected)

    def test_a_click_before_the_tune_is_told_from_it(self):
        loud = [-32768] * 512
        tune = [((i * 7919) % 2001) - 1000 or 1 for i in range(4 * CLEAR_OF_TUNE)]
        quiet = [0] * CLEAR_OF_TUNE
        cases = [
            ("a click, then the tune", loud + quiet + tune, (100, 512)),
            ("the tune alone", tune, None),
            ("sound longer than a cycle", [-32768] * (LONGEST_CLICK + 1) + quiet + tune, None),
            ("too near the tune", loud + quiet[1:] + tune, None),
            ("nothing after it", loud + quiet + quiet, None),
        ]
        for name, heard, expected in cases:
            with self.subTest(name):
                self.assertEqual(start_click(array.array("h", [0] * 100 + heard), 100), expected)

    def test_a_cycle_lost_is_told_from_a_changed_tune(self):
        tune = array.array("h", [((i * 7919) % 2001) - 1000 or 1 for i in range(4000)])

        def silenced(*starts, length=256):
            heard = array.array("h", tune)
            for start in starts:
                heard[start:start + length] = array.array("h", [0] * length)
            return heard
        quiet = array.array("h", [0] * 256)
        cases = [
            ("the tune as it is", tune, [], True),
            ("a cycle lost", silenced(1000), [(1000, 256)], True),
            ("two cycles lost", silenced(1000, 3000), [(1000, 256), (3000, 256)], True),
            ("silence longer than a cycle", silenced(1000, length=LOST_CYCLE + 1), [], False),
            ("silence put in", tune[:1000] + quiet + tune[1000:], [(1000, 256)], False),
            ("the tune changed", tune[:1000] + array.array("h", [5] * 256) + tune[1256:], [], False),
        ]
        played = SilencesPutIn.Played()
        played.server = "pipewire"
        for name, heard, lost, same in cases:
            with self.subTest(name):
                expected, found = cycles_lost(heard[:len(tune)], tune, played)
                self.assertEqual((found, same_sound(heard[:len(tune)], expected, played)), (lost, same))


class Sync(unittest.TestCase):
    """The first 15 s on each path: start and drift, the sound unchanged.

    The recorder asks for 10 ms, which forces the whole server, the demo's
    stream too, down to that. SYNC_RECORD_MS=50 records at 50 ms instead,
    which leaves the demo's stream nearer its own latency and still times
    each second."""

    SERVER, RECORD_MS = "pulseaudio", int(os.environ.get("SYNC_RECORD_MS", "10"))

    @classmethod
    def setUpClass(cls):
        require_server(cls.SERVER)

    def test_picture_and_sound_start_and_stay_together_on_each_path(self):
        for path in PATHS:
            with self.subTest(path=path):
                once_more_if_dropped(self.SERVER, lambda: self.check_path(path))

    def check_path(self, path):
        run = Run(path, seconds=15, server=self.SERVER, record_ms=self.RECORD_MS)
        self.assertEqual((run.status, run.output), (0, b""))
        timing = Timing(self, run)
        start, offsets = timing.check_in_step()
        heard = timing.heard_tune()
        self.assertGreater(len(heard), 14 * RATE)
        said = f"{LIBRARY} {self.SERVER} {path}, {self.RECORD_MS} ms recorder: {describe(start, offsets)}"
        if (LIBRARY, self.SERVER, path) in DROPS_NOW_AND_THEN:
            print(said + timing.put_in())
            return
        played, lost = timing.tune_as_played(reference_tune(14 * RATE)), []
        if self.SERVER in DROPS_CYCLES_UNDER_LOAD:
            played, lost = cycles_lost(heard[:len(played)], played, run)
        print(said + timing.put_in() + said_lost(lost))
        if not same_sound(heard[:len(played)], played, run):
            raise DroppedSound("the tune was heard changed" + first_change(heard, played, run), run)


class SyncPipeWire(Sync):
    SERVER = "pipewire"


class SyncFullShow(unittest.TestCase):
    """A whole show: in step to the end, the whole tune heard, then silence."""

    SERVER, PATH = "pulseaudio", "pulse"

    @classmethod
    def setUpClass(cls):
        require_server(cls.SERVER)

    def test_the_whole_tune_is_heard_in_step_and_then_the_program_ends(self):
        once_more_if_dropped(self.SERVER, self.check_whole_show)

    def check_whole_show(self):
        run = Run(self.PATH, server=self.SERVER)
        self.assertEqual((run.status, run.output), (0, b""))
        timing = Timing(self, run)
        start, offsets = timing.check_in_step()
        self.assertGreater(max(second for second, _ in offsets), 85,
                           "the end of the show was not timed")
        heard, tune = run.samples[timing.first:], reference_tune(TUNE_SAMPLES)
        if self.SERVER in DROPS_CYCLES_UNDER_LOAD:
            # Its start is checked by Timing; its last 32 samples end the sound.
            last_heard = max(i for i, sample in enumerate(heard) if sample)
            if not same_sound(heard[last_heard - 31:last_heard + 1], tune[-32:], run):
                raise DroppedSound("the tune's end was not heard", run)
            index = timing.first + last_heard
            last = next(arrived - (recorded - 1 - index) * 1e9 / RATE
                        for arrived, recorded in run.arrivals if recorded > index)
        else:
            heard, played = timing.heard_tune(), timing.tune_as_played(tune)
            self.assertGreaterEqual(len(heard), len(played), "the tune's end was not heard")
            if not same_sound(heard[:len(played)], played, run):  # where, only when it differs
                self.fail("the tune was heard changed" + first_change(heard, played, run))
            self.assertFalse(any(heard[len(played):]), "something was heard after the tune")
            last = timing.heard(TUNE_SAMPLES - 1)
        self.assertLess(last, run.ended, "the program ended before the tune's end was heard")
        self.assertLess(run.ended - last, 0.5e9, "the program lingered after the tune")
        print(f"{LIBRARY} {self.SERVER} {self.PATH}: {describe(start, offsets)}, "
              f"ended {(run.ended - last) / 1e6:.0f} ms after the last sample{timing.put_in()}")


class SyncFullShowPipeWire(SyncFullShow):
    """The same on PipeWire."""

    SERVER, PATH = "pipewire", "pulse"


def stop_and_continue(display, pid, server):
    """Stops the demo for 3 s as Ctrl-Z would, continues it as fg would, and
    lets it run on for 8 s; returns when it was continued."""
    os.kill(pid, signal.SIGSTOP)
    time.sleep(3)
    os.kill(pid, signal.SIGCONT)
    continued = time.monotonic_ns()
    time.sleep(8)
    return continued


class StopAndContinue(unittest.TestCase):
    """After the process was stopped and continued, picture and sound are
    back in step within a second, and the show goes on where it was."""

    @classmethod
    def setUpClass(cls):
        require_server("pulseaudio")

    def test_in_step_again_a_second_after_a_stop(self):
        run = Run("pulse", seconds=4, while_running=stop_and_continue)
        self.assertEqual((run.status, run.output), (0, b""))
        timing = Timing(self, run)
        continued = run.seen
        self.assertEqual(len(timing.gaps), 1, "the sound did not stop once")
        offsets = timing.offsets(after=continued + 1e9)
        self.assertGreaterEqual(len(offsets), 5, "too little was timed after the stop")
        worst = max(offsets, key=lambda o: abs(o[1]))
        self.assertLessEqual(abs(worst[1]), TOLERANCE_MS,
                             f"sound {worst[1]:.1f} ms behind the picture at {worst[0]} s")
        # The tune goes on from where it stopped. The server, running dry,
        # may drop what it was mixing when the stream stopped: a few
        # milliseconds, never the rest.
        heard, tune = timing.heard_tune(), reference_tune(12 * RATE)
        stop = timing.tune_sample(timing.gaps[0][0] - 1) + 1
        self.assertTrue(same_sound(heard[:stop], tune[:stop], run), "the tune was heard changed")
        after = heard[stop:stop + 2 * RATE]
        lost = next((n for n in range(DROPPED_AT_A_STOP + 1)
                     if same_sound(after, tune[stop + n:stop + n + len(after)], run)), None)
        self.assertIsNotNone(lost, "the tune was not heard on from where it stopped")
        values = [o for _, o in offsets]
        print(f"{LIBRARY}: after the stop {min(values):+.1f} to {max(values):+.1f} ms, "
              f"{lost} samples lost at the stop")


def stall_the_server(display, pid, server):
    """Stops PipeWire's pulse server for SERVER_STALL_S, a second on, as a
    busy machine may hold it up, and lets the demo run on for 5 s; returns
    when the server went on. Meanwhile the demo's stream is held up and
    silence is heard; then the tune goes on from where it was."""
    time.sleep(1)
    pulse = server.pulse_server.pid
    os.kill(pulse, signal.SIGSTOP)
    time.sleep(SERVER_STALL_S)
    os.kill(pulse, signal.SIGCONT)
    resumed = time.monotonic_ns()
    time.sleep(5)
    return resumed


# The compatibility layer through ALSA paces its calls slower than the
# device plays, a double call catching up every few seconds, so after a
# stall each of its calls comes a little later than the last one puts the
# sound: it is back in step only if the device's queue is taken as kept.
SERVER_STALL_S = 0.2


class ServerStall(unittest.TestCase):
    """After the sound server stalled, picture and sound are back in step
    within a second on each path."""

    @classmethod
    def setUpClass(cls):
        require_server("pipewire")

    def test_in_step_again_a_second_after_the_server_stalled(self):
        for path in PATHS:
            with self.subTest(path=path):
                run = Run(path, seconds=3, while_running=stall_the_server, server="pipewire")
                self.assertEqual((run.status, run.output), (0, b""))
                offsets = Timing(self, run).offsets(after=run.seen + 1e9)
                self.assertGreaterEqual(len(offsets), 3, "too little was timed after the stall")
                course = " ".join(f"{second}:{offset:+.0f}" for second, offset in offsets)
                print(f"{LIBRARY} pipewire {path}: a second after the stall, second:ms {course}")
                worst = max(offsets, key=lambda o: abs(o[1]))
                self.assertLessEqual(abs(worst[1]), TOLERANCE_MS,
                                     f"sound {worst[1]:.1f} ms behind the picture at {worst[0]} s "
                                     f"(second:ms {course})")


class SilenceBeforeTheFirstCall(unittest.TestCase):
    """While the device is paused, between its opening and the program's
    first call, the library writes silence to it, as many buffers as a race
    leaves room for. The classic library's pulse driver plays only once the
    server holds two of its buffers, so one such buffer stays unplayed
    through any wait and is heard before the tune. Made to happen on
    purpose (paused_silence), one buffer or two make no difference."""

    BUFFER_MS = 31  # the classic pulse driver's

    @classmethod
    def setUpClass(cls):
        if LIBRARY != "classic":
            raise unittest.SkipTest("the compatibility layer looks up its sound functions itself")
        require_server("pulseaudio")

    def test_the_start_does_not_depend_on_the_silence_written_while_paused(self):
        starts = {}
        for buffers in (1, 2):
            with self.subTest(buffers=buffers):
                run = Run("pulse", seconds=3, LD_PRELOAD=f"{FLIP_COUNTER} {PAUSED_SILENCE}",
                          PAUSED_BUFFERS=str(buffers))
                self.assertEqual((run.status, run.output), (0, b""))
                starts[buffers], _ = Timing(self, run).check_in_step()
        if len(starts) == 2:
            print(f"classic pulseaudio pulse: start {starts[1]:+.1f} ms after one silent buffer, "
                  f"{starts[2]:+.1f} ms after two")
            self.assertLess(abs(starts[1] - starts[2]), self.BUFFER_MS / 2,
                            "the start moved with the silence written while paused")


def window_and_libraries(display, pid, server):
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
