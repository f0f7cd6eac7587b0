"""Rendering an effect's frames as `effects render` does: the frame schedule
and its easing curves, the pictures fitted to the player, the frame loop on
a raster player. Every step repeats the tool's own arithmetic operation for
operation (doubles where it uses doubles, singles where it uses floats), so
the frames are equal byte for byte."""

import math
import operator
import os
from dataclasses import dataclass

import numpy as np

from . import _boxes
from . import _library as L
from ._component import BrelmStandardEffects

FIRST_EFFECT, LAST_EFFECT = 1, 115
MAX_FRAMES = 100_000
MAX_SIDE = 16384
MAX_PIXELS = 64_000_000
FINE_FACTOR = 8  # with a curve, the component counts frames * 8 steps

FITS = ("none", "stretch", "contain", "cover")
EASES = ("linear", "in", "out", "in-out")
FILTERS = ("nearest", "bilinear")


def _lround(x):
    """std::lround: to the nearest integer, halves away from zero."""
    t = math.trunc(x)
    if abs(x - t) >= 0.5:
        t += 1 if x > 0 else -1
    return int(t)


def _clamp(v, lo, hi):
    return lo if v < lo else hi if hi < v else v


# ---------------------------------------------------------------------------
# The frame schedule


def ease_value(ease, t):
    """The timing curve: maps [0, 1] onto [0, 1], never decreasing."""
    t = _clamp(t, 0.0, 1.0)
    if ease == "in":
        return t * t * t
    if ease == "out":
        u = 1.0 - t
        return 1.0 - u * u * u
    if ease == "in-out":
        if t < 0.5:
            return 4.0 * t * t * t
        u = 1.0 - t
        return 1.0 - 4.0 * u * u * u
    return t


def schedule(frames, ease):
    """(m, [v for output frames 0 .. frames]): with linear easing frame k is
    v = k of m = frames; with a curve, v = round(ease(k / frames) * m) of
    m = frames * 8, the last frame being v = m."""
    if ease == "linear":
        return frames, list(range(frames + 1))
    m = frames * FINE_FACTOR
    values, previous = [], 0
    for k in range(frames + 1):
        v = m if k == frames else _lround(ease_value(ease, k / frames) * m)
        v = _clamp(max(v, previous), 0, m)
        values.append(v)
        previous = v
    return m, values


# ---------------------------------------------------------------------------
# Fitting the pictures to the player


def _taps(start, length, source_extent, out_extent):
    """For each output index along one axis: its source indices and weights
    (singles), padded to the same count with zero weights (adding a zero
    leaves a sum exactly as it was)."""
    scale = length / out_extent
    radius = max(1.0, scale)
    lo = _clamp(math.floor(start), 0, source_extent - 1)
    hi = _clamp(math.ceil(start + length) - 1, lo, source_extent - 1)
    rows = []
    for o in range(out_extent):
        centre = start + (o + 0.5) * scale - 0.5
        a = _clamp(math.ceil(centre - radius), lo, hi)
        b = _clamp(math.floor(centre + radius), lo, hi)
        weights, total = [], 0.0
        for s in range(a, b + 1):
            wgt = max(0.0, 1.0 - abs(s - centre) / radius)
            weights.append(float(np.float32(wgt)))
            total += wgt
        if total <= 0:
            a = _clamp(_lround(centre), lo, hi)
            weights, total = [1.0], 1.0
        rows.append((a, [np.float32(w / total) for w in weights]))
    count = max(len(w) for _, w in rows)
    index = np.empty((out_extent, count), np.intp)
    weight = np.zeros((out_extent, count), np.float32)
    for o, (a, ws) in enumerate(rows):
        index[o, :] = a
        index[o, :len(ws)] = np.arange(a, a + len(ws))
        weight[o, :len(ws)] = ws
    return index, weight


def _to_bytes(v):
    # v >= 0 (sums of non-negative products); as doubles, floor(v + 0.5) is lround.
    return np.clip(np.floor(v.astype(np.float64) + 0.5), 0, 255).astype(np.uint8)


def resample(image, x, y, w, h, width, height):
    """The source rectangle (x, y, w, h) of `image` resampled onto a width x
    height picture, each direction on its own: a triangle filter as wide as
    the reduction (at least one pixel), colours weighted by their alpha."""
    ih, iw = image.shape[:2]
    if x == 0 and y == 0 and w == iw and h == ih and width == iw and height == ih:
        return image.copy()
    tx_index, tx_weight = _taps(x, w, iw, width)
    ty_index, ty_weight = _taps(y, h, ih, height)
    row0 = int(ty_index.min())
    row1 = int(ty_index.max())
    rows = row1 - row0 + 1

    # Across, premultiplied, into singles.
    mid = np.zeros((rows, width, 4), np.float32)
    block = max(1, (1 << 22) // max(1, width * 4))
    for r0 in range(0, rows, block):
        src = image[row0 + r0:row0 + min(rows, r0 + block)]
        acc = mid[r0:r0 + src.shape[0]]
        for t in range(tx_index.shape[1]):
            p = src[:, tx_index[:, t], :].astype(np.float32)
            a = p[..., 3] * tx_weight[:, t]
            acc[..., 0] += p[..., 0] * a
            acc[..., 1] += p[..., 1] * a
            acc[..., 2] += p[..., 2] * a
            acc[..., 3] += a

    # Down, then back to straight alpha.
    out = np.empty((height, width, 4), np.uint8)
    for o0 in range(0, height, block):
        o1 = min(height, o0 + block)
        acc = np.zeros((o1 - o0, width, 4), np.float32)
        for t in range(ty_index.shape[1]):
            acc += mid[ty_index[o0:o1, t] - row0] * ty_weight[o0:o1, t, None, None]
        alpha = acc[..., 3]
        with np.errstate(divide="ignore", invalid="ignore"):
            colour = acc[..., :3] / alpha[..., None]
        transparent = alpha <= 0
        colour[transparent] = 0
        q = out[o0:o1]
        q[..., :3] = _to_bytes(colour)
        q[..., 3] = _to_bytes(np.where(transparent, np.float32(0), alpha))
    return out


def fit_picture(image, size, fit, background):
    """`image` brought to `size` (width, height): stretch, cover (scaled to
    cover, centred, cropped), contain (scaled to fit inside, centred on the
    background) or none (unscaled at the top-left of a canvas of the
    background)."""
    width, height = size
    ih, iw = image.shape[:2]
    iw, ih = float(iw), float(ih)
    if fit == "stretch":
        return resample(image, 0, 0, iw, ih, width, height)
    if fit == "cover":
        scale = max(width / iw, height / ih)
        sw, sh = min(iw, width / scale), min(ih, height / scale)
        return resample(image, (iw - sw) / 2, (ih - sh) / 2, sw, sh, width, height)
    canvas = np.empty((height, width, 4), np.uint8)
    canvas[...] = background
    src, left, top = image, 0, 0
    if fit == "contain":
        scale = min(width / iw, height / ih)
        w = _clamp(_lround(iw * scale), 1, width)
        h = _clamp(_lround(ih * scale), 1, height)
        src = resample(image, 0, 0, iw, ih, w, h)
        left, top = (width - w) // 2, (height - h) // 2
    w = min(src.shape[1], width - left)
    h = min(src.shape[0], height - top)
    canvas[top:top + h, left:left + w] = src[:h, :w]
    return canvas


def composite_onto(image, background):
    """A copy of `image` laid over `background` (r, g, b, a), as the tool lays
    the pictures on --background: opaque, the picture is flattened; fully
    transparent, it is kept as it is; in between, "over" in straight alpha.
    Rounded as the tool rounds."""
    bg = [int(c) for c in background]
    if bg[3] == 0:
        return image
    p = image.astype(np.int64)
    a = p[..., 3:4]
    out = image.copy()
    if bg[3] == 255:
        colour = (p[..., :3] * a + np.array(bg[:3], np.int64) * (255 - a) + 127) // 255
        out[..., :3] = colour.astype(np.uint8)
        out[..., 3] = 255
        return out
    under = bg[3] * (255 - a)
    total = a * 255 + under
    colour = (p[..., :3] * a * 255 + np.array(bg[:3], np.int64) * under + total // 2) // total
    opaque = (a == 255)[..., 0]
    out[..., :3] = np.where(opaque[..., None], image[..., :3], colour.astype(np.uint8))
    out[..., 3] = np.where(opaque, 255, ((total[..., 0] + 127) // 255).astype(np.uint8))
    return out


@dataclass
class Stage:
    """What the two holders show and what the player shows before frame 1."""
    old_holder: np.ndarray
    new_holder: np.ndarray
    player: np.ndarray


def make_stage(old, new, size, fit, background):
    """With fit "none" the holders show the pictures at their own sizes and
    the player is the old picture on a canvas of `size`; otherwise both
    pictures are fitted to `size` and the player starts as the fitted old
    one."""
    if fit == "none":
        return Stage(old, new, fit_picture(old, size, "none", background))
    old_fitted = fit_picture(old, size, fit, background)
    return Stage(old_fitted, fit_picture(new, size, fit, background), old_fitted.copy())


# ---------------------------------------------------------------------------
# The frames


def _picture(source, what):
    """An H x W x 4 uint8 array from an array, a file name, a
    RasterPictureBox or a Pillow image."""
    if isinstance(source, (str, bytes, os.PathLike)):
        with _boxes.RasterPictureBox.open(source) as box:
            return box.pixels()
    if isinstance(source, _boxes.RasterPictureBox):
        return source.pixels()
    if type(source).__module__.startswith("PIL.") and callable(getattr(source, "convert", None)):
        source = np.asarray(source.convert("RGBA"))
    picture = _boxes.rgba_array(source, what)
    if picture.shape[0] == 0 or picture.shape[1] == 0:
        raise ValueError(f"{what}: the picture is empty ({picture.shape[1]}x{picture.shape[0]} pixels)")
    return picture


def _choice(value, what, choices):
    if value not in choices:
        raise ValueError(f"{what}: {value!r} is not one of {', '.join(choices)}")
    return value


def _whole(value, what, low, high):
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{what}: expected a whole number, got {value!r}") from None
    if not low <= value <= high:
        raise ValueError(f"{what}: {value} is outside {low} to {high}")
    return value


def _size(size, what):
    try:
        width, height = size
    except (TypeError, ValueError):
        raise ValueError(f"{what}: expected (width, height), got {size!r}") from None
    width = _whole(width, f"{what} width", 1, MAX_SIDE)
    height = _whole(height, f"{what} height", 1, MAX_SIDE)
    if width * height > MAX_PIXELS:
        raise ValueError(f"{what}: {width}x{height} is more than {MAX_PIXELS} pixels")
    return width, height


def frames(old, new, effect, frames=30, size=None, fit="none", ease="linear", background=None,
           filter="nearest"):
    """The frames of effect number `effect` going from `old` to `new`, as
    `effects render` makes them: a generator of H x W x 4 uint8 arrays
    (RGBA, each a new array), frame 0 (the player before the effect) to
    frame `frames` (the whole new picture), frames + 1 in all.

    old, new    arrays (H x W x 4 or H x W x 3 uint8), file names,
                RasterPictureBox objects or Pillow images
    effect      1 to 115 (see effects())
    frames      1 to 100000
    size        the player's (width, height); default: the old picture's size
    fit         "none": the pictures at their own sizes, the old one at the
                top-left of the player on the background; "stretch";
                "contain": scaled to fit inside, centred on the background;
                "cover": scaled to fill, centred and cropped. (The tool's
                default is contain; this one's is none.)
    ease        "linear", "in", "out" or "in-out"
    background  (r, g, b) or (r, g, b, a): what shows beside the pictures
                and through their transparent pixels, as in the tool (a
                fully transparent one keeps their transparency); by
                default opaque black beside them, and the pictures as
                they are, as the component is handed them
    filter      how the player samples stretched pictures: "nearest" or "bilinear"

    The arguments are checked and the pictures read and fitted when it is
    called; the component runs as the frames are taken. A failure of the
    component raises EffectError naming the effect and frame.
    """
    effect = _whole(effect, "effect", FIRST_EFFECT, LAST_EFFECT)
    count = _whole(frames, "frames", 1, MAX_FRAMES)
    fit = _choice(fit, "fit", FITS)
    ease = _choice(ease, "ease", EASES)
    filter = _choice(filter, "filter", FILTERS)
    colour = _boxes._colour((0, 0, 0, 255) if background is None else background)
    old_picture = _picture(old, "old")
    new_picture = _picture(new, "new")
    if size is None:
        size = (old_picture.shape[1], old_picture.shape[0])
    size = _size(size, "size")
    if background is not None:  # the pictures' transparent pixels show it, as in the tool
        old_picture = composite_onto(old_picture, colour)
        new_picture = composite_onto(new_picture, colour)
    stage = make_stage(old_picture, new_picture, size, fit, colour)
    m, values = schedule(count, ease)
    return _run(stage, effect, m, values, filter)


def _run(stage, effect, m, values, filter):
    boxes = []
    try:
        new_box = _boxes.RasterPictureBox.from_array(stage.new_holder)
        boxes.append(new_box)
        old_box = _boxes.RasterPictureBox.from_array(stage.old_holder)
        boxes.append(old_box)
        player = _boxes.RasterPictureBox.from_array(stage.player)
        boxes.append(player)
        del stage
        player.filter = filter
        with BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(new_box, old_box, player)
            for v in values:
                if v != 0:
                    try:
                        fx.sProcessEffect(effect, v, m)
                    except L.EffectError as e:
                        e.message = f"effect {effect}, frame {v} of {m}: {e.message}"
                        e.args = (e.message,)
                        raise
                yield player.pixels()
    finally:
        for box in boxes:
            box.close()
