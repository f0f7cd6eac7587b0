"""frames() against `effects render`: the same frames, byte for byte, for one
effect of every family, over the fits, the easing curves, the filters and
pictures of other sizes than the player."""

import gc
import unittest

import numpy as np

import standard_effects as se
from support import TempDir, needs_tool, picture, run_tool


# Four copies of the new picture, each a quarter of the player, moving in
# from the corners.
FOUR_WAY = """effect four-way
| Call | Picture | X1 | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |
| 1 | New | W / 2 / m * v - W / 2 | H / 2 / m * v - H / 2 | W / 2 | H / 2 | — | — | — | — |
| 2 | New | W - W / 2 / m * v | H - H / 2 / m * v | W / 2 | H / 2 | — | — | — | — |
"""


def one_effect_per_family():
    chosen = {}
    for e in se.effects():
        chosen.setdefault(e.family, []).append(e.number)
    # the middle effect of each family, so the choice does not sit at a range's edge
    return {family: numbers[len(numbers) // 2] for family, numbers in chosen.items()}


@needs_tool
class FramesEqualTheTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.old = picture(53, 37, 10)
        cls.new = picture(41, 46, 200)
        cls.old_png, cls.new_png = cls.tmp / "old.png", cls.tmp / "new.png"
        for a, name in ((cls.old, cls.old_png), (cls.new, cls.new_png)):
            with se.RasterPictureBox.from_array(a) as box:
                box.save_png(name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.close()

    def tool_frames(self, effect, frames, size, fit, ease, filter, background):
        out = self.tmp / f"e{effect}-{fit}-{ease}.rgba"
        args = [self.old_png, self.new_png, "--effect", effect, "--frames", frames, "--fit", fit, "--ease", ease,
                "--filter", filter, "--background", background, "-o", out, "-q", "-y"]
        if size:
            args += ["--size", f"{size[0]}x{size[1]}"]
        run_tool("render", *args)
        width, height = size or (self.old.shape[1], self.old.shape[0])
        raw = np.fromfile(out, np.uint8)
        self.assertEqual(raw.size, (frames + 1) * height * width * 4)
        return raw.reshape(frames + 1, height, width, 4)

    def test_one_effect_of_every_family(self):
        families = one_effect_per_family()
        self.assertEqual(len(families), 7)
        # (fit, ease, size, filter): every fit and curve at least once, the
        # player larger, smaller and of other proportions than the pictures.
        settings = [
            ("none", "linear", None, "nearest"),
            ("contain", "in", (64, 40), "bilinear"),
            ("cover", "out", (30, 44), "nearest"),
            ("stretch", "in-out", (70, 23), "bilinear"),
            ("none", "in-out", (60, 50), "bilinear"),
            ("contain", "linear", (17, 60), "area"),
            ("cover", "in", (90, 61), "smooth"),
        ]
        for (family, effect), (fit, ease, size, filter) in zip(sorted(families.items()), settings):
            with self.subTest(family=family, effect=effect, fit=fit, ease=ease, size=size):
                expected = self.tool_frames(effect, 6, size, fit, ease, filter, "#203040")
                got = list(se.frames(self.old_png, self.new_png, effect, frames=6, size=size, fit=fit, ease=ease,
                                     filter=filter, background=(0x20, 0x30, 0x40)))
                self.assertEqual(len(got), len(expected))
                for k, (g, e) in enumerate(zip(got, expected)):
                    self.assertEqual(g.shape, e.shape, f"frame {k}")
                    self.assertTrue(np.array_equal(g, e), f"frame {k}: {np.count_nonzero(g != e)} bytes differ")

    def test_a_background_written_as_the_tool_takes_it(self):
        for fit, background in (("contain", "blur"), ("cover", "White"), ("contain", "#28f"), ("stretch", "none")):
            with self.subTest(fit=fit, background=background):
                expected = self.tool_frames(52, 4, (64, 40), fit, "linear", "smooth", background)
                got = list(se.frames(self.old_png, self.new_png, 52, frames=4, size=(64, 40), fit=fit,
                                     background=background))
                self.assertTrue(all(np.array_equal(g, e) for g, e in zip(got, expected)))
        with self.assertRaises(se.InvalidArgumentError) as caught:
            se.frames(self.old_png, self.new_png, 52, background="plaid")
        self.assertIn("text 'plaid' is not #rrggbb", str(caught.exception))

    def test_default_options_are_the_tools(self):
        out = self.tmp / "default.rgba"
        run_tool("render", self.old_png, self.new_png, "--effect", "41", "--frames", "5", "--size", "40x30", "-o", out,
                 "-q", "-y")
        expected = np.fromfile(out, np.uint8).reshape(6, 30, 40, 4)
        got = list(se.frames(self.old_png, self.new_png, 41, frames=5, size=(40, 30)))
        self.assertTrue(all(np.array_equal(g, e) for g, e in zip(got, expected)))
        self.assertEqual(len(got), 6)

        # One frame, as `effects still` makes it, by name and by point of the way.
        png = self.tmp / "still.png"
        run_tool("still", self.old_png, self.new_png, "--effect", "zoom-to-centre", "--at", "0.3", "--size", "40x30",
                 "-o", png, "-q", "-y")
        with se.RasterPictureBox.open(png) as box:
            want = box.pixels()
        number = next(e.number for e in se.effects() if e.name == "zoom-to-centre")
        self.assertTrue(np.array_equal(se.still(self.old, self.new, "zoom-to-centre", at=0.3, size=(40, 30)), want))
        self.assertTrue(np.array_equal(se.still(self.old, self.new, number, frame=9, size=(40, 30)), want))

    def test_arrays_paths_and_boxes_give_the_same_frames(self):
        from_paths = list(se.frames(self.old_png, self.new_png, 52, frames=4, size=(48, 40), fit="contain"))
        from_arrays = list(se.frames(self.old, self.new, 52, frames=4, size=(48, 40), fit="contain"))
        with se.RasterPictureBox.from_array(self.old) as old, se.RasterPictureBox.from_array(self.new) as new:
            from_boxes = list(se.frames(old, new, 52, frames=4, size=(48, 40), fit="contain"))
        for a, b, c in zip(from_paths, from_arrays, from_boxes):
            self.assertTrue(np.array_equal(a, b))
            self.assertTrue(np.array_equal(a, c))

    def test_rgb_arrays_are_opaque(self):
        rgb = self.old[..., :3]
        frames = list(se.frames(rgb, rgb, 1, frames=2))
        self.assertTrue((frames[0][..., 3] == 255).all())
        self.assertTrue(np.array_equal(frames[0][..., :3], rgb))


try:
    import PIL.Image
except ImportError:
    PIL = None


class FrameSequence(unittest.TestCase):
    @unittest.skipUnless(PIL, "Pillow is not installed (scripts/install-deps --test-tools installs it)")
    def test_pillow_images_are_turned_upright_and_16_bit_grey_is_scaled(self):
        # 16-bit grey: 65535 is white, 32768 mid grey, not everything above 255 white.
        grey = np.array([[0, 32768, 65535, 257]], np.uint16)
        image = PIL.Image.fromarray(grey, "I;16")
        first = next(se.frames(image, image, 1, frames=2))
        self.assertEqual(first[0, :, 0].tolist(), [0, 128, 255, 1])
        self.assertTrue((first[..., 3] == 255).all())
        wide = PIL.Image.fromarray(grey.astype(np.int32), "I")
        self.assertTrue(np.array_equal(next(se.frames(wide, wide, 1, frames=2)), first))

        # EXIF orientation 6 (turn clockwise): a 3 x 2 picture becomes 2 x 3, as a file's would.
        rgb = picture(3, 2, 5, alpha=False)[..., :3]
        photo = PIL.Image.fromarray(rgb)
        exif = photo.getexif()
        exif[0x0112] = 6
        tmp = TempDir()
        try:
            photo.save(tmp / "turned.png", exif=exif)
            turned = PIL.Image.open(tmp / "turned.png")
            upright = next(se.frames(turned, turned, 1, frames=2))
            self.assertEqual(upright.shape, (3, 2, 4))
            self.assertTrue(np.array_equal(upright[..., :3], np.rot90(rgb, -1)))
        finally:
            tmp.close()

    @unittest.skipUnless(PIL, "Pillow is not installed (scripts/install-deps --test-tools installs it)")
    def test_pillow_images_are_taken_as_rgba(self):
        old, new = picture(21, 13, 1), picture(17, 19, 2)
        from_arrays = list(se.frames(old, new, 75, frames=4, size=(20, 20), fit="contain"))
        from_pillow = list(se.frames(PIL.Image.fromarray(old), PIL.Image.fromarray(new), 75, frames=4, size=(20, 20),
                                     fit="contain"))
        for a, b in zip(from_arrays, from_pillow):
            self.assertTrue(np.array_equal(a, b))
        rgb = picture(8, 6, 3, alpha=False)[..., :3]
        palette = PIL.Image.fromarray(rgb).convert("P")
        first = next(se.frames(palette, palette, 1, frames=2))
        self.assertTrue(np.array_equal(first, np.asarray(palette.convert("RGBA"))))

    def test_effects_by_name_and_of_ones_own(self):
        old, new = picture(24, 16, 1), picture(24, 16, 2)
        by_number = list(se.frames(old, new, 52, frames=4))
        by_name = list(se.frames(old, new, "Push-From-Left", frames=4))
        self.assertTrue(all(np.array_equal(a, b) for a, b in zip(by_number, by_name)))
        # An effect file with effect 52's own rows plays as effect 52 does.
        own = list(se.frames(old, new, None, frames=4, effect_text=FOUR_WAY, background=(0, 0, 0, 0)))
        self.assertFalse(np.array_equal(own[2], by_number[2]))
        self.assertTrue(np.array_equal(own[4], new))
        # The default background shows through the pictures' transparent pixels, as in the tool.
        onto_black = list(se.frames(old, new, None, frames=4, effect_text=FOUR_WAY))
        self.assertTrue((onto_black[4][..., 3] == 255).all())
        self.assertTrue((onto_black[4][new[..., 3] == 0][..., :3] == 0).all())

    def test_a_transition_draws_frames_in_any_order_into_arrays_of_ones_own(self):
        old, new = picture(30, 20, 1), picture(13, 27, 2)
        expected = list(se.frames(old, new, 60, frames=8, size=(32, 24)))
        out = np.zeros((24, 32, 4), np.uint8)
        with se.Transition(old, new, 60, size=(32, 24)) as t:
            for k in (8, 3, 5, 0, 1):
                self.assertIs(t.frame(k, 8, out=out), out)
                self.assertTrue(np.array_equal(out, expected[k]), f"frame {k}")
            self.assertTrue(np.array_equal(t.at(0.5), expected[4]))
            with self.assertRaisesRegex(ValueError, "out: expected a writable 24 x 32 x 4"):
                t.frame(1, 8, out=np.zeros((24, 31, 4), np.uint8))
        with self.assertRaisesRegex(ValueError, "closed"):
            t.frame(1, 8)

    def test_first_is_the_old_picture_last_the_new(self):
        old, new = picture(20, 10, 1, alpha=False), picture(20, 10, 99, alpha=False)
        frames = list(se.frames(old, new, 115, frames=5))
        self.assertEqual(len(frames), 6)
        self.assertTrue(np.array_equal(frames[0], old))
        self.assertTrue(np.array_equal(frames[-1], new))
        self.assertFalse(np.shares_memory(frames[1], frames[2]))

    def test_bad_arguments_are_refused_before_anything_runs(self):
        old = picture(8, 8, 1)
        cases = [
            (dict(effect=0), se.InvalidArgumentError, "effect '0' is outside 1 to 115"),
            (dict(effect=116), ValueError, "outside 1 to 115"),
            (dict(effect="push-form-left"), ValueError, "did you mean push-from-left?"),
            (dict(effect=2.0), TypeError, "expected a number or a name"),
            (dict(effect=None), TypeError, "give an effect number or name"),
            (dict(effect=None, effect_text="effect mine\n| Call |\n"), se.EffectTextError, "effect text:2:"),
            (dict(effect="other", effect_text=FOUR_WAY), ValueError, "holds no effect 'other'"),
            (dict(frames=0), ValueError, "frames: 0 is outside 1 to 100000"),
            (dict(fit="fill"), ValueError, "fit: 'fill' is not one of none, stretch, contain, cover"),
            (dict(ease="slow"), ValueError, "ease: 'slow'"),
            (dict(filter="cubic"), ValueError, "filter: 'cubic'"),
            (dict(size=(0, 10)), ValueError, "size width: 0 is outside 1 to 16384"),
            (dict(size=(16384, 16384)), ValueError, "more than 64000000 pixels"),
            (dict(size=10), ValueError, "expected (width, height)"),
            (dict(background=(1, 2)), ValueError, "a colour is"),
            (dict(frames=2.5), TypeError, "expected a whole number"),
            (dict(effect="41\x00anything"), ValueError, "effect: the name holds a NUL byte"),
            (dict(effect="zoom-to-centre\x00"), ValueError, "NUL"),
        ]
        for overrides, error, text in cases:
            with self.subTest(**{k: repr(v) for k, v in overrides.items()}):
                args = dict(old=old, new=old, effect=1) | overrides
                with self.assertRaises(error) as caught:
                    se.frames(**args)
                self.assertIn(text, str(caught.exception))

    def test_a_long_name_is_cut_in_the_message(self):
        old = picture(8, 8, 1)
        for name in ["x" * (1 << 20), "4" * (1 << 20), "é" * 40000]:
            with self.subTest(length=len(name)):
                with self.assertRaises(ValueError) as caught:
                    se.still(old, old, name)
                message = str(caught.exception)
                self.assertLess(len(message), 400, message)
                self.assertIn(f"({len(name.encode())} bytes)", message)
                self.assertIn(name[:30], message)

    def test_unreadable_pictures(self):
        tmp = TempDir()
        try:
            with open(tmp / "not.png", "wb") as f:
                f.write(b"not a picture")
            with self.assertRaises(se.ImageFileError) as caught:
                se.frames(tmp / "not.png", picture(4, 4, 1), 1)
            self.assertIn("not.png", str(caught.exception))
            with self.assertRaises(OSError):
                se.frames(tmp / "missing.png", picture(4, 4, 1), 1)
            with self.assertRaisesRegex(ValueError, "empty"):
                se.frames(np.zeros((0, 5, 4), np.uint8), picture(4, 4, 1), 1)
        finally:
            tmp.close()

    def test_closing_the_generator_early_releases_everything(self):
        gen = se.frames(picture(16, 16, 1), picture(16, 16, 2), 52, frames=30)
        next(gen)
        next(gen)
        gen.close()
        gc.collect()  # what earlier tests left in reference cycles (exceptions and their frames)
        self.assertEqual(se._library.lib.DllCanUnloadNow(), 0)


if __name__ == "__main__":
    unittest.main()


class LibraryTablesTest(unittest.TestCase):
    """The package's statuses and choices are the library's, read when it is
    imported, and the library's refusals name its own fields."""

    def test_every_status_and_choice_is_the_librarys(self):
        from standard_effects import _library as L
        named = {}
        for status in range(64, -257, -1):
            name = L.lib.effects_status_name(status).decode()
            if name != "unknown":
                named[name] = status
        self.assertEqual(L.STATUSES, named)
        self.assertEqual(L.E_INVALID_ARGUMENT, named["invalid-argument"])
        self.assertEqual(set(se.EFFECT_KINDS), set(L.EFFECT_KINDS.values()))
        for kind, names in ((L.CHOICE_FIT, se._render.FITS), (L.CHOICE_FILTER, se._render.FILTERS),
                            (L.CHOICE_EASE, se._render.EASES)):
            with self.subTest(kind=kind):
                self.assertEqual(names, tuple(L.lib.effects_choice_name(kind, i).decode() for i in range(len(names))))
                self.assertIsNone(L.lib.effects_choice_name(kind, len(names)))

    def test_the_library_refuses_in_its_own_terms(self):
        old = picture(8, 8, 1)
        with se.Transition(old, old, 1) as t:
            with self.assertRaises(se.InvalidArgumentError) as caught:
                t._draw(0, 0, -0.5, None)
            self.assertEqual(str(caught.exception), "effects_transition_draw: progress: -0.5 is outside 0 to 1")
            with self.assertRaises(se.InvalidArgumentError) as caught:
                t._draw(0, 200000, 0.0, None)
            self.assertEqual(caught.exception.status, se._library.E_INVALID_ARGUMENT)
            self.assertIn("frames: 200000 is outside 1 to 100000", str(caught.exception))
