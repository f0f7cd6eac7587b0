"""Picture boxes: the raster box from arrays and files, and Python objects
bound as picture boxes (their calls, their failures, their release)."""

import gc
import json
import multiprocessing
import threading
import unittest
import weakref

import numpy as np

import standard_effects as se
from support import TempDir, needs_tool, picture, run_tool


class RasterBoxes(unittest.TestCase):
    def test_arrays_in_and_out(self):
        a = picture(7, 5, 3)
        with se.RasterPictureBox.from_array(a) as box:
            self.assertEqual(box.size, (7, 5))
            out = box.pixels()
            self.assertEqual((out.shape, out.dtype), ((5, 7, 4), np.uint8))
            self.assertTrue(np.array_equal(out, a))
            a[...] = 0  # the box holds its own copy
            self.assertTrue(np.array_equal(box.pixels(), out))
        rgb = picture(6, 4, 9)[..., :3]
        with se.RasterPictureBox.from_array(rgb) as box:
            out = box.pixels()
            self.assertTrue(np.array_equal(out[..., :3], rgb))
            self.assertTrue((out[..., 3] == 255).all())

    def test_non_contiguous_arrays_are_copied(self):
        base = picture(12, 10, 5)
        views = {
            "every other column": base[:, ::2],
            "rows reversed": base[::-1],
            "columns reversed": base[:, ::-1],
            "transposed": base.transpose(1, 0, 2),
            "fortran order": np.asfortranarray(base),
            "channels reversed": base[..., ::-1],
            "rgb of rgba": base[..., :3],
            "a window": base[2:7, 3:9],
        }
        for name, view in views.items():
            with self.subTest(name), se.RasterPictureBox.from_array(view) as box:
                expected = view if view.shape[2] == 4 else np.dstack([view, np.full(view.shape[:2], 255, np.uint8)])
                self.assertTrue(np.array_equal(box.pixels(), expected))

    def test_wrong_shapes_and_kinds_are_value_errors(self):
        cases = {
            "two dimensions": (np.zeros((4, 4), np.uint8), "got shape (4, 4)"),
            "two channels": (np.zeros((4, 4, 2), np.uint8), "H x W x 4"),
            "five channels": (np.zeros((4, 4, 5), np.uint8), "H x W x 4"),
            "four dimensions": (np.zeros((1, 4, 4, 4), np.uint8), "got shape (1, 4, 4, 4)"),
            "floats": (np.zeros((4, 4, 4), np.float32), "dtype float32"),
            "16-bit": (np.zeros((4, 4, 4), np.uint16), "dtype uint16"),
            "signed bytes": (np.zeros((4, 4, 4), np.int8), "dtype int8"),
            "a list": ([[[1, 2, 3, 4]]], "dtype int64"),
            "a string": ("pixels", "dtype <U6"),
        }
        for name, (a, text) in cases.items():
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    se.RasterPictureBox.from_array(a)
                self.assertIn(text, str(caught.exception))

    def test_filled_boxes_and_sizes(self):
        with se.RasterPictureBox(3, 2, fill=(1, 2, 3)) as box:
            self.assertTrue((box.pixels() == [1, 2, 3, 255]).all())
        with se.RasterPictureBox(0, 0) as box:
            self.assertEqual(box.pixels().shape, (0, 0, 4))
        with self.assertRaises(se.InvalidArgumentError) as caught:
            se.RasterPictureBox(-1, 3)
        self.assertIsInstance(caught.exception, ValueError)
        self.assertEqual(caught.exception.name, "invalid-argument")
        with self.assertRaisesRegex(ValueError, "32-bit"):
            se.RasterPictureBox(2**40, 1)
        with self.assertRaisesRegex(ValueError, "colour"):
            se.RasterPictureBox(1, 1, fill=(300, 0, 0))

    def test_scale_size_and_filter(self):
        with se.RasterPictureBox(40, 30) as box:
            self.assertEqual((box.scale_width, box.scale_height), (40.0, 30.0))
            box.scale_width = 4000
            box.scale_height = 2.5
            self.assertEqual((box.scale_width, box.scale_height), (4000.0, 2.5))
            with self.assertRaises(se.InvalidArgumentError):
                box.scale_width = 0
            with self.assertRaises(se.InvalidArgumentError):
                box.scale_height = float("nan")
            box.filter = "bilinear"
            self.assertEqual(box.filter, "bilinear")
            with self.assertRaisesRegex(ValueError, "not one of nearest, bilinear"):
                box.filter = "cubic"

    def test_files(self):
        tmp = TempDir()
        try:
            a = picture(9, 8, 4)
            with se.RasterPictureBox.from_array(a) as box:
                box.save_png(tmp / "a.png")
            with se.RasterPictureBox.open(tmp / "a.png") as box:
                self.assertTrue(np.array_equal(box.pixels(), a))
            with self.assertRaises(se.ImageFileError) as caught:
                se.RasterPictureBox.open(tmp / "missing.png")
            self.assertIsInstance(caught.exception, OSError)
            self.assertIn("missing.png", str(caught.exception))
            with self.assertRaisesRegex(ValueError, "NUL"):
                se.RasterPictureBox.open("a\0b.png")
        finally:
            tmp.close()

    def test_boxes_without_pixels(self):
        for width, height in ((0, 50), (50, 0), (0, 0)):
            with self.subTest(size=(width, height)), se.RasterPictureBox(width, height) as box:
                out = box.pixels()
                self.assertEqual((out.shape, out.dtype), ((height, width, 4), np.uint8))
                player = Painter()
                with se.BrelmStandardEffects() as fx:
                    fx.sSetStartupParamaters(box, box, player)
                    fx.sProcessEffect(1, 4, 4)
                painted = player.paints[0][0]
                self.assertEqual(painted.pixels().shape, (height, width, 4))
                painted.close()

    def test_a_closed_box_is_refused_but_a_bound_one_lives_on(self):
        new, old, player = (se.RasterPictureBox.from_array(picture(10, 10, t)) for t in (1, 2, 3))
        with se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(new, old, player)
            new.close()
            old.close()
            with self.assertRaisesRegex(ValueError, "closed"):
                new.pixels()
            fx.sProcessEffect(1, 5, 10)  # the instance still holds both holders
            fx.sProcessEffect(1, 10, 10)
            self.assertTrue(np.array_equal(player.pixels(), picture(10, 10, 1)))
        player.close()
        player.close()  # closing twice is harmless


class Recorder:
    """A Python picture box that records every call, as `effects trace` prints it."""

    def __init__(self, name, width, height, journal, fail=None):
        self.name, self.width, self.height, self.journal, self.fail = name, width, height, journal, fail

    def _record(self, line):
        self.journal.append(line)
        if self.fail and len(self.journal) == self.fail[0]:
            raise se.SurfaceFailure(self.fail[1])

    def ScaleWidth(self):
        self._record({"surface": self.name, "op": "ScaleWidth"})
        return self.width

    def ScaleHeight(self):
        self._record({"surface": self.name, "op": "ScaleHeight"})
        return self.height

    def Image(self):
        self._record({"surface": self.name, "op": "Image"})
        return self.name

    def PaintPicture(self, picture, x1, y1, width1=None, height1=None, x2=None, y2=None, width2=None, height2=None,
                     opcode=None):
        def arg(a):
            if a is None:
                return None
            kind = {se.Single: "single", se.Double: "double", int: "int16"}[type(a)]
            return {kind: a}
        args = [arg(a) for a in (x1, y1, width1, height1, x2, y2, width2, height2, opcode)]
        self._record({"surface": self.name, "op": "PaintPicture", "picture": picture, "args": args})


def python_trace(effect, v, m, player, holder, unbound=(), fail=None):
    journal = []  # one count over all three boxes for `fail`, as the tool's journal

    def box(name, size):
        return None if name in unbound else Recorder(name, *size, journal, fail)
    with se.BrelmStandardEffects() as fx:
        fx.sSetStartupParamaters(box("new", holder), box("old", player), box("player", player))
        try:
            fx.sProcessEffect(effect, v, m)
            result = {"result": "ok"}
        except se.EffectError as e:
            result = {"result": "error", "error": e.kind}
            if e.surface_code is not None:
                result["code"] = e.surface_code
    return journal, result


@needs_tool
class PythonBoxesCallLikeTheTrace(unittest.TestCase):
    def tool_trace(self, effect, v, m, player, holder, unbound=(), fail=None):
        args = ["trace", "--effect", effect, "--frame", v, "--frames", m, "--player", "%r,%r" % player,
                "--holder", "%r,%r" % holder]
        for u in unbound:
            args += ["--unbound", u]
        if fail:
            args += ["--fail-at", fail[0], "--fail-code", fail[1]]
        lines = [json.loads(line) for line in run_tool(*args, check=False).stdout.decode().splitlines()]
        result = lines.pop()
        result.pop("message", None)
        return lines, result

    def test_same_calls_as_the_trace(self):
        cases = [
            # effect, v, m, player, holder, unbound, fail
            (5, 3, 10, (800, 600), (640, 480), (), None),
            (41, 7, 10, (640.5, 480.25), (320, 200), (), None),
            (43, 1, 3, (800, 600), (800, 600), (), None),
            (46, 2, 9, (320, 240), (500, 100), (), None),
            (52, 3, 10, (800, 600), (640, 480), (), None),
            (75, 5, 7, (99, 77), (99, 77), (), None),
            (100, 4, 12, (1024, 768), (300, 300), (), None),
            (115, 7, 10, (4800, 3600), (4800, 3600), (), None),  # second phase
            (115, 2, 10, (4800, 3600), (4800, 3600), (), None),  # first phase
            (20, 10, 10, (800, 600), (640, 480), (), None),  # v = m: the whole new picture
            (111, 5, 10, (4800, 3600), (4800, 3600), (), (6, 77)),  # a failure on the way
            (1, 1, 0, (800, 600), (800, 600), (), None),  # division by zero
            (9, 3, 10, (800, 600), (800, 600), ("old",), None),
            (29, 3, 10, (800, 600), (800, 600), ("player",), None),
        ]
        for effect, v, m, player, holder, unbound, fail in cases:
            with self.subTest(effect=effect, v=v, m=m, unbound=unbound, fail=fail):
                expected_calls, expected_result = self.tool_trace(effect, v, m, player, holder, unbound, fail)
                calls, result = python_trace(effect, v, m, player, holder, unbound, fail)
                self.assertEqual(calls, expected_calls)
                self.assertEqual(result, expected_result)
                self.assertTrue(calls or result["result"] == "error")  # never two empty traces


class Thrower:
    def __init__(self, where, exception, width=100.0):
        self.where, self.exception, self.width = where, exception, width

    def _maybe(self, op):
        if op == self.where:
            raise self.exception

    def ScaleWidth(self):
        self._maybe("ScaleWidth")
        return self.width

    def ScaleHeight(self):
        self._maybe("ScaleHeight")
        return 80

    def Image(self):
        self._maybe("Image")
        return "picture"

    def PaintPicture(self, *args):
        self._maybe("PaintPicture")


class CallbackFailures(unittest.TestCase):
    def run_frame(self, box, effect=1):
        with se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(box, box, box)
            fx.sProcessEffect(effect, 3, 10)

    def test_an_exception_in_any_method_is_a_surface_failure_with_it_as_the_cause(self):
        for where in ("ScaleWidth", "ScaleHeight", "Image", "PaintPicture"):
            with self.subTest(where):
                error = RuntimeError(f"broken {where}")
                with self.assertRaises(se.EffectError) as caught:
                    self.run_frame(Thrower(where, error), effect=25)  # 25 reads both scale sizes
                e = caught.exception
                self.assertEqual((e.kind, e.surface_code), ("surface-failure", se.CALLBACK_EXCEPTION_CODE))
                self.assertIs(e.__cause__, error)
                self.assertIn(f"RuntimeError: broken {where}", str(e))

    def test_a_bad_return_value_is_a_callback_exception(self):
        with self.assertRaises(se.EffectError) as caught:
            self.run_frame(Thrower(None, None, width="wide"))
        self.assertIsInstance(caught.exception.__cause__, (TypeError, ValueError))
        self.assertEqual(caught.exception.surface_code, se.CALLBACK_EXCEPTION_CODE)

    def test_surface_failure_codes_of_ones_own(self):
        for code in (77, -5, 2**31 - 1):
            with self.subTest(code=code), self.assertRaises(se.EffectError) as caught:
                self.run_frame(Thrower("PaintPicture", se.SurfaceFailure(code)))
            self.assertEqual(caught.exception.surface_code, code)
            self.assertIsNone(caught.exception.__cause__)
        for bad in (0, 2**31):
            with self.subTest(code=bad), self.assertRaises(ValueError):
                se.SurfaceFailure(bad)

    def test_keyboard_interrupt_is_raised_as_it_is(self):
        with self.assertRaises(KeyboardInterrupt):
            self.run_frame(Thrower("Image", KeyboardInterrupt()))

    def test_after_a_failure_the_next_frame_runs(self):
        box = Thrower("PaintPicture", RuntimeError("once"))
        with se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(box, box, box)
            with self.assertRaises(se.EffectError):
                fx.sProcessEffect(1, 3, 10)
            box.where = None
            fx.sProcessEffect(1, 3, 10)


class Reentrant(Thrower):
    """A box whose PaintPicture calls back into the instance drawing it."""

    def __init__(self, action):
        super().__init__(None, None)
        self.action, self.fx, self.depth = action, None, 0

    def PaintPicture(self, *args):
        self.depth += 1
        if self.depth < 3:
            self.action(self.fx)


class CallbacksIntoTheLibrary(unittest.TestCase):
    def test_calls_into_the_instance_from_a_callback(self):
        actions = {
            "another frame": lambda fx: fx.sProcessEffect(1, 3, 10),
            "unbinding everything": lambda fx: fx.sSetStartupParamaters(None, None, None),
            "closing the instance": lambda fx: fx.close(),
        }
        for name, action in actions.items():
            with self.subTest(name):
                box = Reentrant(action)
                box.fx = fx = se.BrelmStandardEffects()
                fx.sSetStartupParamaters(box, box, box)
                fx.sProcessEffect(25, 3, 10)
                self.assertGreater(box.depth, 0)
                fx.close()
                box.fx = None
        self.assertEqual(se._boxes._boxes, {})

    def test_each_thread_gets_its_own_failures(self):
        results = {}

        def work(name, fail):
            box = Thrower("PaintPicture" if fail else None, RuntimeError(name))
            try:
                for _ in range(40):
                    with se.BrelmStandardEffects() as fx:
                        fx.sSetStartupParamaters(box, box, box)
                        fx.sProcessEffect(1, 3, 10)
                results[name] = "ok"
            except se.EffectError as e:
                results[name] = str(e.__cause__)
        threads = [threading.Thread(target=work, args=(f"t{i}", i % 2 == 0)) for i in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, {f"t{i}": f"t{i}" if i % 2 == 0 else "ok" for i in range(6)})


class Painter:
    """A Python player that keeps what it is asked to paint."""

    def __init__(self):
        self.paints = []

    def ScaleWidth(self):
        return 10

    def ScaleHeight(self):
        return 10

    def Image(self):
        return None

    def PaintPicture(self, picture, *args):
        self.paints.append((picture, args))


class MixedBoxes(unittest.TestCase):
    def test_a_python_player_receives_raster_pictures(self):
        holder_pixels = picture(10, 10, 7)
        player = Painter()
        with se.RasterPictureBox.from_array(holder_pixels) as holder, se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(holder, holder, player)
            fx.sProcessEffect(1, 10, 10)
        picture_, args = player.paints[0]
        self.assertIsInstance(picture_, se.RasterPicture)
        self.assertEqual(picture_.size, (10, 10))
        self.assertTrue(np.array_equal(picture_.pixels(), holder_pixels))  # kept beyond the call
        self.assertEqual(args[:2], (0.0, 0.0))
        self.assertEqual([type(a) for a in args], [se.Single, se.Single] + [type(None)] * 7)
        picture_.close()

    def test_a_python_player_receives_none_for_no_picture(self):
        holder, player = Painter(), Painter()  # a Painter's Image() is None
        with se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(holder, holder, player)
            fx.sProcessEffect(1, 10, 10)
        self.assertEqual([p for p, _ in player.paints], [None])

    def test_a_raster_player_refuses_python_pictures(self):
        holder = Painter()
        holder.Image = lambda: "mine"
        with se.RasterPictureBox(10, 10) as player, se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(holder, holder, player)
            with self.assertRaises(se.EffectError) as caught:
                fx.sProcessEffect(1, 10, 10)
        self.assertEqual(caught.exception.surface_code, 1003)

    def test_python_boxes_and_their_pictures_are_released_with_the_instance(self):
        boxes = [Thrower(None, None) for _ in range(3)]
        gone = []
        for i, b in enumerate(boxes):
            weakref.finalize(b, gone.append, ("new", "old", "player")[i])
        fx = se.BrelmStandardEffects()
        fx.sSetStartupParamaters(*boxes)
        fx.sProcessEffect(1, 3, 10)
        del boxes, b
        gc.collect()
        self.assertEqual(gone, [])  # the instance holds them
        fx.close()
        self.assertEqual(gone, ["new", "old", "player"])  # teardown order, at once
        self.assertEqual(se._boxes._boxes, {})
        self.assertEqual(se._boxes._pictures, {})


class GatedPainter(Painter):
    """A Python player whose paint waits until it is let go."""

    def __init__(self):
        super().__init__()
        self.inside, self.go = threading.Event(), threading.Event()

    def PaintPicture(self, picture, *args):
        self.inside.set()
        self.go.wait(30)
        super().PaintPicture(picture, *args)


def _paint_in_child(args):
    fx, player, v = args
    fx.sProcessEffect(52, v, 4)
    return int(player.pixels()[600, 800, 1])


_inherited = None


def _paint_inherited(v):
    return _paint_in_child(_inherited + (v,))


class Threads(unittest.TestCase):
    def test_a_second_thread_in_an_instance_is_a_busy_error(self):
        player = GatedPainter()
        with se.RasterPictureBox(10, 10) as holder, se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(holder, holder, player)
            painter = threading.Thread(target=fx.sProcessEffect, args=(1, 10, 10))
            painter.start()
            self.assertTrue(player.inside.wait(30))
            try:
                with self.assertRaises(se.BusyError) as caught:
                    fx.sProcessEffect(1, 5, 10)
                self.assertIsInstance(caught.exception, se.LibraryError)
                self.assertEqual(caught.exception.name, "busy")
                self.assertIn("instance is in use", str(caught.exception))
            finally:
                player.go.set()
                painter.join()
            self.assertEqual(len(player.paints), 1)
            fx.sProcessEffect(1, 10, 10)  # free again
        self.assertEqual(len(player.paints), 2)

    @unittest.skipUnless("fork" in multiprocessing.get_all_start_methods(), "no fork start method")
    def test_a_fork_pool_paints_boxes_it_inherited(self):
        global _inherited
        green = np.zeros((1200, 1600, 4), np.uint8)
        green[..., 1] = green[..., 3] = 255
        with se.RasterPictureBox.from_array(green) as holder, se.RasterPictureBox(1600, 1200) as player, \
                se.BrelmStandardEffects() as fx:
            fx.sSetStartupParamaters(holder, holder, player)
            fx.sProcessEffect(52, 1, 4)  # starts the player's row threads in this process
            _inherited = (fx, player)
            try:
                with multiprocessing.get_context("fork").Pool(2) as pool:
                    result = pool.map_async(_paint_inherited, [2, 3, 4, 4])
                    self.assertEqual(result.get(timeout=120), [255, 255, 255, 255])
            finally:
                _inherited = None
            fx.sProcessEffect(52, 4, 4)  # and here, as before
            self.assertEqual(player.pixels()[600, 800, 1], 255)


if __name__ == "__main__":
    unittest.main()
