"""standard_effects: 115 numbered picture-transition effects, from Python.

A pure-Python package over the C interface of libEffects.so.1 (ctypes, no
compiled extension); pictures are NumPy arrays, H x W x 4 uint8 RGBA.

Rendering all the frames of an effect, as `effects render` does::

    import standard_effects as se
    for k, frame in enumerate(se.frames("old.png", "new.png", "push-from-left", frames=30)):
        ...  # frame: an H x W x 4 uint8 array; 0 is the old picture, 30 the new
    half = se.still("old.png", "new.png", 52, at=0.5)   # one frame, as `effects still`

The component itself::

    with se.BrelmStandardEffects() as fx:
        new = se.RasterPictureBox.from_array(new_pixels)
        old = se.RasterPictureBox.from_array(old_pixels)
        player = se.RasterPictureBox.from_array(old_pixels)
        fx.sSetStartupParamaters(new, old, player)
        fx.sProcessEffect(52, 3, 10)          # frame 3 of 10 of effect 52
        picture = player.pixels()

Names
  BrelmStandardEffects()   the component: sSetStartupParamaters(new_holder,
                           old_holder, player), sProcessEffect(effect, v, m);
                           a context manager, close() releases it now
  RasterPictureBox         the library's RGBA picture box: (width, height),
                           .from_array(a), .open(path); .pixels(),
                           .scale_width, .scale_height, .filter, .save_png()
  frames(old, new, effect, frames=30, size=None, fit="contain",
         ease="linear", background=(0, 0, 0), filter="smooth")
                           the frames of `effects render`, as a generator;
                           effect by number or name, or effect_text=
  still(old, new, effect, at=0.5 | frame=K, frames=30, ...)
                           one frame, as `effects still`
  Transition(old, new, effect, size=..., ...)
                           two pictures fitted once: .frame(k, frames),
                           .at(progress), each optionally into out=array
  effects()                the catalogue: EffectInfo records, as
                           `effects list --json`
  dispatch()               an instance driven through the dispatch interface:
                           .invoke("sProcessEffect", 52, 3, 10)
  EffectError              a failure of the component: .kind is one of
                           "type-mismatch", "surface-not-set",
                           "division-by-zero", "invalid-operation",
                           "overflow", "surface-failure"; .surface_code the
                           surface's failure code (surface-failure only)
  Error, LibraryError      every failure of the library; LibraryError for
                           those of the C interface (InvalidArgumentError and
                           EffectTextError are also ValueErrors,
                           ImageFileError an OSError)
  BusyError                a LibraryError (and RuntimeError): another
                           thread's call is inside the instance or box; an
                           instance and its boxes take one thread at a time
  library_path             the library file in use

Your own picture box
  Any object with the methods ScaleWidth(), ScaleHeight(), Image() and
  PaintPicture(picture, x1, y1, width1=None, height1=None, x2=None, y2=None,
  width2=None, height2=None, opcode=None) can be bound as a holder or as the
  player. The component calls them synchronously on the calling thread:
    ScaleWidth(), ScaleHeight()  return a number (passed on as a single)
    Image()                      returns any object (None: no picture); that
                                 object is what PaintPicture receives when
                                 the picture is painted
    PaintPicture(...)            `picture` is what a Python holder's Image()
                                 returned, or a RasterPicture (.size,
                                 .pixels()) for a RasterPictureBox holder;
                                 x1 and y1 are Single; each optional argument
                                 is None when the component omits it, a
                                 Single or a Double (float subclasses: the
                                 kind the component passed it as) or an int
                                 (the 16-bit integer kind, Opcode)
  PaintPicture's rules, which a player of your own must follow to draw the
  effects as the library's raster box does (in the player's units):
    - an omitted x2 or y2 is 0; an omitted width2 or height2 the picture's
      whole width or height; an omitted width1 or height1 takes the source's
      width2 or height2; the source addresses the picture as if it lay at the
      player's origin at its natural size (one picture pixel a player pixel);
    - destination to source is linear: x1 maps to x2, x1 + width1 to
      x2 + width2; a negative size mirrors its rectangle about x1 (y1, x2,
      y2), negative width1 and width2 together cancel; a size of 0 paints
      nothing;
    - a player pixel is painted when its centre lies in the destination
      (left and top edges in, right and bottom out); its centre maps to a
      source point held inside the source rectangle, and a source point
      outside the picture leaves that player pixel as it was.
  Raise SurfaceFailure(code) in a method to report a failure code of your
  own; any other exception becomes the failure code CALLBACK_EXCEPTION_CODE
  (2001). Either way the frame stops and sProcessEffect raises EffectError
  (kind "surface-failure", that surface_code; a Python exception is its
  __cause__). KeyboardInterrupt and SystemExit stop the frame the same way
  and are raised as they are. A RasterPictureBox player paints only
  pictures of raster picture boxes (another is its failure code 1003).

Finding the library
  $STANDARD_EFFECTS_LIBRARY (the file's path) when set; otherwise the
  library installed with the package (`cmake --install`); otherwise, in a
  checkout, build/release, build/clang or build/debug; otherwise the dynamic
  loader's search path. See _library.py.
"""

from ._library import (BusyError, EffectError, EffectTextError, Error, ImageFileError, InvalidArgumentError,
                       LibraryError, OutOfMemoryError, library_path)
from . import _library
from ._boxes import CALLBACK_EXCEPTION_CODE, Double, RasterPicture, RasterPictureBox, Single, SurfaceFailure
from ._component import BrelmStandardEffects, Dispatch, dispatch
from ._catalogue import EffectInfo, effects
from ._render import Transition, frames, still

__version__ = "1.0"
__license__ = "MIT"

EFFECT_KINDS = tuple(_library.EFFECT_KINDS.values())

__all__ = [
    "BrelmStandardEffects", "RasterPictureBox", "RasterPicture", "frames", "still", "Transition", "effects", "EffectInfo", "dispatch",
    "Dispatch", "Error", "EffectError", "LibraryError", "InvalidArgumentError", "ImageFileError",
    "OutOfMemoryError", "EffectTextError", "SurfaceFailure", "Single", "Double", "CALLBACK_EXCEPTION_CODE", "EFFECT_KINDS",
    "library_path", "BusyError",
]
