#!/usr/bin/env python3
"""PSNR of an animated WebP against the frames it was made from.

  ... --format rgba -o - | bench/webp_psnr.py FILE.webp WxH

Reads raw RGBA frames of WxH from standard input, one for each frame of the
animation (an animation whose frames last several periods is compared frame
for frame as it is stored), decodes FILE.webp with Pillow and prints the PSNR
of the colour channels, from the mean squared error over every frame: one
number in dB ("inf" when they are equal). Exits 1 when the frame counts
differ.
"""
import sys

import numpy as np
from PIL import Image, ImageSequence


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    width, height = (int(v) for v in sys.argv[2].split("x"))
    frame_bytes = width * height * 4
    total, count = 0.0, 0
    with Image.open(sys.argv[1]) as animation:
        for decoded in ImageSequence.Iterator(animation):
            raw = sys.stdin.buffer.read(frame_bytes)
            if len(raw) != frame_bytes:
                sys.exit(f"webp_psnr.py: {sys.argv[1]} has more frames than the {count} given")
            reference = np.frombuffer(raw, np.uint8).reshape(height, width, 4)[:, :, :3].astype(np.float64)
            shown = np.asarray(decoded.convert("RGB"), dtype=np.float64)
            total += float(np.mean((shown - reference) ** 2))
            count += 1
    if sys.stdin.buffer.read(1):
        sys.exit(f"webp_psnr.py: {sys.argv[1]} has fewer frames ({count}) than were given")
    mse = total / max(count, 1)
    print("inf" if mse == 0 else f"{10 * np.log10(255**2 / mse):.2f}")


if __name__ == "__main__":
    main()
