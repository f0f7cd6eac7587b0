"""A user's program over the installed package, checked by mypy --strict and
then run: frames, still, Transition, the catalogue and picture boxes, the
library's and one of one's own."""

from typing import List, Optional

import numpy as np

import standard_effects as se


class Recorder:
    """A player of one's own: it records each paint."""

    def __init__(self, width: int, height: int) -> None:
        self.size = (width, height)
        self.paints: List[str] = []

    def ScaleWidth(self) -> float:
        return float(self.size[0])

    def ScaleHeight(self) -> float:
        return float(self.size[1])

    def Image(self) -> object:
        return None

    def PaintPicture(self, picture: object, x1: float, y1: float, width1: Optional[float] = None,
                     height1: Optional[float] = None, x2: Optional[float] = None, y2: Optional[float] = None,
                     width2: Optional[float] = None, height2: Optional[float] = None,
                     opcode: Optional[int] = None) -> None:
        self.paints.append(f"{x1:g},{y1:g}")


def main() -> None:
    old: se.Pixels = np.zeros((18, 32, 4), np.uint8)
    new: se.Pixels = np.full((18, 32, 4), 255, np.uint8)
    every = list(se.frames(old, new, "push-from-left", frames=4, fit="stretch"))
    assert len(every) == 5 and every[4].shape == (18, 32, 4)
    half: se.Pixels = se.still(old, new, 52, at=0.5, ease="in-out")
    with se.Transition(old, new, 41, size=(64, 36), filter="bilinear") as t:
        quarter = t.at(0.25)
        t.frame(3, 4, out=quarter)
        width, height = t.size
    names: List[str] = [e.name for e in se.effects()]
    assert names[51] == "push-from-left" and half.dtype == np.uint8 and (width, height) == (64, 36)

    player = Recorder(32, 18)
    with se.BrelmStandardEffects() as fx, se.RasterPictureBox.from_array(new) as holder:
        holder.filter = "bilinear"
        fx.sSetStartupParamaters(holder, se.RasterPictureBox(32, 18, fill=(0, 0, 0)), player)
        fx.sProcessEffect(52, 3, 10)
    assert player.paints, "the player was painted"
    try:
        se.still(old, new, "no-such-effect")
    except se.InvalidArgumentError as e:
        status: int = e.status
        assert status < 0
    print("typed sample ran:", len(every), "frames,", len(player.paints), "paints, library", se.library_path)


if __name__ == "__main__":
    main()
