"""The component from Python: every error kind, binding, release, the
dispatch interface and the catalogue."""

import gc
import json
import unittest

import numpy as np

import standard_effects as se
from support import needs_tool, picture, run_tool
from test_boxes import Thrower


def raster_boxes(width=20, height=16):
    return [se.RasterPictureBox.from_array(picture(width, height, t)) for t in (1, 2, 3)]


class ErrorKinds(unittest.TestCase):
    def failure(self, bind, frame):
        with se.BrelmStandardEffects() as fx:
            if bind is not None:
                fx.sSetStartupParamaters(*bind)
            fx.sProcessEffect(*frame)

    def test_every_kind(self):
        cases = [
            ("surface-not-set", None, (1, 1, 10), "not set"),
            ("division-by-zero", raster_boxes(), (1, 1, 0), "division by zero"),
            ("invalid-operation", raster_boxes(0, 0), (9, 3, 0), "invalid floating-point operation"),
            ("overflow", raster_boxes(), (115, 2**31 - 1, -2**31), "overflow"),
            ("surface-failure", [Thrower("PaintPicture", se.SurfaceFailure(5))] * 3, (1, 3, 10), "surface"),
        ]
        for kind, bind, frame, text in cases:
            with self.subTest(kind):
                with self.assertRaises(se.EffectError) as caught:
                    self.failure(bind, frame)
                e = caught.exception
                self.assertEqual(e.kind, kind)
                self.assertIn(e.kind, se.EFFECT_KINDS)
                self.assertIsInstance(e, se.Error)
                self.assertIn(text, str(e))
                self.assertEqual(e.surface_code, 5 if kind == "surface-failure" else None)

    def test_type_mismatch_binds_the_members_before_the_argument(self):
        new, old, player = raster_boxes()
        with se.BrelmStandardEffects() as fx:
            for bad in (42, "a box", object(), np.zeros((2, 2, 4), np.uint8)):
                with self.subTest(bad=type(bad).__name__), self.assertRaises(se.EffectError) as caught:
                    fx.sSetStartupParamaters(new, bad, player)
                self.assertEqual(caught.exception.kind, "type-mismatch")
                self.assertIn("objPicHolder2", str(caught.exception))
            # the new-picture holder was bound, the player not: the frame needs the player
            with self.assertRaises(se.EffectError) as caught:
                fx.sProcessEffect(1, 3, 10)
            self.assertEqual(caught.exception.kind, "surface-not-set")
            fx.sSetStartupParamaters(new, old, player)
            fx.sProcessEffect(1, 10, 10)
        for box in (new, old, player):
            box.close()

    def test_arguments_outside_their_integer_kinds(self):
        with se.BrelmStandardEffects() as fx:
            for args, error in [((40000, 1, 1), ValueError), ((1, 2**31, 1), ValueError),
                                ((1, 1, -2**31 - 1), ValueError), ((1.0, 1, 1), TypeError), (("1", 1, 1), TypeError)]:
                with self.subTest(args=args), self.assertRaises(error):
                    fx.sProcessEffect(*args)
            fx.sProcessEffect(np.int16(1), np.int32(0), 10)  # NumPy integers are integers

    def test_library_errors_are_not_effect_errors(self):
        with self.assertRaises(se.LibraryError) as caught:
            se.RasterPictureBox(1, 2**24 + 1)
        self.assertNotIsInstance(caught.exception, se.EffectError)
        self.assertEqual(caught.exception.status, -8)


class Lifetime(unittest.TestCase):
    def test_closed_instances_are_refused_and_everything_is_released(self):
        boxes = raster_boxes()
        with se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(*boxes)
        self.assertTrue(fx.closed)
        with self.assertRaisesRegex(ValueError, "closed"):
            fx.sProcessEffect(1, 1, 1)
        for box in boxes:
            box.close()
        gc.collect()  # what earlier tests left in reference cycles (exceptions and their frames)
        self.assertEqual(se._library.lib.DllCanUnloadNow(), 0)  # no object of the library is alive

    def test_direct_calls_and_frames_agree(self):
        old, new = picture(30, 20, 1), picture(30, 20, 2)
        # A transparent background hands the pictures over as they are.
        expected = list(se.frames(old, new, 52, frames=10, background=(0, 0, 0, 0)))
        with se.BrelmStandardEffects() as fx:
            boxes = [se.RasterPictureBox.from_array(a) for a in (new, old, old)]
            fx.sSetStartupParamaters(*boxes)
            for v in range(1, 11):
                fx.sProcessEffect(52, v, 10)
                self.assertTrue(np.array_equal(boxes[2].pixels(), expected[v]), f"frame {v}")
            for box in boxes:
                box.close()


class DispatchInterface(unittest.TestCase):
    def test_invoke_draws_what_the_direct_call_draws(self):
        old, new = picture(24, 18, 1), picture(24, 18, 2)
        with se.BrelmStandardEffects() as fx:
            direct = [se.RasterPictureBox.from_array(a) for a in (new, old, old)]
            fx.sSetStartupParamaters(*direct)
            fx.sProcessEffect(52, 3, 10)
        with se.dispatch() as d:
            late = [se.RasterPictureBox.from_array(a) for a in (new, old, old)]
            d.invoke("sSetStartupParamaters", *late)
            d.invoke("sProcessEffect", 52, 3, 10)
            self.assertTrue(np.array_equal(late[2].pixels(), direct[2].pixels()))
            d.invoke("SPROCESSEFFECT", 52, 10, 10)  # names are case-insensitive
            d.invoke(2, 52, 10, 10)  # and identifiers work
            self.assertTrue(np.array_equal(late[2].pixels(), new))
            self.assertEqual(d.ids_of_names("sProcessEffect", "lngMax", "effctNum"), [2, 2, 0])
        for box in direct + late:
            box.close()

    def test_dispatch_errors(self):
        with se.dispatch() as d:
            d.invoke("sSetStartupParamaters", *raster_boxes())
            cases = [
                (("sProcessEffect", 52, "x", 10), "type-mismatch", 1),
                (("sProcessEffect", 40000, 1, 10), "type-mismatch", 0),
                (("sProcessEffect", 52, 1.5, 10), "type-mismatch", 1),
                (("sProcessEffect", 52, 1, 2**40), "type-mismatch", 2),
                (("sSetStartupParamaters", None, 7, None), "type-mismatch", 1),
                (("sProcessEffect", 1, 1, 0), "division-by-zero", None),
            ]
            for args, kind, argument in cases:
                with self.subTest(args=args), self.assertRaises(se.EffectError) as caught:
                    d.invoke(*args)
                self.assertEqual((caught.exception.kind, caught.exception.argument), (kind, argument))
            for args, name in [(("Paint", 1), "unknown-name"), (("sProcessEffect", 1, 1), "bad-argument-count"),
                               ((9, 1, 1, 1), "member-not-found")]:
                with self.subTest(args=args), self.assertRaises(se.LibraryError) as caught:
                    d.invoke(*args)
                self.assertEqual(caught.exception.name, name)

    def test_python_boxes_through_dispatch(self):
        box = Thrower("Image", RuntimeError("no picture"))
        with se.dispatch() as d:
            d.invoke("sSetStartupParamaters", box, box, box)
            with self.assertRaises(se.EffectError) as caught:
                d.invoke("sProcessEffect", 1, 3, 10)
        self.assertEqual(caught.exception.surface_code, se.CALLBACK_EXCEPTION_CODE)
        self.assertIsInstance(caught.exception.__cause__, RuntimeError)


class Catalogue(unittest.TestCase):
    @needs_tool
    def test_the_same_data_as_effects_list_json(self):
        listed = json.loads(run_tool("list", "--json").stdout)
        self.assertEqual([e.as_dict() for e in se.effects()], listed)

    def test_records(self):
        catalogue = se.effects()
        self.assertEqual([e.number for e in catalogue], list(range(1, 116)))
        e = catalogue[51]
        self.assertEqual((e.number, e.name, e.family), (52, "push-from-left", "push-squeeze"))
        self.assertEqual(list(e.as_dict()), ["number", "name", "family", "entry", "from", "old_picture",
                                             "old_picture_moves", "description"])
        catalogue.clear()  # a fresh list each time
        self.assertEqual(len(se.effects()), 115)


if __name__ == "__main__":
    unittest.main()
