#!/usr/bin/env python3
"""Python's frames() beside the tool's raw output, side by side in one run.

    PYTHONPATH=python python3 bench/python_frames.py [--effect 41] [--size 640x360] [--frames 300] [--runs 5]

Each run times, alternately, `effects render --format rgba -o -` (frames to
a pipe, read and dropped) and `standard_effects.frames()` making the same
frames (each a new NumPy array, as a caller takes them), and the same with
Transition.frame(..., out=array) into one array of the caller's own. Both
draw through the same render step, so the difference is the cost of the
binding. Prints the per-frame medians and their ratios (the target: frames()
at most 1.2x the tool's per-frame cost).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "python"))
import standard_effects as se  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--effect", default="41")
    p.add_argument("--size", default="640x360")
    p.add_argument("--frames", type=int, default=300)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--tool", default=os.path.join(ROOT, "build", "release", "cli", "effects"))
    a = p.parse_args()
    width, height = (int(v) for v in a.size.split("x"))
    rng = np.random.default_rng(1)
    old = rng.integers(0, 256, (height, width, 4), np.uint8)
    new = rng.integers(0, 256, (height, width, 4), np.uint8)
    old[..., 3] = new[..., 3] = 255
    tmp = os.path.join(ROOT, "build", "bench-python")
    os.makedirs(tmp, exist_ok=True)
    old_png, new_png = os.path.join(tmp, "old.png"), os.path.join(tmp, "new.png")
    for array, name in ((old, old_png), (new, new_png)):
        with se.RasterPictureBox.from_array(array) as box:
            box.save_png(name)
    count = a.frames + 1
    frame_bytes = width * height * 4

    def tool():
        start = time.perf_counter()
        proc = subprocess.Popen([a.tool, "render", old_png, new_png, "--effect", a.effect, "--frames", str(a.frames),
                                 "--format", "rgba", "-o", "-", "-q"], stdout=subprocess.PIPE)
        while proc.stdout.read(frame_bytes * 16):
            pass
        if proc.wait() != 0:
            raise SystemExit("effects render failed")
        return (time.perf_counter() - start) / count

    def frames():
        start = time.perf_counter()
        for _ in se.frames(old_png, new_png, a.effect, frames=a.frames):
            pass
        return (time.perf_counter() - start) / count

    def into_array():
        start = time.perf_counter()
        out = np.empty((height, width, 4), np.uint8)
        with se.Transition(old_png, new_png, a.effect) as t:
            for k in range(count):
                t.frame(k, a.frames, out=out)
        return (time.perf_counter() - start) / count

    times = {"tool": [], "frames": [], "into_array": []}
    for _ in range(a.runs):
        times["tool"].append(tool())
        times["frames"].append(frames())
        times["into_array"].append(into_array())
    base = statistics.median(times["tool"])
    print(f"effect {a.effect}, {width}x{height}, {count} frames, median of {a.runs} alternating runs "
          "(each from the picture files, so fixed costs are included)")
    for name, label in (("tool", "effects render --format rgba -o -"), ("frames", "standard_effects.frames()"),
                        ("into_array", "Transition.frame(out=array)")):
        m = statistics.median(times[name])
        print(f"  {label:36s} {m * 1e6:8.1f} us a frame   {m / base:5.2f}x the tool")


if __name__ == "__main__":
    main()
