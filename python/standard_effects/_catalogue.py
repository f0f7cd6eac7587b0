"""The catalogue of effects, read from the library."""

from __future__ import annotations

from ctypes import byref, c_char_p, c_int32
from dataclasses import asdict, dataclass
from typing import Dict, List, Union

from . import _library as L


@dataclass(frozen=True)
class EffectInfo:
    """What one effect looks like; the fields of `effects list --json`
    (``from_`` is its "from")."""
    number: int
    name: str  # "push-from-left": lower case, unique, never changed; what --effect takes
    family: str  # "single-edge", "tenfold-zoom", ... "pinwheel-door"
    entry: str  # how the new picture comes in: "stretch-in", "slide-in", "reveal", ...
    from_: str  # where it enters: "left edge", "centre", ...
    old_picture: str  # what the old picture does: "stays", "pushed", "squeezed", "grows"
    old_picture_moves: bool
    description: str  # one line, a full sentence

    def as_dict(self) -> Dict[str, Union[int, str, bool]]:
        """The record with the keys of `effects list --json`."""
        d = asdict(self)
        return {k.rstrip("_"): v for k, v in d.items()}


def _read():
    count = c_int32()
    L.check(L.lib.effects_catalogue_count(byref(count)))
    out = []
    for number in range(1, count.value + 1):
        info = L.EffectInfoStruct()
        L.check(L.lib.effects_catalogue_get(number, byref(info)))
        name = c_char_p()
        L.check(L.lib.effects_catalogue_name(number, byref(name)))
        out.append(EffectInfo(info.number, name.value.decode(), info.family.decode(), info.entry.decode(), info.from_.decode(),
                              info.old_picture.decode(), bool(info.old_picture_moves), info.description.decode()))
    return tuple(out)


_CATALOGUE = _read()


def effects() -> List[EffectInfo]:
    """Every effect, numbered 1 to 115, as a list of EffectInfo records."""
    return list(_CATALOGUE)
