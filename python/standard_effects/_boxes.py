"""Picture boxes: the library's raster picture box, and Python objects bound
as picture boxes through the host-surface table."""

import itertools
import operator
import os
from ctypes import POINTER, byref, c_float, c_int32, c_uint8, c_void_p, sizeof

import numpy as np

from . import _library as L

CALLBACK_EXCEPTION_CODE = 2001
"""The surface failure code reported when a method of a Python picture box
raises: the frame stops, and ``sProcessEffect`` raises ``EffectError`` with
kind "surface-failure", this ``surface_code`` and the exception as its
``__cause__``."""


class SurfaceFailure(Exception):
    """Raise it from a method of a Python picture box to report a failure
    code of your own: the frame stops, and ``sProcessEffect`` raises
    ``EffectError`` with kind "surface-failure" and ``surface_code == code``."""

    def __init__(self, code, message=None):
        code = operator.index(code)
        if code == 0 or not -2**31 <= code < 2**31:
            raise ValueError(f"a surface failure code is a non-zero 32-bit integer, not {code}")
        super().__init__(message or f"surface failure {code}")
        self.code = code


class Single(float):
    """A float that the component passed as a single (32-bit) value."""

    __slots__ = ()

    def __repr__(self):
        return f"Single({float(self)!r})"


class Double(float):
    """A float that the component passed as a double (64-bit) value."""

    __slots__ = ()

    def __repr__(self):
        return f"Double({float(self)!r})"


def _u8(array):
    return array.ctypes.data_as(POINTER(c_uint8))


def rgba_array(a, what="the array"):
    """`a` as a C-contiguous H x W x 4 uint8 array: an H x W x 4 array as it
    is (copied when it is not contiguous), an H x W x 3 array made opaque.
    Anything else is a ValueError."""
    a = np.asarray(a)
    if a.dtype != np.uint8:
        raise ValueError(f"{what}: expected uint8 pixels, got dtype {a.dtype}")
    if a.ndim != 3 or a.shape[2] not in (3, 4):
        raise ValueError(f"{what}: expected an H x W x 4 (RGBA) or H x W x 3 (RGB) array, got shape {a.shape}")
    if a.shape[2] == 3:
        rgba = np.empty(a.shape[:2] + (4,), np.uint8)
        rgba[..., :3] = a
        rgba[..., 3] = 255
        return rgba
    return np.ascontiguousarray(a)


def _read_pixels(reader, handle, width, height):
    out = np.empty((height, width, 4), np.uint8)
    L.check(reader(handle, _u8(out), width * 4, out.nbytes))
    return out


class _Handle:
    """Owns one reference of a library handle; closing drops it."""

    _handle = None

    def _adopt(self, handle):
        self._handle = handle

    @property
    def _live(self):
        if self._handle is None or not self._handle.value:
            raise ValueError(f"this {type(self).__name__} is closed")
        return self._handle

    def close(self):
        """Drops this object's reference now. Whatever still uses the object
        (an effects instance it is bound to) keeps it until it lets go."""
        L.release(self._handle)

    @property
    def closed(self):
        return self._handle is None or not self._handle.value

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass


class RasterPictureBox(_Handle):
    """The library's in-memory RGBA picture box (8 bits a channel, not
    premultiplied).

    ``RasterPictureBox(width, height, fill=(0, 0, 0, 255))`` makes a filled
    one; ``RasterPictureBox.from_array(a)`` shows a copy of an H x W x 4
    (RGBA) or H x W x 3 (RGB, made opaque) uint8 array;
    ``RasterPictureBox.open(path)`` a PNG, JPEG or WebP file. ``pixels()`` is
    a copy of the pixels as an H x W x 4 uint8 array. The scale size
    (``scale_width`` x ``scale_height``, the units the component works in)
    starts as the pixel size and can be set; ``filter`` is "nearest" or
    "bilinear". Usable as a context manager; ``close()`` releases it.
    """

    def __init__(self, width, height, fill=None):
        width, height = operator.index(width), operator.index(height)
        handle = L.new_handle()
        fill_ptr = None
        if fill is not None:
            fill_ptr = _u8(_colour(fill))
        L.check(L.lib.effects_raster_create(_int32(width, "width"), _int32(height, "height"), fill_ptr,
                                            byref(handle)))
        self._adopt(handle)

    @classmethod
    def _from_handle(cls, handle):
        box = cls.__new__(cls)
        box._adopt(handle)
        return box

    @classmethod
    def from_array(cls, a):
        """A picture box showing a copy of `a`: H x W x 4 (RGBA) or H x W x 3
        (RGB, made opaque) uint8. A non-contiguous array is copied first; any
        other shape or dtype is a ValueError."""
        rgba = rgba_array(a)
        height, width = rgba.shape[:2]
        handle = L.new_handle()
        L.check(L.lib.effects_raster_create_from_rgba(_u8(rgba), _int32(width, "width"), _int32(height, "height"),
                                                      width * 4, byref(handle)))
        return cls._from_handle(handle)

    @classmethod
    def open(cls, path):
        """A picture box showing a PNG, JPEG or WebP file (ImageFileError
        names the file and the reason when it cannot be read)."""
        raw = os.fsencode(path)
        if b"\0" in raw:
            raise ValueError(f"the file name {path!r} contains a NUL byte")
        handle = L.new_handle()
        L.check(L.lib.effects_raster_create_from_file(raw, byref(handle)))
        return cls._from_handle(handle)

    @property
    def size(self):
        """(width, height) in pixels."""
        w, h = c_int32(), c_int32()
        L.check(L.lib.effects_raster_get_size(self._live, byref(w), byref(h)))
        return w.value, h.value

    @property
    def width(self):
        return self.size[0]

    @property
    def height(self):
        return self.size[1]

    def pixels(self):
        """A copy of the pixels: an H x W x 4 uint8 array, RGBA."""
        width, height = self.size
        return _read_pixels(L.lib.effects_raster_read_pixels, self._live, width, height)

    def _scale_size(self):
        sw, sh = c_float(), c_float()
        L.check(L.lib.effects_surface_get_scale_size(self._live, byref(sw), byref(sh)))
        return sw.value, sh.value

    @property
    def scale_width(self):
        """ScaleWidth: the box's width in its own scale units (a single)."""
        return self._scale_size()[0]

    @scale_width.setter
    def scale_width(self, value):
        L.check(L.lib.effects_raster_set_scale_size(self._live, float(value), self._scale_size()[1]))

    @property
    def scale_height(self):
        """ScaleHeight: the box's height in its own scale units (a single)."""
        return self._scale_size()[1]

    @scale_height.setter
    def scale_height(self, value):
        L.check(L.lib.effects_raster_set_scale_size(self._live, self._scale_size()[0], float(value)))

    @property
    def filter(self):
        """How paints sample the picture: "nearest" (the default) or "bilinear"."""
        return getattr(self, "_filter", "nearest")

    @filter.setter
    def filter(self, name):
        if name not in L.FILTERS:
            raise ValueError(f"filter: {name!r} is not one of {', '.join(L.FILTERS)}")
        code = L.FILTERS.index(name)
        L.check(L.lib.effects_raster_set_filter(self._live, code))
        self._filter = name

    def save_png(self, path):
        """Writes the pixels as an RGBA PNG, atomically."""
        raw = os.fsencode(path)
        if b"\0" in raw:
            raise ValueError(f"the file name {path!r} contains a NUL byte")
        L.check(L.lib.effects_raster_save_png(self._live, raw))

    def __repr__(self):
        if self.closed:
            return "<RasterPictureBox (closed)>"
        return f"<RasterPictureBox {self.width}x{self.height}>"


class RasterPicture(_Handle):
    """A picture of a raster picture box, as a Python picture box's
    ``PaintPicture`` receives it: ``size`` and ``pixels()`` (H x W x 4 uint8).
    It holds a reference of its own, so it may be kept after the call."""

    def __init__(self, handle_value):
        L.check(L.lib.effects_add_ref(handle_value))
        self._adopt(c_void_p(handle_value))

    @property
    def size(self):
        w, h = c_int32(), c_int32()
        L.check(L.lib.effects_picture_get_size(self._live, byref(w), byref(h)))
        return w.value, h.value

    def pixels(self):
        width, height = self.size
        return _read_pixels(L.lib.effects_picture_read_pixels, self._live, width, height)

    def __repr__(self):
        return "<RasterPicture (closed)>" if self.closed else f"<RasterPicture {self.size[0]}x{self.size[1]}>"


def _int32(value, what):
    if not -2**31 <= value < 2**31:
        raise ValueError(f"{what} {value} does not fit a 32-bit integer")
    return value


def _colour(fill):
    values = [operator.index(c) for c in fill]
    if len(values) == 3:
        values.append(255)
    if len(values) != 4 or not all(0 <= c <= 255 for c in values):
        raise ValueError(f"a colour is (r, g, b) or (r, g, b, a) with values 0 to 255, not {tuple(fill)!r}")
    return np.array(values, np.uint8)


# ---------------------------------------------------------------------------
# Python picture boxes through the host-surface table
#
# One set of C callbacks serves every Python picture box; `user` is a key into
# `_boxes`, a picture's `data` a key into `_pictures`. The entries go when the
# library releases the surface or the picture.

_boxes = {}
_pictures = {}
_keys = itertools.count(1)

METHODS = ("ScaleWidth", "ScaleHeight", "Image", "PaintPicture")


def is_picture_box(obj):
    return all(callable(getattr(obj, m, None)) for m in METHODS)


def _guarded(body):
    """Runs a callback's body: 0 on success, the code of a SurfaceFailure, or
    CALLBACK_EXCEPTION_CODE for any other exception, which is kept for the
    caller of the library function to raise."""
    try:
        body()
        return 0
    except SurfaceFailure as e:
        return e.code
    except BaseException as e:  # noqa: B902 - nothing may unwind into C
        L.pending.exception = e
        return CALLBACK_EXCEPTION_CODE


def _scale(method_name):
    def callback(user, out):
        def body():
            out[0] = float(getattr(_boxes[user], method_name)())
        return _guarded(body)
    return L.ScaleFunction(callback)


def _release_picture_callback(data):
    try:
        _pictures.pop(data, None)
    except BaseException:  # at interpreter exit the dict may be gone; nothing may unwind into C
        pass


_release_picture = L.ReleaseFunction(_release_picture_callback)


def _image_callback(user, out):
    def body():
        out[0] = None
        picture = _boxes[user].Image()
        if picture is None:
            return
        key = next(_keys)
        _pictures[key] = picture
        handle = L.new_handle()
        status = L.lib.effects_picture_create_host(key, _release_picture, byref(handle))
        if status < 0:
            _pictures.pop(key, None)
            raise L.error_from_last(status)
        out[0] = handle.value
    return _guarded(body)


def _optional(arg):
    if arg.kind == L.ARG_DOUBLE:
        return Double(arg.value)
    if arg.kind == L.ARG_SINGLE:
        return Single(arg.value)
    if arg.kind == L.ARG_INT16:
        return int(arg.value)
    return None


def _picture_object(picture):
    if not picture:
        return None  # the holder's Image gave no picture
    data = c_void_p()
    if L.lib.effects_picture_host_data(picture, byref(data)) == L.OK:
        return _pictures[data.value]
    return RasterPicture(picture)


def _paint_callback(user, picture, x1, y1, args):
    def body():
        optional = [_optional(args[i]) for i in range(L.PAINT_ARG_COUNT)]
        _boxes[user].PaintPicture(_picture_object(picture), Single(x1), Single(y1), *optional)
    return _guarded(body)


def _release_box_callback(user):
    try:
        _boxes.pop(user, None)
    except BaseException:
        pass


_OPS = L.HostSurfaceOps(sizeof(L.HostSurfaceOps), _scale("ScaleWidth"), _scale("ScaleHeight"), L.ImageFunction(_image_callback),
                        L.PaintFunction(_paint_callback), L.ReleaseFunction(_release_box_callback))


def host_surface(box):
    """A new surface handle (one reference, for the caller) calling `box`."""
    key = next(_keys)
    _boxes[key] = box
    handle = L.new_handle()
    status = L.lib.effects_host_surface_create(byref(_OPS), key, byref(handle))
    if status < 0:
        _boxes.pop(key, None)
        raise L.error_from_last(status)
    return handle


def not_a_picture_box():
    """A live handle that is not a surface: what the library is handed for an
    object that is not a picture box, so that it reports the mismatch at that
    argument exactly as for any other object."""
    handle = L.new_handle()
    L.check(L.lib.effects_picture_create_host(None, L.ReleaseFunction(), byref(handle)))
    return handle


class Arguments:
    """Surface handles for objects passed to the library, for one call:
    a RasterPictureBox passes its own handle, a Python picture box a new host
    surface, None a null handle, anything else a handle that is not a
    picture box. The call's own references are dropped on leaving."""

    def __init__(self):
        self._owned = []

    def surface(self, obj):
        if obj is None:
            return None
        if isinstance(obj, RasterPictureBox):
            return obj._live.value
        handle = host_surface(obj) if is_picture_box(obj) else not_a_picture_box()
        self._owned.append(handle)
        return handle.value

    def __enter__(self):
        L.pending.exception = None
        return self

    def __exit__(self, *exc):
        for handle in self._owned:
            L.release(handle)
        self._owned.clear()


def raise_for(status, argument=None):
    """Raises for a failed call that may have run Python picture boxes: a
    callback's exception is the cause of the surface failure it became (an
    exception that is not an Exception, such as KeyboardInterrupt, is raised
    as it is)."""
    exception, L.pending.exception = getattr(L.pending, "exception", None), None
    if status >= 0:
        if exception is not None and not isinstance(exception, Exception):
            raise exception
        return status
    error = L.error_from_last(status, argument=argument)
    if exception is not None and error.kind == "surface-failure" and error.surface_code == CALLBACK_EXCEPTION_CODE:
        if not isinstance(exception, Exception):
            raise exception
        error.message = f"{error.message} ({type(exception).__name__}: {exception})"
        error.args = (error.message,)
        raise error from exception
    raise error
