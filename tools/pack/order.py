#!/usr/bin/env python3
"""Searches the order of the tiny demo's functions that packs smallest and
writes it into tools/pack/image.ld.

usage: tools/pack/order.py [STEPS [SEED]]     (after cmake --build --preset tiny)

The functions are those image.ld lists, then those it does not that the
link keeps; one the link no longer keeps is left out. Each step swaps two
functions or moves one to another place, links the demo with that order
(the tiny build's own link command, given a copy of image.ld) and codes it
under the models and opcodes that a pack of the build's demo chooses
(8k624-pack --coded-size); the order is kept when it codes smaller. As many
steps as there are processors are tried at once; STEPS (default 2000) in
all; Ctrl-C or SIGTERM ends the search sooner, keeping the best order
found. The build's next pack chooses its models again, for the new order, and
may save a few bytes more or fewer than the search measured.
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "pack", "image.ld")
BUILD = os.path.join(ROOT, "build-tiny")
LINK = os.path.join(BUILD, "demo", "CMakeFiles", "8k624-tiny.dir", "link.txt")
PACKER = os.path.join(BUILD, "tools", "pack", "8k624-pack")
STUB = os.path.join(BUILD, "tools", "pack", "8k624-stub")
LISTED = re.compile(r"^    \*\(\.text\.([^*\s]+)\)$")


def listed_functions(script):
    return [m.group(1) for line in script.splitlines() if (m := LISTED.match(line))]


def with_order(script, order):
    """image.ld with `order` in place of the functions it lists."""
    lines = [line for line in script.splitlines() if not LISTED.match(line)]
    at = lines.index("    *(.text.*)")
    return "\n".join(lines[:at] + [f"    *(.text.{name})" for name in order] + lines[at:]) + "\n"


class Linker:
    """The tiny build's link of the unpacked demo, with another script."""

    def __init__(self, folder):
        with open(LINK) as f:
            self.command = f.read().strip()
        if f"-Wl,-T,{SCRIPT}" not in self.command or " -o ../8k624-unpacked " not in self.command:
            sys.exit(f"order.py: {LINK} is not the link this script knows")
        self.folder = folder

    def link(self, script, name, *extra):
        script_path, program = (os.path.join(self.folder, name + suffix) for suffix in (".ld", ""))
        with open(script_path, "w") as f:
            f.write(script)
        command = (self.command.replace(f"-Wl,-T,{SCRIPT}", f"-Wl,-T,{script_path}")
                   .replace(" -o ../8k624-unpacked ", f" -o {program} {' '.join(extra)} "))
        subprocess.run(command, shell=True, check=True, cwd=os.path.join(BUILD, "demo"), start_new_session=True)
        return program


def kept_functions(linker, script):
    """The functions whose sections the link keeps, from its map."""
    linker.link(script, "mapped", f"-Wl,-Map={os.path.join(linker.folder, 'map')}")
    with open(os.path.join(linker.folder, "map")) as f:
        return {m.group(1) for line in f if (m := re.match(r"^ \.text\.(\S+)", line))} - {"entry"}


def packs_choice(program, folder):
    """The models and opcodes a pack of `program` chooses, as it prints them."""
    out = subprocess.run([PACKER, STUB, program, os.path.join(folder, "packed")],
                         capture_output=True, text=True, check=True).stdout
    return next(line[len("8k624-pack: "):] for line in out.splitlines() if "contexts" in line)


def coded_size(program, choice):
    out = subprocess.run([PACKER, "--coded-size", program, choice], capture_output=True, text=True, check=True,
                         start_new_session=True)
    return int(out.stdout)


def step(order, rng):
    """The order with two functions swapped or one moved."""
    changed = list(order)
    i, j = rng.sample(range(len(changed)), 2)
    if rng.random() < 0.5:
        changed[i], changed[j] = changed[j], changed[i]
    else:
        changed.insert(j, changed.pop(i))
    return changed


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    with open(SCRIPT) as f:
        script = f.read()
    with tempfile.TemporaryDirectory(prefix="8k624-order-") as folder:
        linker = Linker(folder)
        kept = kept_functions(linker, script)
        order = [name for name in listed_functions(script) if name in kept]
        order += sorted(kept - set(order))
        program = linker.link(with_order(script, order), "start")
        choice = packs_choice(program, folder)
        best = first = coded_size(program, choice)
        print(f"order.py: {len(order)} functions, {first} bytes coded under {choice}", flush=True)
        workers = os.cpu_count() or 1

        # Ctrl-C or SIGTERM ends the search after the steps under way (the
        # links and packers run in sessions of their own, out of Ctrl-C's way).
        stopping = []
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, lambda *_: stopping.append(True))

        def measure(job):
            index, trial = job
            return coded_size(linker.link(with_order(script, trial), f"trial{index}"), choice), trial

        with ThreadPoolExecutor(workers) as pool:
            for done in range(0, steps, workers):
                if stopping:
                    print(f"order.py: stopped after {done} steps", flush=True)
                    break
                trials = [(i, step(order, rng)) for i in range(min(workers, steps - done))]
                size, trial = min(pool.map(measure, trials), key=lambda result: result[0])
                if size < best:
                    best, order = size, trial
                    print(f"order.py: step {done + len(trials)}: {best} bytes", flush=True)
    with open(SCRIPT, "w") as f:
        f.write(with_order(script, order))
    print(f"order.py: {first} -> {best} bytes coded; {SCRIPT} written")


if __name__ == "__main__":
    main()
