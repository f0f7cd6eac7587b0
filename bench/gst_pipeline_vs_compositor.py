#!/usr/bin/env python3
"""standardeffects in a real pipeline, beside compositor doing a crossfade.

    bench/gst_pipeline_vs_compositor.py [--build DIR] [--effect N] [--size WxH] [--frames N] [--runs N]
                                        [--preset P] [--markdown FILE]

Two H.264 files of FRAMES frames at 25 a second (1920x1080 by default, made
by FFmpeg at the start: testsrc2, and testsrc2 turned and tinted) are
decoded, mixed and encoded again by gst-launch-1.0:

  ours        filesrc ! decodebin ! standardeffects effect=N duration=(the whole file) ! x264enc ! fakesink
  compositor  filesrc ! decodebin ! compositor sink_1::alpha=0.5 ! x264enc ! fakesink

with no videoconvert anywhere: the decoders' I420 goes into the mixer and
the mixer's I420 into the encoder (x264enc speed-preset=P, ultrafast by
default, so that the encoder does not hide the mixer's cost; --tune adds
x264enc's tune, such as zerolatency, which turns its frame threads off). A
third pipeline, ours in RGBA with videoconvert before and after, shows what
the conversions cost when they are separate elements. Each round runs the
pipelines in turn; each figure is the median of --runs rounds. Prints frames
a second and ours / compositor (the target: at least 0.9).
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


def run(args, env):
    start = time.perf_counter()
    done = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(map(str, args))}\n{done.stdout[-2000:]}{done.stderr[-2000:]}")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--effect", type=int, default=41)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--preset", default="ultrafast")
    parser.add_argument("--tune")
    parser.add_argument("--markdown")
    a = parser.parse_args()
    build = Path(a.build).resolve()
    for tool in ("gst-launch-1.0", "ffmpeg"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: scripts/install-deps --test-tools installs it")
    work = Path(tempfile.mkdtemp(prefix="gst-pipeline-bench-"))
    env = dict(os.environ, GST_PLUGIN_PATH=str(build / "plugins" / "gstreamer-1.0"),
               GST_REGISTRY=str(work / "registry.bin"))
    try:
        files = []
        for name, extra in (("a", ""), ("b", ",hue=h=150,hflip")):
            path = work / f"{name}.mp4"
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={a.size}:r=25{extra}",
                            "-frames:v", str(a.frames), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                            path], check=True)
            files.append(path)

        encoder = ["x264enc", f"speed-preset={a.preset}"] + ([f"tune={a.tune}"] if a.tune else [])

        def pipeline(mixer, converted=False):
            sources = []
            for i, path in enumerate(files):
                sources += ["filesrc", f"location={path}", "!", "decodebin", "!"]
                if converted:
                    sources += ["videoconvert", "!", "video/x-raw,format=RGBA", "!"]
                sources += [f"m.sink_{i}"]
            after = ["!", "videoconvert"] if converted else []
            return ["gst-launch-1.0", "-q", *mixer.split(), "name=m", *after, "!", *encoder, "!", "fakesink",
                    "sync=false", *sources]

        seconds = a.frames / 25
        mixers = {
            f"standardeffects effect={a.effect}": f"standardeffects effect={a.effect} duration={seconds}",
            "compositor (alpha crossfade)": "compositor sink_1::alpha=0.5",
        }
        pipelines = {name: pipeline(mixer) for name, mixer in mixers.items()}
        pipelines[f"standardeffects effect={a.effect}, RGBA through videoconvert"] = pipeline(
            mixers[f"standardeffects effect={a.effect}"], converted=True)
        rates = {name: [] for name in pipelines}
        for _ in range(a.runs):
            for name, args in pipelines.items():
                rates[name].append(a.frames / run(args, env))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    fps = {name: statistics.median(v) for name, v in rates.items()}
    ours, theirs = list(fps.values())[:2]
    settings = f"speed-preset={a.preset}" + (f" tune={a.tune}" if a.tune else "")
    title = (f"decodebin → mixer → x264enc ({settings}), two H.264 files of {a.frames} frames, {a.size} at 25 fps; "
             f"frames a second (median of {a.runs}, load average {os.getloadavg()[0]:.0f} at the end)")
    print(title)
    for name, rate in fps.items():
        print(f"  {name:<40} {rate:8.1f} fps   runs {', '.join(f'{r:.1f}' for r in rates[name])}")
    print(f"  ours / compositor {ours / theirs:.2f} (target: at least 0.9)")
    if a.markdown:
        with open(a.markdown, "a") as f:
            f.write(f"\n{title}\n\n| mixer | frames a second | runs |\n|---|---:|---|\n")
            for name, rate in fps.items():
                f.write(f"| {name} | {rate:.1f} | {', '.join(f'{r:.1f}' for r in rates[name])} |\n")
            f.write(f"\nours / compositor: **{ours / theirs:.2f}** (target: at least 0.9)\n")


if __name__ == "__main__":
    main()
