"""What the Python tests share: the tool of the build, a temporary folder,
pictures that show where each pixel came from."""

import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

TOOL = os.environ.get("EFFECTS_TOOL", "")


def needs_tool(test):
    return unittest.skipUnless(TOOL and os.path.exists(TOOL), "EFFECTS_TOOL is not the effects tool")(test)


def run_tool(*args, check=True):
    result = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=False)
    if check and result.returncode != 0:
        raise AssertionError(f"effects {' '.join(map(str, args))} failed ({result.returncode}): "
                             f"{result.stderr.decode(errors='replace')}")
    return result


class TempDir:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="effects-python-")

    def __truediv__(self, name):
        return os.path.join(self.path, name)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def picture(width, height, tag, alpha=True):
    """R and G say the column and row, B the picture; with `alpha`, a band
    that is half transparent and a corner that is fully transparent, so
    resampling that ignored alpha would show."""
    y, x = np.mgrid[0:height, 0:width]
    a = np.empty((height, width, 4), np.uint8)
    a[..., 0] = (x * 251 // max(1, width - 1)) % 256
    a[..., 1] = (y * 241 // max(1, height - 1)) % 256
    a[..., 2] = (tag + x * y) % 256
    a[..., 3] = 255
    if alpha:
        a[height // 3: height // 2, :, 3] = 128
        a[: height // 5, : width // 4, 3] = 0
    return a
