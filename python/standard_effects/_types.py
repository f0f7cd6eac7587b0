"""The types the package's signatures name."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Literal, Optional, Protocol, Sequence, Union

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._boxes import RasterPictureBox

Pixels = npt.NDArray[np.uint8]
"""An H x W x 4 uint8 array, RGBA, 8 bits a channel, not premultiplied."""

PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

Fit = Literal["none", "stretch", "contain", "cover"]
Ease = Literal["linear", "in", "out", "in-out"]
Filter = Literal["nearest", "bilinear", "area", "smooth"]
Colour = Sequence[int]
"""(r, g, b) or (r, g, b, a), each 0 to 255."""


class PillowImage(Protocol):
    """What the package takes from a Pillow image."""

    @property
    def mode(self) -> str: ...

    def convert(self, mode: str) -> Any: ...


Picture = Union[npt.ArrayLike, PathName, "RasterPictureBox", PillowImage]
"""A picture: an H x W x 4 or H x W x 3 uint8 array, a file name, a
RasterPictureBox or a Pillow image."""

Effect = Union[int, str]
"""An effect number (1 to 115) or name ("push-from-left")."""


class PictureBox(Protocol):
    """A picture box of one's own, bound as a holder or as the player: what the
    component calls on it. The optional arguments arrive as None, Single,
    Double or int."""

    def ScaleWidth(self) -> float: ...

    def ScaleHeight(self) -> float: ...

    def Image(self) -> object: ...

    def PaintPicture(self, picture: Any, x1: float, y1: float, width1: Optional[float] = None,
                     height1: Optional[float] = None, x2: Optional[float] = None, y2: Optional[float] = None,
                     width2: Optional[float] = None, height2: Optional[float] = None,
                     opcode: Optional[int] = None) -> object: ...


Box = Union["RasterPictureBox", PictureBox, None]
"""What sSetStartupParamaters binds: a RasterPictureBox, a picture box of
one's own, or None to clear a member."""
