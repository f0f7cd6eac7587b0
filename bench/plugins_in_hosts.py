#!/usr/bin/env python3
"""The plug-ins' cost per frame inside GStreamer, beside the frame function.

    bench/plugins_in_hosts.py [--build DIR] [--effect N] [--size WxH] [--runs N] [--markdown FILE]

Two pictures made by FFmpeg (testsrc2 and mandelbrot, 1920x1080 by
default) are pushed by imagefreeze at 30 frames a second through
gst-launch-1.0 into fakesink:
  standardeffects       the native element, effect N over the frames' time
  frei0r-mixer-...      the effect's frei0r plug-in in GStreamer's frei0r mixer
  compositor, videomixer  GStreamer's own crossfade (the new picture at alpha 0.5)
and the same frames are drawn by plugin_frame_bench through the frame
function, effects_render_frame, and the plug-ins' core.

A pipeline's cost per frame is the difference between a run of LONG frames
and one of its first SHORT frames, over LONG - SHORT, so that start-up,
negotiation and the pictures' decoding cancel out; the transition lasts LONG
frames in both, so the difference is frames SHORT .. LONG-1 of LONG, which
plugin_frame_bench draws. Each round runs every pipeline and the direct
calls once, in turn; each figure is the median of --runs rounds. Prints milliseconds per frame and each
plug-in's ratio to effects_render_frame (the target: at most 1.2), and to plugin_draw, which keeps its
transition from frame to frame as the plug-ins do (what the host itself adds).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SHORT, LONG = 20, 140


def run(args, env):
    start = time.perf_counter()
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(map(str, args))}\n{done.stderr[-2000:]}")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--effect", type=int, default=41)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--markdown")
    a = parser.parse_args()
    build = Path(a.build).resolve()
    for tool in ("gst-launch-1.0", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: scripts/install-deps --test-tools installs it")
    work = Path(tempfile.mkdtemp(prefix="plugins-bench-"))
    env = dict(os.environ, FREI0R_PATH=str(build / "plugins" / "frei0r-1"),
               GST_PLUGIN_PATH=str(build / "plugins" / "gstreamer-1.0"), GST_REGISTRY=str(work / "registry.bin"))
    try:
        pictures = []
        for name, source in (("old", "testsrc2"), ("new", "mandelbrot")):
            path = work / f"{name}.png"
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=s={a.size}", "-frames:v", "1",
                            path], check=True)
            pictures.append(path)
        stem = next((build / "plugins" / "frei0r-1").glob(f"standard-effects-{a.effect:03d}-*.so")).stem

        seconds = LONG / 30

        def pipeline(mixer, frames):
            def source(path):
                return (f"filesrc location={path} ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
                        f"imagefreeze num-buffers={frames} ! video/x-raw,framerate=30/1").split()
            return ["gst-launch-1.0", "-q", *mixer(frames).split(), "name=m", "!", "fakesink", "sync=false",
                    *source(pictures[0]), "!", "m.sink_0", *source(pictures[1]), "!", "m.sink_1"]

        mixers = {
            "standardeffects": lambda n: f"standardeffects effect={a.effect} duration={seconds}",
            f"frei0r-mixer-{stem}": lambda n: f"frei0r-mixer-{stem} duration={seconds}",
            "compositor (crossfade)": lambda n: "compositor sink_1::alpha=0.5",
            "videomixer (crossfade)": lambda n: "videomixer sink_1::alpha=0.5",
        }
        per_frame = {name: [] for name in mixers}
        direct = {"effects_render_frame": [], "plugin_draw": []}
        for _ in range(a.runs):
            done = subprocess.run([build / "bench" / "plugin_frame_bench", *pictures, str(a.effect), str(SHORT),
                                   str(LONG), "1"], check=True, capture_output=True, text=True).stdout
            for line in done.splitlines():
                direct[line.split()[0]].append(float(line.split()[1]))
            for name, mixer in mixers.items():
                short = run(pipeline(mixer, SHORT), env)
                long = run(pipeline(mixer, LONG), env)
                per_frame[name].append((long - short) / (LONG - SHORT) * 1000)
        frame_function = {name: statistics.median(v) for name, v in direct.items()}
    finally:
        shutil.rmtree(work, ignore_errors=True)

    reference = frame_function["effects_render_frame"]
    core = frame_function["plugin_draw"]
    rows = [("effects_render_frame (frame function, direct)", reference),
            ("plugin_draw (plug-ins' core, direct)", core)]
    rows += [(f"{name} in gst-launch-1.0", statistics.median(v)) for name, v in per_frame.items()]
    title = (f"Effect {a.effect}, {a.size}, ms per frame (median of {a.runs}; ratio to effects_render_frame, "
             "and to plugin_draw)")
    print(title)
    for name, ms in rows:
        print(f"  {name:<70} {ms:8.3f} ms  {ms / reference:5.2f}x  {ms / core:5.2f}x")
    if a.markdown:
        with open(a.markdown, "a") as f:
            f.write(f"\n{title}\n\n| what | ms per frame | ratio | to plugin_draw |\n|---|---|---|---|\n")
            for name, ms in rows:
                f.write(f"| {name} | {ms:.3f} | {ms / reference:.2f} | {ms / core:.2f} |\n")


if __name__ == "__main__":
    main()
