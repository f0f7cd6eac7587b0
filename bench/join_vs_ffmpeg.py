#!/usr/bin/env python3
"""`effects join` beside an FFmpeg xfade + acrossfade graph, and its memory
over short and long inputs.

  bench/join_vs_ffmpeg.py [--effects build/release/cli/effects] [--runs 3]
                          [--length-size 1280x720] [--skip-lengths]

1. Four clips of 10 s, H.264 with AAC: 1920x1080 at 30 fps, 1280x720 at
   30 fps, 1920x1080 at 25 fps, 1920x1080 at 30 fps, joined with three 1 s
   transitions into an H.264 MP4 at the same preset and CRF (medium, 23):
   ours (`effects join`, effect 5, the clips' sound crossfaded) and FFmpeg's
   (scale + pad, fps and format to make the inputs alike, xfade slideright
   with its offsets worked out, acrossfade). Runs alternate, ours first; the
   medians of wall time and peak resident memory (wait4) and the ratios ours
   over theirs are printed (targets: time <= 0.7, memory <= 0.5).
2. The same join of two clips of 30 s (1 minute of input) and of 5 minutes
   (10 minutes of input), at --length-size: our peak memory of each and
   their ratio (target: within 10 %).

Needs ffmpeg (scripts/install-deps --test-tools). The clips are made in a
temporary folder, which is removed at the end.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

CLIPS = [(1920, 1080, 30), (1280, 720, 30), (1920, 1080, 25), (1920, 1080, 30)]
SECONDS, TRANSITION, PRESET, CRF = 10, 1, "medium", 23


def run_once(args):
    """(wall seconds, peak KiB) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    err = process.stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"join_vs_ffmpeg.py: {' '.join(map(str, args))} failed:\n{err}")
    return wall, usage.ru_maxrss


def make_clip(path, width, height, fps, seconds, tone):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=s={width}x{height}:r={fps}:d={seconds}", "-f", "lavfi", "-i",
                    f"sine=frequency={tone}:sample_rate=48000:duration={seconds}", "-c:v", "libx264", "-preset",
                    "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", str(path)],
                   check=True)


def ffmpeg_join(clips, out):
    """FFmpeg's graph for the join: each input scaled and padded to the first's
    size, its rate made the first's, its format 4:2:0, then xfade and
    acrossfade in a chain, each offset the length so far less the overlaps."""
    width, height, fps = CLIPS[0]
    parts, offset = [], 0.0
    for i in range(len(clips)):
        parts.append(f"[{i}:v]scale={width}:{height}:force_original_aspect_ratio=decrease,"
                     f"pad={width}:{height}:(ow-iw)/2:(oh-ih)/2,setsar=1,fps={fps},format=yuv420p,settb=AVTB[v{i}]")
        parts.append(f"[{i}:a]aformat=sample_rates=48000:channel_layouts=stereo[a{i}]")
    last_v, last_a = "v0", "a0"
    for i in range(1, len(clips)):
        offset += SECONDS - TRANSITION
        parts.append(f"[{last_v}][v{i}]xfade=transition=slideright:duration={TRANSITION}:offset={offset}[x{i}]")
        parts.append(f"[{last_a}][a{i}]acrossfade=d={TRANSITION}[y{i}]")
        last_v, last_a = f"x{i}", f"y{i}"
    args = ["ffmpeg", "-v", "error", "-y"]
    for c in clips:
        args += ["-i", str(c)]
    args += ["-filter_complex", ";".join(parts), "-map", f"[{last_v}]", "-map", f"[{last_a}]", "-c:v", "libx264",
             "-preset", PRESET, "-crf", str(CRF), "-c:a", "aac", "-b:a", "192k", str(out)]
    return args


def our_join(effects, clips, out, preset=PRESET):
    return [effects, "join", *clips, "--effect", "5", "--duration", str(TRANSITION), "--preset", preset,
            "--crf", str(CRF), "-o", out, "-y", "--quiet"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--length-size", default="1280x720")
    parser.add_argument("--skip-lengths", action="store_true")
    options = parser.parse_args()
    effects = pathlib.Path(options.effects).resolve()

    with tempfile.TemporaryDirectory(prefix="join-bench-") as folder:
        folder = pathlib.Path(folder)
        clips = []
        for i, (w, h, fps) in enumerate(CLIPS):
            clips.append(folder / f"clip{i}.mp4")
            make_clip(clips[-1], w, h, fps, SECONDS, 220 * (i + 2))
        ours_out, theirs_out = folder / "ours.mp4", folder / "theirs.mp4"
        ours, theirs = [], []
        for _ in range(options.runs):
            ours.append(run_once(our_join(effects, clips, ours_out)))
            theirs.append(run_once(ffmpeg_join(clips, theirs_out)))
        ours_time, theirs_time = statistics.median(r[0] for r in ours), statistics.median(r[0] for r in theirs)
        ours_peak, theirs_peak = statistics.median(r[1] for r in ours), statistics.median(r[1] for r in theirs)
        print(f"join of 4 x {SECONDS} s (1080p and 720p, 30 and 25 fps), 3 transitions of {TRANSITION} s, "
              f"x264 {PRESET} crf {CRF}, {options.runs} runs each:")
        print(f"  wall time    ours {ours_time:7.2f} s   ffmpeg {theirs_time:7.2f} s   ratio {ours_time / theirs_time:.2f}"
              f"  (target <= 0.70)")
        print(f"  peak memory  ours {ours_peak / 1024:7.0f} MB  ffmpeg {theirs_peak / 1024:7.0f} MB  ratio "
              f"{ours_peak / theirs_peak:.2f}  (target <= 0.50)")
        for f in clips:
            f.unlink()

        if options.skip_lengths:
            return
        w, h = (int(v) for v in options.length_size.split("x"))
        peaks = {}
        for minutes in (1, 10):
            clip = folder / f"long{minutes}.mp4"
            make_clip(clip, w, h, 30, minutes * 30, 440)
            _, peaks[minutes] = run_once(our_join(effects, [clip, clip], ours_out, "ultrafast"))
            clip.unlink()
        print(f"join of two clips at {w}x{h}, x264 ultrafast: peak memory 1 min of input {peaks[1] / 1024:.0f} MB, "
              f"10 min {peaks[10] / 1024:.0f} MB, ratio {peaks[10] / peaks[1]:.3f}  (target <= 1.10)")


if __name__ == "__main__":
    main()
