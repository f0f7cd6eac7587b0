"""The wheel's tag: with libEffects.so.1 inside the package the wheel is for
one platform (any Python 3: the package loads the library with ctypes); from
the source folder alone it is pure Python and finds the library installed."""

import pathlib

from setuptools import setup

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel to build: an install from the folder
    setup()
else:
    CARRIES_LIBRARY = (pathlib.Path(__file__).parent / "standard_effects" / "libEffects.so.1").is_file()

    class PlatformWheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = not CARRIES_LIBRARY

        def get_tag(self):
            python, abi, platform = super().get_tag()
            return ("py3", "none", platform) if CARRIES_LIBRARY else (python, abi, platform)

    setup(cmdclass={"bdist_wheel": PlatformWheel})
