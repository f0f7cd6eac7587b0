#!/usr/bin/env python3
"""Our GIFs beside FFmpeg's palettegen/paletteuse, on the same PNG frames.

For each case, renders effect 41 (480x320, 31 frames at 30 fps) as PNG frames
and as our GIF, makes FFmpeg's GIF from the PNG frames (palettegen with
stats_mode=diff, paletteuse with diff_mode=rectangle and its default
dithering), decodes both GIFs with ffmpeg and compares every rendered frame
with the GIF frame shown at its start time. Prints PSNR (from the mean
squared error over all frames and channels) and file size.

  bench/gif_vs_ffmpeg.py [--effects build/release/cli/effects] [--photos A B]...

Cases: the built-in demo pictures; FFmpeg's testsrc2 to its Mandelbrot set;
and each pair of photographs given with --photos. Needs ffmpeg, ffprobe and
NumPy (scripts/install-deps --test-tools).
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

WIDTH, HEIGHT, FRAMES, FPS = 480, 320, 30, 30


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


def decode_gif(gif):
    """The GIF's frames as an array, and each one's start in hundredths of a second."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", gif, "-vsync", "passthrough", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    frames = np.frombuffer(raw, np.uint8).reshape(-1, HEIGHT, WIDTH, 3)
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts",
                            "-of", "csv=p=0", gif], check=True, capture_output=True, text=True).stdout
    starts = [int(line.split(",")[0]) for line in probe.split()]
    return frames, starts


def psnr(gif, reference):
    frames, starts = decode_gif(gif)
    total = 0.0
    for k, expected in enumerate(reference):
        t = (200 * k + FPS) // (2 * FPS)  # frame k's start, rounded to hundredths
        shown = max(i for i, s in enumerate(starts) if s <= t)
        total += np.mean((frames[shown].astype(np.float64) - expected) ** 2)
    mse = total / len(reference)
    return float("inf") if mse == 0 else 10 * np.log10(255 ** 2 / mse)


def measure(effects, name, pictures, work):
    folder = work / name
    (folder / "frames").mkdir(parents=True)
    common = [*pictures, "--effect", "41", "--size", f"{WIDTH}x{HEIGHT}", "--fit", "cover",
              "--frames", str(FRAMES), "--fps", str(FPS)]
    run(effects, "render", *common, "-o", folder / "frames" / "f%03d.png")
    run(effects, "render", *common, "-o", folder / "ours.gif")
    run("ffmpeg", "-v", "error", "-framerate", FPS, "-i", folder / "frames" / "f%03d.png", "-vf",
        "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle",
        "-y", folder / "ffmpeg.gif")
    reference = []
    for k in range(FRAMES + 1):
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", folder / "frames" / f"f{k:03}.png", "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        reference.append(np.frombuffer(raw, np.uint8).reshape(HEIGHT, WIDTH, 3).astype(np.float64))
    rows = []
    for label, gif in (("ours", folder / "ours.gif"), ("ffmpeg", folder / "ffmpeg.gif")):
        rows.append((label, psnr(gif, reference), gif.stat().st_size))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--photos", nargs=2, action="append", default=[], metavar=("A", "B"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}", "-frames:v", "1",
            work / "testsrc2.png")
        run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"mandelbrot=size={WIDTH}x{HEIGHT}", "-frames:v", "1",
            work / "mandelbrot.png")
        cases = [("demo", []), ("testsrc2-mandelbrot", [work / "testsrc2.png", work / "mandelbrot.png"])]
        cases += [(f"photos-{i + 1}", [pathlib.Path(a).resolve(), pathlib.Path(b).resolve()])
                  for i, (a, b) in enumerate(args.photos)]
        print(f"{'case':22} {'ours dB':>8} {'ffmpeg dB':>9} {'ours KB':>8} {'ffmpeg KB':>9} {'size':>6}  target")
        failed = False
        for name, pictures in cases:
            (_, ours_db, ours_size), (_, ff_db, ff_size) = measure(args.effects, name, pictures, work)
            ok = ours_db >= ff_db and ours_size <= 1.10 * ff_size
            failed |= not ok
            print(f"{name:22} {ours_db:8.2f} {ff_db:9.2f} {ours_size / 1000:8.1f} {ff_size / 1000:9.1f} "
                  f"{ours_size / ff_size:6.2f}  {'met' if ok else 'MISSED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
