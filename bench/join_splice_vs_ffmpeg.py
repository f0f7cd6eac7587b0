#!/usr/bin/env python3
"""A spliced `effects join` beside the whole re-encode and FFmpeg's xfade +
acrossfade graph, in one run.

  bench/join_splice_vs_ffmpeg.py [--effects build/release/cli/effects] [--runs 3]
                                 [--seconds 300] [--clips 2] [--skip-ffmpeg]

Makes --clips clips of --seconds each, 1920x1080 at 30 fps, H.264 (libx264,
a keyframe every 2 s) with AAC, and joins them with 1 s transitions into an
H.264 MP4, x264 medium at CRF 23 wherever frames are encoded:

  spliced   `effects join` (the frames outside the transitions copied),
  reencode  `effects join --reencode` (every frame encoded, as before),
  ffmpeg    FFmpeg's xfade + acrossfade graph into libx264 (skipped with
            --skip-ffmpeg).

Runs alternate, spliced first; prints the medians of wall time and peak
resident memory (wait4) and the ratios spliced over each of the others
(targets: <= 0.1 of the re-encode, <= 0.05 of FFmpeg for two clips and
<= 0.1 for ten, peak memory <= 300 MB). Needs ffmpeg; the clips are made in
a temporary folder, removed at the end.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT, FPS, GOP, TRANSITION, PRESET, CRF = 1920, 1080, 30, 60, 1, "medium", 23


def run_once(args):
    """(wall seconds, peak KiB, standard error) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"join_splice_vs_ffmpeg.py: {' '.join(map(str, args))} failed:\n{err}")
    return wall, usage.ru_maxrss, err


def make_clip(path, seconds, tone, pattern):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"{pattern}=s={WIDTH}x{HEIGHT}:r={FPS}:d={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency={tone}:sample_rate=48000:duration={seconds}", "-c:v", "libx264", "-preset",
                    "veryfast", "-crf", "20", "-g", str(GOP), "-keyint_min", str(GOP), "-sc_threshold", "0",
                    "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                    "-c:a", "aac", "-ac", "2", str(path)],
                   check=True)


def ffmpeg_join(clips, seconds, out):
    parts, offset = [], 0.0
    last_v, last_a = "0:v", "0:a"
    for i in range(1, len(clips)):
        offset += seconds - TRANSITION
        parts.append(f"[{last_v}][{i}:v]xfade=transition=slideright:duration={TRANSITION}:offset={offset}[x{i}]")
        parts.append(f"[{last_a}][{i}:a]acrossfade=d={TRANSITION}[y{i}]")
        last_v, last_a = f"x{i}", f"y{i}"
    args = ["ffmpeg", "-v", "error", "-y"]
    for c in clips:
        args += ["-i", str(c)]
    args += ["-filter_complex", ";".join(parts), "-map", f"[{last_v}]", "-map", f"[{last_a}]", "-c:v", "libx264",
             "-preset", PRESET, "-crf", str(CRF), "-c:a", "aac", str(out)]
    return args


def our_join(effects, clips, out, *extra):
    return [effects, "join", *clips, "--effect", "5", "--duration", str(TRANSITION), "--preset", PRESET,
            "--crf", str(CRF), "-o", out, "-y", *extra]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=300)
    parser.add_argument("--clips", type=int, default=2)
    parser.add_argument("--skip-ffmpeg", action="store_true")
    options = parser.parse_args()
    effects = pathlib.Path(options.effects).resolve()

    with tempfile.TemporaryDirectory(prefix="splice-bench-") as folder:
        folder = pathlib.Path(folder)
        clips = []
        for i in range(options.clips):
            clips.append(folder / f"clip{i}.mp4")
            make_clip(clips[-1], options.seconds, 220 + 110 * i, "testsrc2" if i % 2 == 0 else "testsrc")
        out = {name: folder / f"{name}.mp4" for name in ("spliced", "reencode", "ffmpeg")}
        runs = {name: [] for name in out}
        summary = ""
        for _ in range(options.runs):
            wall, peak, err = run_once(our_join(effects, clips, out["spliced"]))
            if "frames copied" not in err:
                sys.exit(f"join_splice_vs_ffmpeg.py: the join was not spliced:\n{err}")
            summary = err.strip().splitlines()[-1]
            runs["spliced"].append((wall, peak))
            wall, peak, _ = run_once(our_join(effects, clips, out["reencode"], "--reencode", "--quiet"))
            runs["reencode"].append((wall, peak))
            if not options.skip_ffmpeg:
                wall, peak, _ = run_once(ffmpeg_join(clips, options.seconds, out["ffmpeg"]))
                runs["ffmpeg"].append((wall, peak))
        print(f"join of {options.clips} x {options.seconds} s, {WIDTH}x{HEIGHT} at {FPS} fps, H.264 with a keyframe "
              f"every {GOP // FPS} s, {options.clips - 1} transition(s) of {TRANSITION} s, x264 {PRESET} crf {CRF}, "
              f"{options.runs} runs each:")
        print(f"  {summary}")
        median = {name: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
                  for name, rs in runs.items() if rs}
        spliced_wall, spliced_peak = median["spliced"]
        for name, (wall, peak) in median.items():
            ratio = "" if name == "spliced" else f"   spliced / {name}: {spliced_wall / wall:.3f}"
            print(f"  {name:9s} wall {wall:8.2f} s   peak {peak / 1024:6.0f} MB{ratio}")
        target = 0.05 if options.clips <= 2 else 0.1
        print(f"  targets: spliced / reencode <= 0.1, spliced / ffmpeg <= {target}, spliced peak <= 300 MB")


if __name__ == "__main__":
    main()
