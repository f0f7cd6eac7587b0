#!/usr/bin/env python3
"""`effects slideshow` of 20 pictures at 1920x1080 beside FFmpeg's xfade chain
making the same show, both into H.264 MP4 at the same preset and CRF.

  bench/slideshow_vs_ffmpeg.py [--effects build/release/cli/effects] [--runs 3]
                               [--pictures 20] [--hold 2] [--duration 1]
                               [--skip-psnr] [--markdown FILE]

The pictures are made here, photograph-like: a sky of smooth gradients,
hills of soft noise, lit discs and boxes with blurred edges, fine grain
(NumPy and Pillow), saved as JPEG (quality 92), as photographs come.

Ours: `effects slideshow P... --effect 10 --filter nearest --hold H
--duration D --fps 30 --preset medium --crf 23`. FFmpeg's: each picture
looped for as long as it is on screen (`-loop 1 -framerate 30 -t T -i P`:
H + D for the first and the last, H + 2 D for the others, since a picture is
seen through its transition in, its hold and its transition out), the inputs
chained through `xfade=transition=wipeleft` with the offsets worked out
(transition k starts at k (H + D) - D), `-c:v libx264 -preset medium -crf 23
-pix_fmt yuv420p`, FFmpeg choosing its threads as it does by default. Both
shows have 20 H + 19 D seconds of frames.

Runs alternate, ours first; wall time, CPU time (user + system) and peak
resident memory come from wait4(). Prints the medians and each run's ratios
(ours / FFmpeg's: below 1, ours is faster), target wall <= 0.7.

Quality: each MP4 is compared with the frames it was made from, decoded
by FFmpeg to RGB with the matrix it was encoded with (ours: BT.709, limited
range; FFmpeg's: its default BT.601): ours with our lossless frames (`effects
slideshow ... --format rgba -o -`), FFmpeg's with its graph's frames before
the encoder. The PSNR (from the mean squared error over every frame and
channel) of each, and their difference (target: within 0.1 dB, or ours
higher).

Needs ffmpeg, NumPy and Pillow (scripts/install-deps --test-tools). The
pictures and the outputs are made in a temporary folder, removed at the end.
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

WIDTH, HEIGHT, FPS, PRESET, CRF = 1920, 1080, 30, "medium", 23
EFFECT, TRANSITION = 10, "wipeleft"  # the same wipe: the new picture uncovered from the right


def smooth_noise(rng, shape, cells):
    """Noise that varies over about `cells` cells across: random values on a
    coarse grid, interpolated bilinearly to `shape`."""
    h, w = shape
    gh, gw = max(2, cells * h // w + 2), cells + 2
    grid = rng.random((gh, gw))
    ys, xs = np.linspace(0, gh - 1.001, h), np.linspace(0, gw - 1.001, w)
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    a, b = grid[y0][:, x0], grid[y0][:, x0 + 1]
    c, d = grid[y0 + 1][:, x0], grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def fractal_noise(rng, shape, cells, octaves):
    """Noise with detail at every scale from `cells` across, each octave twice
    as fine and half as strong, about 0 to 1."""
    total, weight = np.zeros(shape), 0.0
    for octave in range(octaves):
        amplitude = 0.5**octave
        total += amplitude * smooth_noise(rng, shape, cells * 2**octave)
        weight += amplitude
    return total / weight


def photograph(seed):
    """A 1920x1080 RGB picture of photograph-like content."""
    rng = np.random.default_rng(seed)
    y = np.linspace(0, 1, HEIGHT)[:, None, None]
    x = np.linspace(0, 1, WIDTH)[None, :, None]
    top, bottom = rng.random(3) * 120 + 100, rng.random(3) * 160 + 40
    picture = top * (1 - y) + bottom * y + 20 * x * (rng.random(3) - 0.5)
    # Hills: a horizon of smooth noise, below it land of other colours with texture.
    horizon = HEIGHT * (0.3 + 0.5 * fractal_noise(rng, (1, WIDTH), 4, 6)[0])
    land = (np.arange(HEIGHT)[:, None] > horizon[None, :])[:, :, None]
    texture = (fractal_noise(rng, (HEIGHT, WIDTH), 16, 5) - 0.5)[:, :, None] * 90
    ground = rng.random(3) * 140 + 30 + texture + 30 * (smooth_noise(rng, (HEIGHT, WIDTH), 5)[:, :, None] - 0.5)
    picture = np.where(land, ground, picture)
    # Lit discs and boxes with soft edges.
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH]
    for _ in range(rng.integers(4, 9)):
        cx, cy = rng.random() * WIDTH, rng.random() * HEIGHT
        r = rng.random() * 220 + 40
        colour = rng.random(3) * 255
        if rng.random() < 0.5:
            distance = np.hypot(xx - cx, yy - cy) - r
        else:
            distance = np.maximum(np.abs(xx - cx) - r, np.abs(yy - cy) - r * 0.6)
        alpha = np.clip(0.5 - distance / (6 + 20 * rng.random()), 0, 1)[:, :, None] * (0.6 + 0.4 * rng.random())
        picture = picture * (1 - alpha) + colour * alpha
    picture += rng.normal(0, 3, picture.shape)  # grain
    return np.clip(picture, 0, 255).astype(np.uint8)


def make_pictures(folder, count):
    paths = []
    for i in range(count):
        path = folder / f"picture{i:02}.jpg"
        Image.fromarray(photograph(1000 + i)).save(path, quality=92)
        paths.append(path)
    return paths


def run_once(args, output=None):
    """(wall seconds, CPU seconds, peak KiB) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = process.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"slideshow_vs_ffmpeg.py: {' '.join(map(str, args))} failed:\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def our_show(effects, pictures, hold, duration, out, *extra):
    return [effects, "slideshow", *pictures, "--effect", str(EFFECT), "--filter", "nearest", "--hold", str(hold),
            "--duration", str(duration), "--fps", str(FPS), "-q", "-y", *extra, "-o", out]


def our_mp4(effects, pictures, hold, duration, out):
    return our_show(effects, pictures, hold, duration, out, "--preset", PRESET, "--crf", str(CRF))


def xfade_inputs_and_chain(pictures, hold, duration):
    """FFmpeg's inputs, each picture looped for as long as it is seen, and the
    xfade chain over them, ending in the stream [show]."""
    inputs, parts, last = [], [], "0:v"
    n = len(pictures)
    for i, p in enumerate(pictures):
        seen = hold + duration * ((i > 0) + (i + 1 < n))
        inputs += ["-loop", "1", "-framerate", str(FPS), "-t", f"{seen:g}", "-i", p]
    for k in range(1, n):
        offset = k * (hold + duration) - duration
        label = "show" if k + 1 == n else f"x{k}"
        parts.append(f"[{last}][{k}:v]xfade=transition={TRANSITION}:duration={duration:g}:offset={offset:g}[{label}]")
        last = label
    if n == 1:
        parts.append("[0:v]null[show]")
    return inputs, ";".join(parts)


def ffmpeg_mp4(pictures, hold, duration, out):
    inputs, chain = xfade_inputs_and_chain(pictures, hold, duration)
    return ["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex", chain, "-map", "[show]", "-c:v", "libx264",
            "-preset", PRESET, "-crf", str(CRF), "-pix_fmt", "yuv420p", out]


def parse_psnr(stderr, what):
    found = re.findall(r"PSNR r:\S+ g:\S+ b:\S+ average:(\S+)", stderr)
    if not found:
        sys.exit(f"slideshow_vs_ffmpeg.py: no PSNR for {what}:\n{stderr[-2000:]}")
    return float(found[-1])


def our_psnr(effects, pictures, hold, duration, mp4):
    """PSNR of our MP4 against our lossless frames, in RGB."""
    frames = subprocess.Popen([str(a) for a in our_show(effects, pictures, hold, duration, "-", "--format", "rgba")],
                              stdout=subprocess.PIPE)
    compare = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                              f"{WIDTH}x{HEIGHT}", "-r", str(FPS), "-i", "-", "-i", str(mp4), "-lavfi",
                              "[1:v]scale=in_color_matrix=bt709:in_range=tv,format=rgb24[d];[0:v]format=rgb24[r];"
                              "[d][r]psnr", "-f", "null", "-"], stdin=frames.stdout, capture_output=True, text=True)
    frames.stdout.close()
    if frames.wait() != 0 or compare.returncode != 0:
        sys.exit(f"slideshow_vs_ffmpeg.py: comparing our MP4 failed:\n{compare.stderr[-2000:]}")
    return parse_psnr(compare.stderr, "ours")


def ffmpeg_psnr(pictures, hold, duration, mp4):
    """PSNR of FFmpeg's MP4 against its graph's frames before the encoder, in RGB."""
    inputs, chain = xfade_inputs_and_chain(pictures, hold, duration)
    n = len(pictures)
    graph = f"{chain};[show]format=rgb24[r];[{n}:v]scale=in_color_matrix=bt601,format=rgb24[d];[d][r]psnr"
    compare = subprocess.run(["ffmpeg", "-v", "info", "-nostats", *map(str, inputs), "-i", str(mp4),
                              "-filter_complex", graph, "-f", "null", "-"], capture_output=True, text=True)
    if compare.returncode != 0:
        sys.exit(f"slideshow_vs_ffmpeg.py: comparing FFmpeg's MP4 failed:\n{compare.stderr[-2000:]}")
    return parse_psnr(compare.stderr, "FFmpeg's")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--effects", default="build/release/cli/effects")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pictures", type=int, default=20)
    parser.add_argument("--hold", type=float, default=2)
    parser.add_argument("--duration", type=float, default=1)
    parser.add_argument("--skip-psnr", action="store_true")
    parser.add_argument("--markdown")
    options = parser.parse_args()
    effects = pathlib.Path(options.effects).resolve()
    if not effects.is_file():
        sys.exit(f"slideshow_vs_ffmpeg.py: no effects tool at {effects} (build the release preset)")
    hold, duration = options.hold, options.duration

    with tempfile.TemporaryDirectory(prefix="slideshow-bench-") as temp:
        folder = pathlib.Path(temp)
        pictures = make_pictures(folder, options.pictures)
        ours_out, theirs_out = folder / "ours.mp4", folder / "ffmpeg.mp4"
        ours, theirs = [], []
        for _ in range(options.runs):
            ours.append(run_once(our_mp4(effects, pictures, hold, duration, ours_out)))
            theirs.append(run_once(ffmpeg_mp4(pictures, hold, duration, theirs_out)))
        median = [[statistics.median(r[i] for r in runs) for i in range(3)] for runs in (ours, theirs)]
        (ow, oc, om), (fw, fc, fm) = median
        walls = ", ".join(f"{o[0] / t[0]:.2f}" for o, t in zip(ours, theirs))
        cpus = ", ".join(f"{o[1] / t[1]:.2f}" for o, t in zip(ours, theirs))
        seconds = options.pictures * hold + (options.pictures - 1) * duration
        title = (f"slideshow of {options.pictures} pictures at {WIDTH}x{HEIGHT} (JPEG), hold {hold:g} s, "
                 f"transition {duration:g} s ({seconds:g} s at {FPS} fps), effect {EFFECT} against xfade "
                 f"{TRANSITION}, x264 {PRESET} crf {CRF}")
        print(f"{title}, medians of {options.runs} runs each:")
        print(f"  wall time    ours {ow:7.2f} s   FFmpeg {fw:7.2f} s   ratio {ow / fw:.2f} (runs: {walls}; "
              f"target <= 0.70)")
        print(f"  CPU time     ours {oc:7.2f} s   FFmpeg {fc:7.2f} s   ratio {oc / fc:.2f} (runs: {cpus})")
        print(f"  peak memory  ours {om / 1024:7.0f} MiB FFmpeg {fm / 1024:7.0f} MiB ratio {om / fm:.2f}")
        sizes = ours_out.stat().st_size, theirs_out.stat().st_size
        print(f"  size         ours {sizes[0] / 1e6:7.2f} MB  FFmpeg {sizes[1] / 1e6:7.2f} MB  ratio "
              f"{sizes[0] / sizes[1]:.2f}")
        psnr = None
        if not options.skip_psnr:
            psnr = (our_psnr(effects, pictures, hold, duration, ours_out),
                    ffmpeg_psnr(pictures, hold, duration, theirs_out))
            print(f"  PSNR         ours {psnr[0]:7.2f} dB  FFmpeg {psnr[1]:7.2f} dB  ours - FFmpeg's "
                  f"{psnr[0] - psnr[1]:+.2f} dB (each against the frames it encoded; target >= -0.10)")
        if options.markdown:
            with open(options.markdown, "a") as md:
                md.write(f"\n### {title[0].upper()}{title[1:]} (medians of {options.runs} runs)\n\n"
                         "| | ours | FFmpeg | ours / FFmpeg |\n|:---|---:|---:|---:|\n"
                         f"| wall | {ow:.2f} s | {fw:.2f} s | {ow / fw:.2f} (runs {walls}) |\n"
                         f"| CPU | {oc:.2f} s | {fc:.2f} s | {oc / fc:.2f} |\n"
                         f"| peak memory | {om / 1024:.0f} MiB | {fm / 1024:.0f} MiB | {om / fm:.2f} |\n"
                         f"| size | {sizes[0] / 1e6:.2f} MB | {sizes[1] / 1e6:.2f} MB | {sizes[0] / sizes[1]:.2f} |\n")
                if psnr:
                    md.write(f"| PSNR (each against the frames it encoded) | {psnr[0]:.2f} dB | {psnr[1]:.2f} dB "
                             f"| {psnr[0] - psnr[1]:+.2f} dB |\n")
    return 0 if ow <= 0.7 * fw and (psnr is None or psnr[0] >= psnr[1] - 0.1) else 1


if __name__ == "__main__":
    sys.exit(main())
