"""The package as `cmake --install` leaves it: found on the prefix's Python
path, with the library of the prefix, away from the source tree; and the
library named by the environment variable."""

import os
import subprocess
import unittest

from support import TempDir

BUILD_DIR = os.environ.get("EFFECTS_BUILD_DIR", "")
CMAKE = os.environ.get("EFFECTS_CMAKE", "cmake")

SCRIPT = """
import numpy as np, standard_effects as se
old = np.zeros((30, 40, 3), np.uint8)
new = np.full((30, 40, 3), 255, np.uint8)
frames = list(se.frames(old, new, 52, frames=10))
assert len(frames) == 11 and frames[10].shape == (30, 40, 4) and (frames[10] == 255).all()
print(se.__file__)
print(se.library_path)
"""


def python(env, cwd, code=SCRIPT):
    import sys
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True)


def clean_environment(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "STANDARD_EFFECTS_LIBRARY")}
    env.update(extra)
    return env


@unittest.skipUnless(BUILD_DIR, "EFFECTS_BUILD_DIR is not set")
class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.prefix = cls.tmp / "prefix"
        result = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], capture_output=True,
                                text=True)
        if result.returncode != 0:
            raise AssertionError(f"cmake --install failed: {result.stdout}{result.stderr}")
        cls.site = os.path.join(cls.prefix, "lib", "python3", "dist-packages")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.close()

    def test_found_on_the_prefix_path_with_the_prefix_library(self):
        result = python(clean_environment(PYTHONPATH=self.site), cwd=self.tmp.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        package, library = result.stdout.split()
        self.assertTrue(package.startswith(self.site), package)
        self.assertEqual(os.path.dirname(os.path.realpath(library)), os.path.realpath(self.prefix + "/lib"))

    def test_the_package_names_its_licence_and_carries_it(self):
        result = python(clean_environment(PYTHONPATH=self.site), cwd=self.tmp.path,
                        code="import standard_effects as se; print(se.__license__)")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "MIT")
        with open(os.path.join(self.site, "standard_effects", "LICENSE"), encoding="utf-8") as f:
            self.assertTrue(f.read().startswith("MIT License"))

    def test_the_installed_tree_can_move(self):
        moved = self.tmp / "moved"
        os.rename(self.prefix, moved)
        try:
            site = os.path.join(moved, "lib", "python3", "dist-packages")
            result = python(clean_environment(PYTHONPATH=site), cwd=self.tmp.path)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.split()[1].startswith(moved), result.stdout)
        finally:
            os.rename(moved, self.prefix)

    def test_the_variable_names_the_library_and_nothing_else_is_tried(self):
        missing = os.path.join(self.tmp.path, "no", "libEffects.so.1")
        result = python(clean_environment(PYTHONPATH=self.site, STANDARD_EFFECTS_LIBRARY=missing),
                        cwd=self.tmp.path)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("ImportError", result.stderr)
        self.assertIn("STANDARD_EFFECTS_LIBRARY", result.stderr)
        self.assertIn(missing, result.stderr)
        library = os.path.join(self.prefix, "lib", "libEffects.so.1")
        result = python(clean_environment(PYTHONPATH=self.site, STANDARD_EFFECTS_LIBRARY=library), cwd=self.tmp.path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split()[1], library)


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def readme_python_lines():
    """The Python lines of docs/python.md's `PYTHONPATH=python python3 -c '...'`."""
    with open(os.path.join(SOURCE_DIR, "docs", "python.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("PYTHONPATH=python python3 -c '") + len("PYTHONPATH=python python3 -c '")
    return text[start:text.index("'\n", start)]


class FromTheCheckout(unittest.TestCase):
    @unittest.skipUnless(os.path.exists(os.path.join(SOURCE_DIR, "build", "release", "module", "libEffects.so.1")),
                         "no release build in the checkout")
    def test_the_documented_lines_find_the_release_build(self):
        result = python(clean_environment(PYTHONPATH="python"), cwd=SOURCE_DIR, code=readme_python_lines())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("31 (360, 640, 4)"), result.stdout)
        result = python(clean_environment(PYTHONPATH="python"), cwd=SOURCE_DIR,
                        code="import standard_effects as se; print(se.library_path)")
        self.assertEqual(result.stdout.strip(), os.path.join(SOURCE_DIR, "build", "release", "module", "libEffects.so.1"))


if __name__ == "__main__":
    unittest.main()
