"""Finding and loading libEffects.so.1, its C types and functions, and the
errors its status codes become.

The library is looked for, in this order:

1. ``$STANDARD_EFFECTS_LIBRARY``: the path of the library file. When it is
   set, nothing else is tried.
2. Next to the package after ``cmake --install``: the install writes
   ``_installed.py`` into the package with the library's path relative to it.
3. The build tree of a checkout, when the package is imported from
   ``python/`` of a source tree: ``build/release``, ``build/clang``, then
   ``build/debug``. (A sanitizer build is never picked on its own: it can only
   be loaded with its runtime preloaded; name it with the variable.)
4. ``libEffects.so.1`` through the dynamic loader's own search path.
"""

import ctypes
import os
import pathlib
import threading
from ctypes import (CFUNCTYPE, POINTER, Structure, Union, c_char_p, c_double, c_float, c_int16, c_int32,
                    c_size_t, c_uint8, c_uint16, c_uint32, c_void_p)

LIBRARY_VARIABLE = "STANDARD_EFFECTS_LIBRARY"
SONAME = "libEffects.so.1"

# ---------------------------------------------------------------------------
# Errors


class Error(Exception):
    """A failure reported by the library.

    ``status`` is the library's status code (negative), ``name`` its short
    name ("invalid-argument", "io-error", ...), ``message`` the library's
    message naming the function and what failed.
    """

    def __init__(self, status, name, message):
        super().__init__(message)
        self.status = status
        self.name = name
        self.message = message


class EffectError(Error):
    """A failure of the component itself, one of six kinds.

    ``kind`` is the kind's name, as the component's ``kind()`` gives it:
    "type-mismatch", "surface-not-set", "division-by-zero",
    "invalid-operation", "overflow" or "surface-failure".
    ``surface_code`` is the surface's own failure code for "surface-failure"
    (``CALLBACK_EXCEPTION_CODE`` when a Python picture box raised; the
    exception is then this error's ``__cause__``), None for the other kinds.
    ``argument`` is the 0-based position of the argument at fault for a
    "type-mismatch" of a dispatch call, otherwise None.
    """

    def __init__(self, status, name, message, surface_code=None, argument=None):
        super().__init__(status, name, message)
        self.kind = name
        self.surface_code = surface_code
        self.argument = argument


class LibraryError(Error):
    """A failure of the C interface that is not one of the component's kinds."""


class InvalidArgumentError(LibraryError, ValueError):
    """An argument the library refused (a size out of range, a bad buffer...)."""


class ImageFileError(LibraryError, OSError):
    """A picture file that could not be read, decoded or written."""


class OutOfMemoryError(LibraryError, MemoryError):
    """The library ran out of memory."""


class BusyError(LibraryError, RuntimeError):
    """A call on another thread is inside the instance or picture box: an
    instance and its boxes are used by one thread at a time. Nothing was
    done; the call may be made again once the other one has returned."""


class EffectTextError(LibraryError, ValueError):
    """Effect text that does not parse: the message gives "LINE:COLUMN: what"."""



# ---------------------------------------------------------------------------
# Structures of standard_effects.h


class Uuid(Structure):
    _fields_ = [("data1", c_uint32), ("data2", c_uint16), ("data3", c_uint16), ("data4", c_uint8 * 8)]

    @classmethod
    def parse(cls, text):
        hexdigits = text.strip("{}").replace("-", "")
        raw = bytes.fromhex(hexdigits)
        return cls(int.from_bytes(raw[0:4], "big"), int.from_bytes(raw[4:6], "big"), int.from_bytes(raw[6:8], "big"),
                   (c_uint8 * 8)(*raw[8:16]))


CLSID_BrelmStandardEffects = Uuid.parse("{8d994677-24c4-4794-bcfe-3568ff4658f6}")
IID_ClassFactory = Uuid.parse("{f7f8e75b-de70-4ced-81c1-cb185c9d0ec3}")
IID_Dispatch = Uuid.parse("{624902ac-3114-46db-bd8c-10af9915ed70}")

ARG_OMITTED, ARG_DOUBLE, ARG_SINGLE, ARG_INT16 = 0, 1, 2, 3
PAINT_ARG_COUNT = 7


class OptionalArg(Structure):
    _fields_ = [("kind", c_int32), ("reserved", c_int32), ("value", c_double)]


ScaleFunction = CFUNCTYPE(c_int32, c_void_p, POINTER(c_float))
ImageFunction = CFUNCTYPE(c_int32, c_void_p, POINTER(c_void_p))
PaintFunction = CFUNCTYPE(c_int32, c_void_p, c_void_p, c_float, c_float, POINTER(OptionalArg))
ReleaseFunction = CFUNCTYPE(None, c_void_p)


class HostSurfaceOps(Structure):
    _fields_ = [("size", c_size_t), ("scale_width", ScaleFunction), ("scale_height", ScaleFunction), ("image", ImageFunction),
                ("paint_picture", PaintFunction), ("release", ReleaseFunction)]


VALUE_EMPTY, VALUE_OBJECT, VALUE_INT16, VALUE_INT32, VALUE_DOUBLE = 0, 1, 2, 3, 4


class _ValueUnion(Union):
    _fields_ = [("object", c_void_p), ("int16", c_int16), ("int32", c_int32), ("real", c_double)]


class Value(Structure):
    _fields_ = [("kind", c_int32), ("reserved", c_int32), ("as_", _ValueUnion)]


class EffectInfoStruct(Structure):
    _fields_ = [("number", c_int16), ("reserved", c_int16), ("old_picture_moves", c_int32), ("family", c_char_p),
                ("entry", c_char_p), ("from_", c_char_p), ("old_picture", c_char_p), ("description", c_char_p)]


class FrameOptions(Structure):
    _fields_ = [("size", c_size_t), ("effect_text", c_char_p), ("fit", c_int32), ("filter", c_int32),
                ("ease", c_int32), ("threads", c_int32), ("background", c_uint8 * 4), ("frame", c_int32),
                ("frames", c_int32), ("progress", c_double), ("blur_background", c_int32), ("reserved", c_int32)]


class Image(Structure):
    _fields_ = [("pixels", POINTER(c_uint8)), ("width", c_int32), ("height", c_int32), ("stride", c_size_t)]


Output = Image  # the same layout, the pixels written

# ---------------------------------------------------------------------------
# Loading


def _candidates():
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return [("$" + LIBRARY_VARIABLE, named)]
    here = pathlib.Path(__file__).resolve().parent
    found = []
    try:
        from . import _installed
    except ImportError:
        pass
    else:
        found.append(("installed with the package", os.path.normpath(here / _installed.LIBRARY)))
    root = here.parent.parent
    if (root / "module" / "include" / "standard_effects.h").is_file():
        for preset in ("release", "clang", "debug"):
            found.append(("the build tree", str(root / "build" / preset / "module" / SONAME)))
    found.append(("the dynamic loader's search path", SONAME))
    return found


def _load():
    tried = []
    for where, path in _candidates():
        if os.sep in path and not os.path.exists(path):
            tried.append(f"{path} ({where}): no such file")
            continue
        try:
            return ctypes.CDLL(path), path
        except OSError as e:
            tried.append(f"{path} ({where}): {e}")
    raise ImportError("standard_effects: cannot load libEffects.so.1. Build it (cmake --preset release && "
                      "cmake --build --preset release), install it (cmake --install), or set " + LIBRARY_VARIABLE +
                      " to its path. Tried:\n  " + "\n  ".join(tried))


lib, library_path = _load()

_handle_p = POINTER(c_void_p)
_u8_p = POINTER(c_uint8)

_PROTOTYPES = {
    "effects_status_name": (c_char_p, [c_int32]),
    "effects_choice_name": (c_char_p, [c_int32, c_int32]),
    "effects_last_error_status": (c_int32, []),
    "effects_last_error_message": (c_char_p, []),
    "effects_last_surface_code": (c_int32, []),
    "effects_add_ref": (c_int32, [c_void_p]),
    "effects_release": (c_int32, [c_void_p]),
    "effects_ref_count": (c_int32, [c_void_p, POINTER(c_uint32)]),
    "effects_instance_create": (c_int32, [_handle_p]),
    "effects_sSetStartupParamaters": (c_int32, [c_void_p, c_void_p, c_void_p, c_void_p]),
    "effects_sProcessEffect": (c_int32, [c_void_p, c_int16, c_int32, c_int32]),
    "effects_raster_create": (c_int32, [c_int32, c_int32, _u8_p, _handle_p]),
    "effects_raster_create_from_rgba": (c_int32, [_u8_p, c_int32, c_int32, c_size_t, _handle_p]),
    "effects_raster_create_from_file": (c_int32, [c_char_p, _handle_p]),
    "effects_raster_get_size": (c_int32, [c_void_p, POINTER(c_int32), POINTER(c_int32)]),
    "effects_raster_read_pixels": (c_int32, [c_void_p, _u8_p, c_size_t, c_size_t]),
    "effects_raster_set_scale_size": (c_int32, [c_void_p, c_float, c_float]),
    "effects_raster_set_filter": (c_int32, [c_void_p, c_int32]),
    "effects_raster_save_png": (c_int32, [c_void_p, c_char_p]),
    "effects_surface_get_scale_size": (c_int32, [c_void_p, POINTER(c_float), POINTER(c_float)]),
    "effects_host_surface_create": (c_int32, [POINTER(HostSurfaceOps), c_void_p, _handle_p]),
    "effects_picture_create_host": (c_int32, [c_void_p, ReleaseFunction, _handle_p]),
    "effects_picture_host_data": (c_int32, [c_void_p, _handle_p]),
    "effects_picture_get_size": (c_int32, [c_void_p, POINTER(c_int32), POINTER(c_int32)]),
    "effects_picture_read_pixels": (c_int32, [c_void_p, _u8_p, c_size_t, c_size_t]),
    "effects_dispatch_get_ids_of_names": (c_int32, [c_void_p, POINTER(c_char_p), c_int32, POINTER(c_int32)]),
    "effects_dispatch_invoke": (c_int32, [c_void_p, c_int32, POINTER(Value), c_int32, POINTER(c_int32)]),
    "effects_factory_create_instance": (c_int32, [c_void_p, c_void_p, POINTER(Uuid), _handle_p]),
    "DllGetClassObject": (c_int32, [POINTER(Uuid), POINTER(Uuid), _handle_p]),
    "DllCanUnloadNow": (c_int32, []),
    "effects_catalogue_count": (c_int32, [POINTER(c_int32)]),
    "effects_catalogue_get": (c_int32, [c_int32, POINTER(EffectInfoStruct)]),
    "effects_catalogue_name": (c_int32, [c_int32, POINTER(c_char_p)]),
    "effects_frame_options_init": (c_int32, [POINTER(FrameOptions)]),
    "effects_background_parse": (c_int32, [c_char_p, POINTER(c_uint8), POINTER(c_int32)]),
    "effects_transition_create": (c_int32, [c_char_p, POINTER(Image), POINTER(Image), c_int32, c_int32,
                                            POINTER(FrameOptions), _handle_p]),
    "effects_transition_draw": (c_int32, [c_void_p, c_int32, c_int32, c_double, POINTER(Image)]),
}

for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    try:
        _function = getattr(lib, _name)
    except AttributeError:
        raise ImportError(f"standard_effects: {library_path} has no function {_name}; it is older than this "
                          "package") from None
    _function.restype = _restype
    _function.argtypes = _argtypes

# ---------------------------------------------------------------------------
# Status codes and the names of the choices, as the library gives them

CHOICE_FIT, CHOICE_FILTER, CHOICE_EASE, CHOICE_STATUS = 0, 1, 2, 3  # the kinds of effects_choice_name


def _choices(kind, first=0, step=1):
    """The library's names of a list of choices, from `first` by `step` to
    the first value with no name: (value, name) pairs."""
    found = []
    value = first
    while (name := lib.effects_choice_name(kind, value)) is not None:
        found.append((value, name.decode()))
        value += step
    return found


# Fits, filters and eases in the C interface's order (index = number).
FITS = tuple(name for _, name in _choices(CHOICE_FIT))
FILTERS = tuple(name for _, name in _choices(CHOICE_FILTER))
EASES = tuple(name for _, name in _choices(CHOICE_EASE))

# Every status by name ("invalid-argument": -8), from EFFECTS_FALSE down.
STATUSES = {name: status for status, name in _choices(CHOICE_STATUS, 1, -1)}

OK = STATUSES["ok"]
FALSE = STATUSES["false"]
E_SURFACE_FAILURE = STATUSES["surface-failure"]
E_INVALID_HANDLE = STATUSES["invalid-handle"]
E_INVALID_ARGUMENT = STATUSES["invalid-argument"]
E_OUT_OF_MEMORY = STATUSES["out-of-memory"]
E_IO = STATUSES["io-error"]
E_BUSY = STATUSES["busy"]
E_BAD_EFFECT_TEXT = STATUSES["bad-effect-text"]

# The component's own failures, one status a kind.
EFFECT_KINDS = {STATUSES[name]: name for name in ("type-mismatch", "surface-not-set", "division-by-zero",
                                                   "invalid-operation", "overflow", "surface-failure")}

_ERROR_CLASSES = {E_INVALID_ARGUMENT: InvalidArgumentError, E_IO: ImageFileError, E_OUT_OF_MEMORY: OutOfMemoryError,
                  E_BAD_EFFECT_TEXT: EffectTextError, E_BUSY: BusyError}

# ---------------------------------------------------------------------------
# Checking calls

# An exception raised by a Python picture box during the current call on this
# thread, kept until the call returns (see surfaces.py).
pending = threading.local()


def error_from_last(status, argument=None):
    """The exception for the calling thread's last error, which had `status`."""
    message = (lib.effects_last_error_message() or b"").decode("utf-8", "replace")
    name = lib.effects_status_name(status).decode()
    if status in EFFECT_KINDS:
        code = lib.effects_last_surface_code() if status == E_SURFACE_FAILURE else None
        return EffectError(status, name, message, surface_code=code, argument=argument)
    return _ERROR_CLASSES.get(status, LibraryError)(status, name, message)


def check(status):
    """Raises the library's error when `status` is a failure; returns it otherwise."""
    if status < 0:
        raise error_from_last(status)
    return status


def new_handle():
    return c_void_p()


def release(handle):
    """Drops one reference of a handle held in a c_void_p, once."""
    if handle is not None and handle.value:
        value, handle.value = handle.value, None
        lib.effects_release(value)


__all__ = ["Error", "EffectError", "LibraryError", "InvalidArgumentError", "ImageFileError", "OutOfMemoryError",
           "EffectTextError", "BusyError"]
