#!/usr/bin/env python3
"""Our GIFs beside FFmpeg's per-frame palettes, on the same frames: time, PSNR, size.

For each case, renders effect 41 (640x426, 31 frames at 30 fps) as PNG frames
and times, alternating runs, our whole `effects render ... -o x.gif` against
FFmpeg making a GIF of those PNG frames with a palette of each frame's own
(palettegen=stats_mode=single, paletteuse=new=1, its default dithering).
Then decodes both GIFs with ffmpeg and compares every rendered frame with the
GIF frame shown at its start time: PSNR (from the mean squared error over
all frames and channels) and file size.

  bench/gif_vs_ffmpeg.py [--effects build/release/cli/effects] [--runs N] [--photos A B]... [--markdown FILE]

Cases: the built-in demo pictures; FFmpeg's testsrc2 to its Mandelbrot set;
two photographs (scikit-image's rocket and coffee, when installed) and each
pair given with --photos. Targets: CPU <= 1.0x and wall <= 0.5x FFmpeg's,
PSNR >= FFmpeg's, size <= 1.05x. Needs ffmpeg, ffprobe and NumPy
(scripts/install-deps --test-tools).
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

WIDTH, HEIGHT, FRAMES, FPS = 640, 426, 30, 30
PHOTOS = pathlib.Path("/usr/lib/python3/dist-packages/skimage/data")


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)


def timed(args):
    """(wall seconds, CPU seconds) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"gif_vs_ffmpeg.py: {' '.join(map(str, args))} failed")
    return wall, usage.ru_utime + usage.ru_stime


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


def measure(effects, name, pictures, work, runs):
    folder = work / name
    (folder / "frames").mkdir(parents=True)
    common = [*pictures, "--effect", "41", "--size", f"{WIDTH}x{HEIGHT}", "--fit", "cover",
              "--frames", str(FRAMES), "--fps", str(FPS), "-q", "-y"]
    run(effects, "render", *common, "-o", folder / "frames" / "f%03d.png")
    ours = [effects, "render", *common, "-o", folder / "ours.gif"]
    theirs = ["ffmpeg", "-v", "error", "-framerate", FPS, "-i", folder / "frames" / "f%03d.png", "-vf",
              "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1", "-y", folder / "ffmpeg.gif"]
    times = {"ours": [], "ffmpeg": []}
    for _ in range(runs):
        times["ours"].append(timed(ours))
        times["ffmpeg"].append(timed(theirs))
    reference = []
    for k in range(FRAMES + 1):
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", folder / "frames" / f"f{k:03}.png", "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        reference.append(np.frombuffer(raw, np.uint8).reshape(HEIGHT, WIDTH, 3).astype(np.float64))
    result = {}
    for label in ("ours", "ffmpeg"):
        gif = folder / f"{label}.gif"
        wall = statistics.median(t[0] for t in times[label])
        cpu = statistics.median(t[1] for t in times[label])
        result[label] = (wall, cpu, psnr(gif, reference), gif.stat().st_size)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--photos", nargs=2, action="append", default=[], metavar=("A", "B"))
    parser.add_argument("--markdown")
    args = parser.parse_args()
    photos = args.photos
    if (PHOTOS / "rocket.jpg").exists() and (PHOTOS / "coffee.png").exists():
        photos = [[PHOTOS / "rocket.jpg", PHOTOS / "coffee.png"], *photos]
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"testsrc2=size={WIDTH}x{HEIGHT}", "-frames:v", "1",
            work / "testsrc2.png")
        run("ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"mandelbrot=size={WIDTH}x{HEIGHT}", "-frames:v", "1",
            work / "mandelbrot.png")
        cases = [("demo", []), ("testsrc2-mandelbrot", [work / "testsrc2.png", work / "mandelbrot.png"])]
        cases += [(f"photos-{i + 1}", [pathlib.Path(a).resolve(), pathlib.Path(b).resolve()])
                  for i, (a, b) in enumerate(photos)]
        header = (f"{'case':20} {'wall ms':>13} {'CPU ms':>13} {'wall':>5} {'CPU':>5} {'PSNR dB':>13} "
                  f"{'KB':>15} {'size':>5}  target")
        print(f"GIF, effect 41, {WIDTH}x{HEIGHT}, {FRAMES + 1} frames (medians of {args.runs} runs; "
              "ours / FFmpeg's per-frame palettes)")
        print(header)
        rows = []
        failed = False
        for name, pictures in cases:
            r = measure(args.effects, name, pictures, work, args.runs)
            (ow, oc, od, os_), (fw, fc, fd, fs) = r["ours"], r["ffmpeg"]
            ok = oc <= fc and ow <= 0.5 * fw and od >= fd and os_ <= 1.05 * fs
            failed |= not ok
            rows.append((name, ow, oc, fw, fc, od, fd, os_, fs, ok))
            print(f"{name:20} {ow * 1e3:6.0f} {fw * 1e3:6.0f} {oc * 1e3:6.0f} {fc * 1e3:6.0f} {ow / fw:5.2f} "
                  f"{oc / fc:5.2f} {od:6.2f} {fd:6.2f} {os_ / 1000:7.1f} {fs / 1000:7.1f} {os_ / fs:5.2f}  "
                  f"{'met' if ok else 'MISSED'}", flush=True)
    if args.markdown:
        with open(args.markdown, "a") as md:
            md.write(f"\n### GIF against FFmpeg's per-frame palettes: effect 41, {WIDTH}x{HEIGHT}, {FRAMES + 1} frames "
                     f"(medians of {args.runs} runs)\n\n"
                     "| case | ours: wall | CPU | PSNR | size | FFmpeg: wall | CPU | PSNR | size "
                     "| ours / FFmpeg: wall | CPU | size |\n"
                     "|:---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n")
            for name, ow, oc, fw, fc, od, fd, os_, fs, ok in rows:
                md.write(f"| {name} | {ow * 1e3:.0f} ms | {oc * 1e3:.0f} ms | {od:.2f} dB | {os_ / 1000:.0f} KB "
                         f"| {fw * 1e3:.0f} ms | {fc * 1e3:.0f} ms | {fd:.2f} dB | {fs / 1000:.0f} KB "
                         f"| {ow / fw:.2f} | {oc / fc:.2f} | {os_ / fs:.2f} |\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
