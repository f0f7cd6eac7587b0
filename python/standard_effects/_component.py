"""The class BrelmStandardEffects through the library's direct calls, and the
same class through its dispatch interface."""

import operator
from ctypes import byref, c_char_p, c_int32

from . import _boxes
from . import _library as L


def _integer(value, bits, what):
    value = operator.index(value)
    if not -2**(bits - 1) <= value < 2**(bits - 1):
        raise ValueError(f"{what} {value} does not fit a {bits}-bit integer")
    return value


class BrelmStandardEffects(_boxes._Handle):
    """One instance of the component: 115 numbered transition effects drawn
    frame by frame from a new picture and an old picture onto a player.

        with BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(new_box, old_box, player)
            for v in range(1, 31):
                fx.sProcessEffect(52, v, 30)

    The picture boxes are ``RasterPictureBox`` objects, Python objects with
    the four picture-box methods (see ``standard_effects``), or None to leave
    a member unbound. Failures of the component raise ``EffectError``.
    ``close()`` (or leaving the ``with`` block) destroys the instance now,
    releasing the new-picture holder, the old-picture holder and the player
    in that order.
    """

    def __init__(self):
        handle = L.new_handle()
        L.check(L.lib.effects_instance_create(byref(handle)))
        self._adopt(handle)

    def sSetStartupParamaters(self, new_holder, old_holder, player):
        """Binds the new-picture holder, the old-picture holder and the
        player, in that order; None clears a member. An object that is not a
        picture box is an EffectError of kind "type-mismatch" at that
        argument (the members before it are bound, the others keep what they
        had). Reads and draws nothing."""
        with _boxes.Arguments() as args:
            status = L.lib.effects_sSetStartupParamaters(self._live, args.surface(new_holder),
                                                         args.surface(old_holder), args.surface(player))
            _boxes.raise_for(status)

    def sProcessEffect(self, effect, v, m):
        """Draws frame `v` of `m` of effect number `effect` on the player.
        v = 0 draws nothing; v = m paints the whole new picture; otherwise
        effects 1 to 115 run their drawing sequence. `effect` is a 16-bit
        integer, `v` and `m` 32-bit ones (a ValueError otherwise)."""
        effect = _integer(effect, 16, "effect")
        v = _integer(v, 32, "v")
        m = _integer(m, 32, "m")
        with _boxes.Arguments():
            _boxes.raise_for(L.lib.effects_sProcessEffect(self._live, effect, v, m))

    def __repr__(self):
        return "<BrelmStandardEffects (closed)>" if self.closed else "<BrelmStandardEffects>"


class Dispatch(_boxes._Handle):
    """An instance of BrelmStandardEffects reached through the module's class
    factory and driven through its dispatch interface: late-bound calls by
    name (case-insensitive) or dispatch identifier.

        with standard_effects.dispatch() as d:
            d.invoke("sSetStartupParamaters", new_box, old_box, player)
            d.invoke("sProcessEffect", 52, 3, 10)

    Arguments convert as the dispatch interface takes them: picture boxes
    and None as objects, ints as 16- or 32-bit integers (the library checks
    the range), floats as doubles; any other value is passed empty. A value
    the operation cannot take is an EffectError of kind "type-mismatch" whose
    ``argument`` is its position.
    """

    def __init__(self):
        factory = L.new_handle()
        L.check(L.lib.DllGetClassObject(byref(L.CLSID_BrelmStandardEffects), byref(L.IID_ClassFactory),
                                        byref(factory)))
        try:
            handle = L.new_handle()
            L.check(L.lib.effects_factory_create_instance(factory, None, byref(L.IID_Dispatch), byref(handle)))
        finally:
            L.release(factory)
        self._adopt(handle)

    def ids_of_names(self, name, *argument_names):
        """The dispatch identifier of operation `name`, then the positions of
        the given argument names. An unknown name is a LibraryError
        ("unknown-name")."""
        names = [name, *argument_names]
        for n in names:
            if "\0" in n:
                raise ValueError(f"ids_of_names: the name {n!r} holds a NUL byte")
        encoded = (c_char_p * len(names))(*[n.encode() for n in names])
        ids = (c_int32 * len(names))()
        L.check(L.lib.effects_dispatch_get_ids_of_names(self._live, encoded, len(names), ids))
        return list(ids)

    def invoke(self, operation, *args):
        """Calls `operation` (a name or a dispatch identifier) with `args`."""
        dispid = operation if isinstance(operation, int) else self.ids_of_names(operation)[0]
        with _boxes.Arguments() as objects:
            values = (L.Value * max(1, len(args)))()
            for value, arg in zip(values, args):
                _to_value(value, arg, objects)
            arg_error = c_int32(-1)
            status = L.lib.effects_dispatch_invoke(self._live, dispid, values, len(args), byref(arg_error))
            _boxes.raise_for(status, argument=arg_error.value if arg_error.value >= 0 else None)

    def __repr__(self):
        return "<Dispatch (closed)>" if self.closed else "<Dispatch BrelmStandardEffects>"


def _to_value(value, arg, objects):
    if arg is None or isinstance(arg, _boxes.RasterPictureBox) or _boxes.is_picture_box(arg):
        value.kind = L.VALUE_OBJECT
        value.as_.object = objects.surface(arg)
    elif isinstance(arg, int) or hasattr(arg, "__index__") and not isinstance(arg, float):
        number = operator.index(arg)
        if -2**31 <= number < 2**31:
            value.kind = L.VALUE_INT32
            value.as_.int32 = number
        else:
            value.kind = L.VALUE_DOUBLE  # too large for either integer kind: the library refuses it
            value.as_.real = float(number) if abs(number) < 2**1023 else 0.0
    elif isinstance(arg, float):
        value.kind = L.VALUE_DOUBLE
        value.as_.real = arg
    else:
        value.kind = L.VALUE_EMPTY


def dispatch():
    """A new instance of BrelmStandardEffects behind its dispatch interface
    (see ``Dispatch``), made by the module's class factory."""
    return Dispatch()


__all__ = ["BrelmStandardEffects", "Dispatch", "dispatch"]
