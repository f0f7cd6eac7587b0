"""Frames of an effect as `effects render` and `effects still` make them, drawn
by the library's frame functions (effects_transition_create and
effects_transition_draw): the fitting, easing and frame rules are the tool's
own, so the frames are equal byte for byte."""

import operator
import os
from ctypes import byref, c_int32, c_void_p

import numpy as np

from . import _boxes
from . import _library as L

MAX_FRAMES = 100_000
MAX_SIDE = 16384
MAX_PIXELS = 64_000_000

FITS, EASES, FILTERS = L.FITS, L.EASES, L.FILTERS  # the library's lists


def _pillow_rgba(image):
    """A Pillow image as H x W x 4 uint8 RGBA, turned upright by its EXIF
    orientation as a file is, and with 16- and 32-bit grey scaled to 8 bits
    rather than clipped."""
    from PIL import ImageOps
    image = ImageOps.exif_transpose(image)
    if image.mode in ("I;16", "I;16L", "I;16B", "I;16N", "I"):
        grey = np.asarray(image).astype(np.int64)
        if image.mode == "I" and grey.size and (grey.min() < 0 or grey.max() > 65535):
            grey = np.clip(grey, 0, 65535)
        grey = ((grey * 255 + 32767) // 65535).astype(np.uint8)
        rgba = np.empty(grey.shape + (4,), np.uint8)
        rgba[..., :3] = grey[..., None]
        rgba[..., 3] = 255
        return rgba
    return np.asarray(image.convert("RGBA"))


def _picture(source, what):
    """An H x W x 4 uint8 array from an array, a file name, a
    RasterPictureBox or a Pillow image."""
    if isinstance(source, (str, bytes, os.PathLike)):
        with _boxes.RasterPictureBox.open(source) as box:
            return box.pixels()
    if isinstance(source, _boxes.RasterPictureBox):
        return source.pixels()
    if type(source).__module__.startswith("PIL.") and callable(getattr(source, "convert", None)):
        source = _pillow_rgba(source)
    picture = _boxes.rgba_array(source, what)
    if picture.shape[0] == 0 or picture.shape[1] == 0:
        raise ValueError(f"{what}: the picture is empty ({picture.shape[1]}x{picture.shape[0]} pixels)")
    return np.ascontiguousarray(picture)


def _choice(value, what, choices):
    if value not in choices:
        raise ValueError(f"{what}: {value!r} is not one of {', '.join(choices)}")
    return choices.index(value)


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


def _effect_name(effect, effect_text):
    """What the frame functions take: a number or a name as text; with
    effect text, the name of one of its effects (None: its only one)."""
    if effect is None:
        if effect_text is None:
            raise TypeError("effect: give an effect number or name")
        return None
    if isinstance(effect, str):
        # The library reads the name up to its first NUL: "41\0anything" would be 41.
        if "\0" in effect:
            raise ValueError("effect: the name holds a NUL byte")
        return effect.encode("utf-8")
    if isinstance(effect, bool):
        raise TypeError(f"effect: expected a number or a name, got {effect!r}")
    try:
        return str(operator.index(effect)).encode()
    except TypeError:
        raise TypeError(f"effect: expected a number or a name, got {effect!r}") from None


def _image(array):
    return L.Image(array.ctypes.data_as(L._u8_p), array.shape[1], array.shape[0], array.strides[0])


class Transition:
    """Two pictures fitted to a player once, and an effect drawn between them
    frame by frame, in any order: what frames() and still() draw with, for a
    host that draws many frames of the same two pictures.

        with Transition(old, new, "push-from-left", size=(1280, 720)) as t:
            half = t.frame(15, 30)        # frame 15 of frames 0 .. 30
            quarter = t.at(0.25)          # a quarter of the way (after easing)
            t.frame(16, 30, out=buffer)   # into an H x W x 4 uint8 array of your own

    The arguments are those of frames(). Frames are new arrays unless `out`
    is given. close() (or the with block) releases it now.
    """

    def __init__(self, old, new, effect, size=None, fit="contain", ease="linear", background=(0, 0, 0, 255),
                 filter="smooth", threads=None, effect_text=None):
        self._handle = c_void_p()
        name = _effect_name(effect, effect_text)
        options = L.FrameOptions()
        L.check(L.lib.effects_frame_options_init(byref(options)))
        options.fit = _choice(fit, "fit", FITS)
        options.ease = _choice(ease, "ease", EASES)
        options.filter = _choice(filter, "filter", FILTERS)
        if threads is not None:
            options.threads = _whole(threads, "threads", 1, 64)
        if isinstance(background, str):
            blur = c_int32()
            L.check(L.lib.effects_background_parse(background.encode("utf-8"), options.background, byref(blur)))
            options.blur_background = blur.value
        else:
            options.background[:] = bytes(_boxes._colour(background))
        text = None
        if effect_text is not None:
            text = effect_text.encode("utf-8") if isinstance(effect_text, str) else bytes(effect_text)
            if b"\0" in text:
                raise ValueError("effect_text: holds a NUL byte")
            options.effect_text = text
        old_picture = _picture(old, "old")
        new_picture = _picture(new, "new")
        if size is None:
            size = (old_picture.shape[1], old_picture.shape[0])
        self.size = _size(size, "size")
        L.check(L.lib.effects_transition_create(name, byref(_image(old_picture)), byref(_image(new_picture)),
                                                self.size[0], self.size[1], byref(options), byref(self._handle)))

    def _draw(self, frame, frames, progress, out):
        if not self._handle.value:
            raise ValueError("the transition is closed")
        width, height = self.size
        if out is None:
            out = np.empty((height, width, 4), np.uint8)
        elif (not isinstance(out, np.ndarray) or out.dtype != np.uint8 or out.shape != (height, width, 4)
              or out.strides[1:] != (4, 1) or not out.flags.writeable):
            raise ValueError(f"out: expected a writable {height} x {width} x 4 uint8 array with packed pixels")
        output = L.Output(out.ctypes.data_as(L._u8_p), width, height, out.strides[0])
        L.check(L.lib.effects_transition_draw(self._handle, frame, frames, progress, byref(output)))
        return out

    def frame(self, k, frames, out=None):
        """Frame k of frames 0 .. `frames`, timed as `effects render --frames`
        times it."""
        frames = _whole(frames, "frames", 1, MAX_FRAMES)
        return self._draw(_whole(k, "frame", 0, frames), frames, 0.0, out)

    def at(self, progress, out=None):
        """The frame `progress` of the way, 0 to 1 (eased first)."""
        progress = float(progress)
        if not 0.0 <= progress <= 1.0:
            raise ValueError(f"progress: {progress} is outside 0 to 1")
        return self._draw(0, 0, progress, out)

    def close(self):
        L.release(self._handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def frames(old, new, effect, frames=30, size=None, fit="contain", ease="linear", background=(0, 0, 0, 255),
           filter="smooth", threads=None, effect_text=None):
    """The frames of an effect going from `old` to `new`, as `effects render`
    makes them with the same options: a generator of H x W x 4 uint8 arrays
    (RGBA, each a new array), frame 0 (the old picture) to frame `frames`
    (the whole new picture), frames + 1 in all.

    old, new     arrays (H x W x 4 or H x W x 3 uint8), file names,
                 RasterPictureBox objects or Pillow images (turned upright
                 by their EXIF orientation; 16-bit grey scaled to 8 bits)
    effect       a number, 1 to 115, or a name such as "push-from-left" (see
                 effects()); with effect_text, the name of one of its effects
                 (None: its only one)
    frames       1 to 100000
    size         the player's (width, height); default: the old picture's size
    fit          "contain" (default): scaled to fit inside, centred on the
                 background; "cover": scaled to fill, centred and cropped;
                 "stretch"; "none": the pictures at their own sizes, the old
                 one at the top-left of the player on the background
    ease         "linear", "in", "out" or "in-out"
    background   (r, g, b) or (r, g, b, a), default opaque black: what shows
                 beside the pictures and through their transparent pixels;
                 (0, 0, 0, 0) keeps their transparency. Or a text as the
                 tool's --background takes it: "#rrggbb", "#rrggbbaa",
                 "#rgb", a colour's name ("white", "none" for transparent),
                 or "blur" (the bars a fit leaves show the picture blurred)
    filter       how a paint samples a picture drawn larger or smaller:
                 "smooth" (default), "nearest", "bilinear" or "area"
    threads      threads a large paint is spread over (default: the tool's)
    effect_text  the text of an effect file: an effect of one's own

    The arguments are checked and the pictures read and fitted when it is
    called; frames are drawn as they are taken. A failure of the component
    raises EffectError naming the effect and frame; a name that is no effect
    InvalidArgumentError with the closest names; effect text that does not
    parse EffectTextError with its line and column.
    """
    count = _whole(frames, "frames", 1, MAX_FRAMES)
    transition = Transition(old, new, effect, size, fit, ease, background, filter, threads, effect_text)
    return _frames(transition, count)


def _frames(transition, count):
    with transition:
        for k in range(count + 1):
            yield transition.frame(k, count)


def still(old, new, effect, at=None, frame=None, frames=30, size=None, fit="contain", ease="linear",
          background=(0, 0, 0, 255), filter="smooth", threads=None, effect_text=None):
    """One frame, as `effects still` makes it: frame `frame` of 0 .. `frames`,
    or the frame nearest `at` of the way (0 to 1, default 0.5), with the
    arguments of frames()."""
    count = _whole(frames, "frames", 1, MAX_FRAMES)
    if at is not None and frame is not None:
        raise ValueError("at and frame both choose the frame; give one of them")
    if frame is None:
        at = 0.5 if at is None else float(at)
        if not 0.0 <= at <= 1.0:
            raise ValueError(f"at: {at} is outside 0 to 1")
        t = at * count
        frame = int(t + 0.5)  # nearest, halves up, as the tool rounds
    frame = _whole(frame, "frame", 0, count)
    with Transition(old, new, effect, size, fit, ease, background, filter, threads, effect_text) as t:
        return t.frame(frame, count)
