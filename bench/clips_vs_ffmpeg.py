#!/usr/bin/env python3
"""Clips as people have them, timed side by side in one run.

  bench/clips_vs_ffmpeg.py --before OLD_EFFECTS [--effects build/release/cli/effects] [--runs 3]

1. A join of two 1920x1080 progressive 8-bit SDR clips of 8 s at 30 fps
   (one 1 s transition, x264 medium CRF 23) by this build and by
   OLD_EFFECTS (a build from before a change: the exact scaler rounding,
   the nearest frame, the deinterlacer's check): the ratio of wall times,
   this over the old (target <= 1.05).
2. A join of two 1920x1080 interlaced clips of 8 s at 25 frames a second
   (top field first), deinterlaced (--deinterlace auto, at 25 fps), beside
   FFmpeg's graph doing the same: bwdif, xfade and acrossfade, into libx264
   at the same preset and CRF. The ratio of wall times, ours over FFmpeg's
   (target <= 0.8).

3. With --loudness-minutes M: a join of two clips of M / 2 minutes at
   640x360 (x264 ultrafast) with --loudness -16 and without it: the ratio
   of wall times (target <= 1.2 for 10 minutes: one pass over the sound
   alone).

Runs alternate; medians of the wall times are printed. Needs ffmpeg
(scripts/install-deps --test-tools). The clips are made in a temporary
folder, removed at the end.
"""
import argparse
import pathlib
import statistics
import subprocess
import tempfile

from join_vs_ffmpeg import run_once

SECONDS, TRANSITION, PRESET, CRF = 8, 1, "medium", 23


def make(path, args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args, str(path)], check=True)


def progressive(path, tone):
    make(path, ["-f", "lavfi", "-i", f"testsrc2=s=1920x1080:r=30:d={SECONDS}", "-f", "lavfi", "-i",
                f"sine=frequency={tone}:sample_rate=48000:duration={SECONDS}", "-c:v", "libx264", "-preset",
                "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"])


def interlaced(path, tone):
    make(path, ["-f", "lavfi", "-i", f"testsrc2=s=1920x2160:r=50:d={SECONDS}", "-f", "lavfi", "-i",
                f"sine=frequency={tone}:sample_rate=48000:duration={SECONDS}", "-vf",
                "tinterlace=interleave_top,fieldorder=tff,scale=1920:1080:interl=1,setsar=1,format=yuv420p", "-c:v",
                "libx264", "-preset", "ultrafast", "-crf", "18", "-flags", "+ildct+ilme", "-x264-params", "tff=1",
                "-c:a", "aac", "-ac", "2"])


def our_join(effects, clips, out, extra=()):
    return [effects, "join", *clips, "--effect", "5", "--duration", str(TRANSITION), "--preset", PRESET, "--crf",
            str(CRF), *extra, "-o", out, "-y", "--quiet"]


def ffmpeg_bwdif_join(clips, out):
    parts = [f"[{i}:v]bwdif=mode=send_frame:parity=auto:deint=interlaced,settb=AVTB[v{i}]" for i in range(2)]
    parts.append(f"[v0][v1]xfade=transition=slideright:duration={TRANSITION}:offset={SECONDS - TRANSITION}[v]")
    parts.append(f"[0:a][1:a]acrossfade=d={TRANSITION}[a]")
    return ["ffmpeg", "-v", "error", "-y", "-i", clips[0], "-i", clips[1], "-filter_complex", ";".join(parts),
            "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", PRESET, "-crf", str(CRF), "-c:a", "aac",
            "-b:a", "192k", out]


def median_times(runs, commands):
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            times[i].append(run_once(command)[0])
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--before", required=True, help="an effects binary from before the change")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--loudness-minutes", type=float, default=0)
    parser.add_argument("--skip-joins", action="store_true", help="only the loudness case")
    options = parser.parse_args()
    effects = pathlib.Path(options.effects).resolve()
    before = pathlib.Path(options.before).resolve()
    with tempfile.TemporaryDirectory(prefix="clips-bench-") as folder:
        folder = pathlib.Path(folder)
        if options.loudness_minutes > 0:
            half = options.loudness_minutes * 30
            long_clips = [folder / f"l{i}.mp4" for i in range(2)]
            for i, c in enumerate(long_clips):
                make(c, ["-f", "lavfi", "-i", f"testsrc2=s=640x360:r=30:d={half}", "-f", "lavfi", "-i",
                         f"sine=frequency={330 + 110 * i}:sample_rate=48000:duration={half}", "-c:v", "libx264",
                         "-preset", "ultrafast", "-c:a", "aac", "-ac", "2"])
            plain, loud = median_times(options.runs, [
                [effects, "join", *long_clips, "--preset", "ultrafast", "-o", folder / "plain.mp4", "-y", "--quiet"],
                [effects, "join", *long_clips, "--preset", "ultrafast", "--loudness", "-16", "-o",
                 folder / "loud.mp4", "-y", "--quiet"]])
            print(f"{options.loudness_minutes:g}-minute join at 640x360, x264 ultrafast, {options.runs} runs each:")
            print(f"  --loudness -16 {loud:6.2f} s   without {plain:6.2f} s   ratio {loud / plain:.3f}  (target <= 1.20)")
        if options.skip_joins:
            return
        clips = [folder / f"p{i}.mp4" for i in range(2)]
        for i, c in enumerate(clips):
            progressive(c, 330 + 110 * i)
        now, old = median_times(options.runs, [our_join(effects, clips, folder / "now.mp4"),
                                               our_join(before, clips, folder / "old.mp4")])
        print(f"1080p30 progressive join, 2 x {SECONDS} s, x264 {PRESET} crf {CRF}, {options.runs} runs each:")
        print(f"  this build {now:6.2f} s   before {old:6.2f} s   ratio {now / old:.3f}  (target <= 1.05)")
        clips = [folder / f"i{i}.mp4" for i in range(2)]
        for i, c in enumerate(clips):
            interlaced(c, 330 + 110 * i)
        ours, theirs = median_times(options.runs, [our_join(effects, clips, folder / "ours.mp4"),
                                                   ffmpeg_bwdif_join(clips, folder / "theirs.mp4")])
        print(f"1080i25 join deinterlaced, 2 x {SECONDS} s, x264 {PRESET} crf {CRF}, {options.runs} runs each:")
        print(f"  ours {ours:6.2f} s   ffmpeg bwdif+xfade+acrossfade {theirs:6.2f} s   ratio {ours / theirs:.3f}"
              f"  (target <= 0.80)")


if __name__ == "__main__":
    main()
