"""The plug-ins in the real hosts: melt (MLT) and gst-launch-1.0 (GStreamer).

The plug-ins are taken from an installed prefix (PLUGINS_PREFIX, where the
`plugins.install` test put them), as a host would find them: FREI0R_PATH and
GST_PLUGIN_PATH name its folders. A frame a host writes is compared, byte for
byte on RGBA, with `effects still` given the same effect, progress and
options, for one effect of every family at a quarter, a half and three
quarters of the way (each exact on both sides).
"""

import ctypes
import functools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

TOOL = os.environ["EFFECTS_TOOL"]
PREFIX = Path(os.environ["PLUGINS_PREFIX"])
LIBDIR = os.environ.get("PLUGINS_LIBDIR", "lib")
FREI0R_DIR = PREFIX / os.environ.get("PLUGINS_FREI0RDIR", "lib/frei0r-1")
GST_DIR = PREFIX / LIBDIR / "gstreamer-1.0"
EXAMPLE_EFFECT = Path(os.environ["EFFECTS_SOURCE_DIR"]) / "examples" / "effects" / "four-way-split.effect"

SIZE = (320, 180)
PROGRESS = (0.25, 0.5, 0.75)  # frames 1, 2, 3 of 0 .. 4
WORK = Path(tempfile.mkdtemp(prefix="effects-plugins-"))


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


HOST_TIMEOUTS = (90, 45, 45)  # seconds: the first run of an outside host, then its two retries


def run(args, check=True, timeout=None, wrote=None, host_timeouts=HOST_TIMEOUTS):
    """Runs a program with the plug-ins' folders. An outside host (melt,
    gst-launch-1.0, ffmpeg) may hang or end having written nothing on a
    loaded machine: given `wrote` (which says whether the run wrote its
    output), a run that times out or wrote nothing is tried again, at most
    twice more with a shorter timeout, and the retry is said on the test's
    output. A run that wrote something is taken as it is, so wrong frames
    fail at once."""
    env = dict(os.environ, FREI0R_PATH=str(FREI0R_DIR), GST_PLUGIN_PATH=str(GST_DIR),
               GST_REGISTRY=str(WORK / "registry.bin"))
    timeouts = (timeout or 120,) if wrote is None else (timeout or host_timeouts[0], *host_timeouts[1:])
    name = Path(str(args[0])).name
    for attempt, limit in enumerate(timeouts, start=1):
        try:
            done = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, timeout=limit)
        except subprocess.TimeoutExpired:
            if attempt == len(timeouts):
                raise
            what = f"timed out after {limit} s"
        else:
            if wrote is None or wrote(done) or attempt == len(timeouts):
                break
            what = f"ended ({done.returncode}) having written nothing"
        print(f"[ retry ] {name} {what}; running it again (try {attempt + 1} of {len(timeouts)}, "
              f"{timeouts[attempt]} s)", file=sys.stderr, flush=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({done.returncode}):\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done


def wrote_into(folder):
    """A `wrote` for run: the folder holds a file."""
    return lambda done: any(folder.iterdir())


def wrote_file(path):
    """A `wrote` for run: the file is there and not empty."""
    return lambda done: path.exists() and path.stat().st_size > 0


def require(program):
    path = shutil.which(program)
    if path is None:
        raise unittest.SkipTest(f"{program} is not installed (scripts/install-deps --test-tools installs it)")
    return path


def pixels(path):
    with Image.open(path) as image:
        return image.convert("RGBA").tobytes()


@functools.lru_cache(maxsize=None)
def pictures():
    """Two pictures of the player's size, with detail everywhere (a filter or
    an offset that differs shows), and a smaller third one."""
    ffmpeg = require("ffmpeg")
    made = {}
    for name, source, size in (("old", "testsrc2", SIZE), ("new", "mandelbrot", SIZE), ("small", "testsrc", (160, 120))):
        path = WORK / f"{name}.png"
        run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=s={size[0]}x{size[1]}", "-frames:v", "1",
             path], wrote=wrote_file(path))
        made[name] = path
    return made


@functools.lru_cache(maxsize=None)
def still(effect, progress, old="old", new="new", fit="stretch", effect_file=None, ease="linear", filter="smooth"):
    p = pictures()
    out = WORK / f"still-{effect}-{progress}-{old}-{new}-{fit}-{bool(effect_file)}-{ease}-{filter}.png"
    # Frame 8p of 8: the tool eases it on 64 steps (8 x its finer count), where
    # the cubic curves at the quarters are whole (1/64, 8/64, 27/64), as they
    # are on the 65536 steps a progress is drawn on.
    args = [TOOL, "still", p[old], p[new], "--at", str(progress), "--frames", "8",
            "--size", f"{SIZE[0]}x{SIZE[1]}", "--fit", fit, "--filter", filter, "--ease", ease, "-o", out, "--force"]
    if effect_file:
        args += ["--effect-file", effect_file]
    if effect:
        args += ["--effect", effect]
    run(args)
    return pixels(out)


@functools.lru_cache(maxsize=None)
def fifo():
    """A pipe named like an effect file, which nothing ever writes."""
    path = WORK / "pipe.effect"
    os.mkfifo(path)
    return path


@functools.lru_cache(maxsize=None)
def catalogue():
    return json.loads(run([TOOL, "list", "--json"]).stdout)


def one_of_every_family():
    """The first effect of each family, and 41 (the tenfold zoom the hosts'
    examples use)."""
    first = {}
    for e in catalogue():
        first.setdefault(e["family"], e["number"])
    return sorted(set(first.values()) | {41})


def plugin_stem(number):
    e = next(e for e in catalogue() if e["number"] == number)
    return f"standard-effects-{number:03d}-{e['name']}"


MLT_PROFILE = f"""description=plug-in tests
width={SIZE[0]}
height={SIZE[1]}
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num={SIZE[0]}
display_aspect_den={SIZE[1]}
frame_rate_num=4
frame_rate_den=1
colorspace=709
"""


def melt_frames(service, properties, name, frames=5):
    """Renders old.png then new.png through `service` over frames 0 .. frames-1
    into PNGs; returns them in order and the run."""
    melt = require("melt")
    profile = WORK / "profile"
    profile.write_text(MLT_PROFILE)
    out = WORK / f"melt-{name}"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    p = pictures()
    last = frames - 1
    done = run([melt, "-profile", profile, p["old"], f"out={last}", "-track", p["new"], f"out={last}",
                "-transition", service, "in=0", f"out={last}", "a_track=0", "b_track=1", *properties,
                "-consumer", f"avformat:{out}/%03d.png", "vcodec=png", "pix_fmt=rgba"], wrote=wrote_into(out))
    return sorted(out.glob("*.png")), done


def gst_frames(element, name, frames=4, new="new"):
    """Four frames at 4 a second (progress 0, 0.25, 0.5, 0.75 with
    duration=1) of old.png and `new` through `element`, as PNGs."""
    gst = require("gst-launch-1.0")
    p = pictures()
    out = WORK / f"gst-{name}"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()

    def source(path):
        return (f"filesrc location={path} ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
                f"imagefreeze num-buffers={frames} ! video/x-raw,framerate=4/1").split()

    pipeline = [*element.split(), "name=m", "!", f"video/x-raw,width={SIZE[0]},height={SIZE[1]}", "!",
                "pngenc", "!", "multifilesink", f"location={out}/%03d.png",
                *source(p["old"]), "!", "m.sink_0", *source(p[new]), "!", "m.sink_1"]
    done = run([gst, "-q", *pipeline], wrote=wrote_into(out))
    return sorted(out.glob("*.png")), done


class HostRuns(unittest.TestCase):
    """run() with a host that hangs or writes nothing on some runs."""

    def counted(self, script, timeouts=None):
        counter = WORK / f"runs-{self.id()}"
        counter.unlink(missing_ok=True)
        out = WORK / f"out-{self.id()}"
        out.unlink(missing_ok=True)
        shell = (f"n=$(( $(cat {counter} 2>/dev/null || echo 0) + 1 )); echo $n > {counter}; "
                 + script.replace("OUT", str(out)))
        done = run(["/bin/sh", "-c", shell], check=False, wrote=wrote_file(out), host_timeouts=timeouts or HOST_TIMEOUTS)
        return done, int(counter.read_text())

    def test_a_run_that_writes_nothing_is_tried_again(self):
        done, runs = self.counted("[ $n -ge 2 ] && echo frame > OUT; exit 0")
        self.assertEqual(runs, 2)
        self.assertEqual(done.returncode, 0)

    def test_a_hang_is_tried_at_most_twice_more(self):
        with self.assertRaises(subprocess.TimeoutExpired):
            self.counted("exec sleep 30", timeouts=(2, 1, 1))
        self.assertEqual(int((WORK / f"runs-{self.id()}").read_text()), 3)

    def test_a_run_that_writes_is_taken_at_once(self):
        done, runs = self.counted("echo wrong > OUT; exit 4")
        self.assertEqual((runs, done.returncode), (1, 4))


class Frei0rPlugins(unittest.TestCase):
    """The files: one per effect and one for effect files, each with the info
    name its file name gives."""

    def test_a_plugin_per_effect_named_after_it(self):
        files = sorted(f.stem for f in FREI0R_DIR.glob("*.so"))
        expected = sorted([plugin_stem(e["number"]) for e in catalogue()] + ["standard-effects-file"])
        self.assertEqual(files, expected)

    def test_info_names_and_parameters(self):
        class Info(ctypes.Structure):
            _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                        ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int),
                        ("major_version", ctypes.c_int), ("minor_version", ctypes.c_int),
                        ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]

        class ParamInfo(ctypes.Structure):
            _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]

        names = set()
        for path in sorted(FREI0R_DIR.glob("*.so")):
            plugin = ctypes.CDLL(str(path))
            info = Info()
            plugin.f0r_get_plugin_info(ctypes.byref(info))
            self.assertEqual(info.name.decode(), path.stem)
            self.assertEqual((info.plugin_type, info.color_model), (2, 1), path.name)  # mixer2, RGBA8888
            params = []
            for i in range(info.num_params):
                p = ParamInfo()
                plugin.f0r_get_param_info(ctypes.byref(p), i)
                params.append((p.name.decode(), p.type))
            numbered = [("position", 1), ("duration", 4), ("fit", 4), ("filter", 4), ("ease", 4)]
            self.assertEqual(params, numbered + ([("file", 4), ("effect", 4)] if path.stem.endswith("-file") else []))
            names.add(info.name)
        self.assertEqual(len(names), len(catalogue()) + 1)

    def test_bad_sizes_and_values_do_not_crash(self):
        plugin = ctypes.CDLL(str(FREI0R_DIR / f"{plugin_stem(41)}.so"))
        plugin.f0r_construct.restype = ctypes.c_void_p
        self.assertIsNone(plugin.f0r_construct(0, 10))
        instance = ctypes.c_void_p(plugin.f0r_construct(4, 2))
        self.assertTrue(instance)
        value = ctypes.c_char_p(b"sideways")
        plugin.f0r_set_param_value(instance, ctypes.byref(value), 2)  # fit: reported, the old value stays
        got = ctypes.c_char_p()
        plugin.f0r_get_param_value(instance, ctypes.byref(got), 2)
        self.assertEqual(got.value, b"contain")
        position = ctypes.c_double(7.0)
        plugin.f0r_set_param_value(instance, ctypes.byref(position), 0)
        plugin.f0r_get_param_value(instance, ctypes.byref(position), 0)
        self.assertEqual(position.value, 0.0)
        plugin.f0r_destruct(instance)


class Melt(unittest.TestCase):
    def test_lists_every_transition(self):
        melt = require("melt")
        listed = run([melt, "-query", "transitions"]).stdout
        ours = {line.strip(" -") for line in listed.splitlines() if "frei0r.standard-effects-" in line}
        self.assertEqual(len(ours), len(catalogue()) + 1)
        self.assertIn(f"frei0r.{plugin_stem(41)}", ours)

    def test_frames_equal_the_still_for_every_family(self):
        for number in one_of_every_family():
            with self.subTest(effect=number):
                frames, _ = melt_frames(f"frei0r.{plugin_stem(number)}", ["position=0=0;-1=1", "fit=stretch"],
                                        f"family-{number}")
                self.assertEqual(len(frames), 5)
                self.assertEqual(pixels(frames[0]), pixels(pictures()["old"]))
                for k, progress in enumerate(PROGRESS, start=1):
                    self.assertTrue(pixels(frames[k]) == still(str(number), progress), f"frame {k} of effect {number}")

    def test_duration_follows_the_time_since_the_in_point(self):
        # 4 frames a second, a transition of 1 second: frame k is k / 4 of the way.
        frames, _ = melt_frames(f"frei0r.{plugin_stem(41)}", ["duration=1", "fit=stretch", "ease=linear"],
                                "duration")
        for k, progress in enumerate(PROGRESS, start=1):
            self.assertTrue(pixels(frames[k]) == still("41", progress), f"frame {k}")

    def test_ease_and_filter(self):
        frames, _ = melt_frames(f"frei0r.{plugin_stem(48)}",
                                ["position=0=0;-1=1", "fit=stretch", "ease=in", "filter=bilinear"], "ease")
        for k, progress in enumerate(PROGRESS, start=1):
            self.assertTrue(pixels(frames[k]) == still("48", progress, ease="in", filter="bilinear"), f"frame {k}")
        self.assertFalse(pixels(frames[2]) == still("48", 0.5))  # the options are not ignored

    def test_the_file_plugin_plays_an_effect_file(self):
        frames, _ = melt_frames("frei0r.standard-effects-file",
                                ["position=0=0;-1=1", "fit=stretch", f"file={EXAMPLE_EFFECT}"], "file")
        for k, progress in enumerate(PROGRESS, start=1):
            self.assertTrue(pixels(frames[k]) == still("", progress, effect_file=str(EXAMPLE_EFFECT)), f"frame {k}")

    def test_a_broken_effect_file_is_reported_and_the_old_frame_passes(self):
        broken = WORK / "broken.effect"
        broken.write_text("effect broken\n  what\n")
        frames, done = melt_frames("frei0r.standard-effects-file", ["position=0=0;-1=1", f"file={broken}"], "broken")
        self.assertIn(f"standard-effects-file: {broken}:2:3:", done.stderr)
        self.assertEqual(done.stderr.count("standard-effects-file:"), 1)  # once, not per frame
        self.assertEqual(len(frames), 5)
        self.assertEqual(pixels(frames[2]), pixels(pictures()["old"]))
        missing = WORK / "no-such.effect"
        _, done = melt_frames("frei0r.standard-effects-file", [f"file={missing}"], "missing")
        self.assertIn(str(missing), done.stderr)
        # A pipe is refused at once (its draw would wait for a writer for ever).
        frames, done = melt_frames("frei0r.standard-effects-file", ["position=0=0;-1=1", f"file={fifo()}"], "fifo")
        self.assertIn(f"{fifo()}: cannot be read: it is a pipe (FIFO)", done.stderr)
        self.assertEqual(pixels(frames[2]), pixels(pictures()["old"]))

    def test_a_sliced_frame_is_refused_not_drawn_in_bands(self):
        frames, done = melt_frames(f"frei0r.{plugin_stem(41)}", ["position=0=0;-1=1", "threads=0"], "threads", 9)
        if "horizontal bands" not in done.stderr:
            self.skipTest("melt drew the frame whole (one slice on this machine)")
        self.assertTrue(any(pixels(f) == pixels(pictures()["old"]) for f in frames[1:]))
        self.assertFalse(any(pixels(f) == still("41", 0.5) for f in frames))


class GstFrei0r(unittest.TestCase):
    def test_frames_equal_the_still_for_every_family(self):
        for number in one_of_every_family():
            with self.subTest(effect=number):
                element = f"frei0r-mixer-{plugin_stem(number)} duration=1 fit=stretch"
                frames, _ = gst_frames(element, f"frei0r-{number}")
                self.assertEqual(len(frames), 4)
                for k, progress in enumerate(PROGRESS, start=1):
                    self.assertTrue(pixels(frames[k]) == still(str(number), progress), f"frame {k} of {number}")

    def test_position_without_duration(self):
        frames, _ = gst_frames(f"frei0r-mixer-{plugin_stem(41)} position=0.5 fit=stretch", "position", frames=1)
        self.assertTrue(pixels(frames[0]) == still("41", 0.5))


class GstElement(unittest.TestCase):
    def test_frames_equal_the_still_for_every_family(self):
        for number in one_of_every_family():
            with self.subTest(effect=number):
                frames, _ = gst_frames(f"standardeffects effect={number} duration=1 fit=stretch", f"native-{number}")
                self.assertEqual(len(frames), 4)
                for k, progress in enumerate(PROGRESS, start=1):
                    self.assertTrue(pixels(frames[k]) == still(str(number), progress), f"frame {k} of {number}")

    def test_names_files_fits_and_other_sizes(self):
        cases = [  # element properties, frame, what effects still draws
            ("effect=zoom-to-centre progress=0.5 fit=stretch", 0, ("41", 0.5)),
            (f"effect-file={EXAMPLE_EFFECT} duration=1 fit=stretch", 2, ("", 0.5, "old", "new", "stretch",
                                                                          str(EXAMPLE_EFFECT))),
            # A smaller new picture, fitted inside the output with bars.
            ("effect=41 duration=1 fit=contain", 1, ("41", 0.25, "old", "small", "contain")),
            ("effect=41 duration=1 offset=0.25 fit=stretch", 3, ("41", 0.5)),
            ("effect=96 duration=1 fit=stretch ease=in-out filter=nearest", 1,
             ("96", 0.25, "old", "new", "stretch", None, "in-out", "nearest")),
        ]
        for i, (properties, frame, expected) in enumerate(cases):
            with self.subTest(properties=properties):
                new = "small" if "contain" in properties else "new"
                frames, _ = gst_frames(f"standardeffects {properties}", f"case-{i}", new=new)
                self.assertTrue(pixels(frames[frame]) == still(*expected), properties)

    def test_into_a_muxer_gives_a_playable_mp4(self):
        gst = require("gst-launch-1.0")
        ffprobe = require("ffprobe")
        out = WORK / "out.mp4"
        run([gst, "-q", "-e", "standardeffects", "name=m", "effect=41", "duration=2", "!", "videoconvert", "!",
             "x264enc", "!", "mp4mux", "!", "filesink", f"location={out}",
             "videotestsrc", "num-buffers=50", "!", "video/x-raw,width=640,height=360,framerate=25/1", "!", "m.sink_0",
             "videotestsrc", "num-buffers=50", "pattern=ball", "!", "video/x-raw,width=320,height=240,framerate=25/1",
             "!", "m.sink_1"], wrote=wrote_file(out))
        probe = run([ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=nb_read_frames,width,height,codec_name", "-of", "json", out]).stdout
        stream = json.loads(probe)["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"], stream["nb_read_frames"]),
                         ("h264", 640, 360, "50"))

    def test_errors_reach_gstreamer_as_element_errors(self):
        gst = require("gst-launch-1.0")
        broken = WORK / "broken.effect"
        broken.write_text("effect broken\n  what\n")
        cases = [
            ("effect=999", "is outside 1 to 115"),
            ("effect=zoom-to-centr", "did you mean"),
            (f"effect-file={broken}", f"{broken}:2:3:"),
            (f"effect-file={WORK / 'none.effect'}", "none.effect"),
            (f"effect-file={EXAMPLE_EFFECT} effect=no-such-name", "no-such-name"),
            (f"effect-file={fifo()}", "is a pipe (FIFO), not a regular file"),
        ]
        for properties, message in cases:
            with self.subTest(properties=properties):
                # What it writes is its error: only a hang or a silent end is tried again.
                done = run([gst, "standardeffects", "name=m", *properties.split(), "!", "fakesink",
                            "videotestsrc", "num-buffers=3", "!", "m.sink_0", "videotestsrc", "num-buffers=3", "!",
                            "m.sink_1"], check=False, wrote=lambda d: bool(d.stdout or d.stderr))
                self.assertGreater(done.returncode, 0, done.stderr)  # a failure, not a signal
                self.assertIn("ERROR: from element", done.stdout + done.stderr)
                self.assertIn(message, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
