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
FREI0R_DIR = PREFIX / LIBDIR / "frei0r-1"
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
def still(effect, progress, old="old", new="new", fit="stretch", effect_file=None, ease="linear", filter="smooth",
          background="black"):
    p = pictures()
    out = WORK / f"still-{effect}-{progress}-{old}-{new}-{fit}-{bool(effect_file)}-{ease}-{filter}-{background}.png"
    # Frame 8p of 8: the tool eases it on 64 steps (8 x its finer count), where
    # the cubic curves at the quarters are whole (1/64, 8/64, 27/64), as they
    # are on the 65536 steps a progress is drawn on.
    args = [TOOL, "still", p[old], p[new], "--at", str(progress), "--frames", "8",
            "--size", f"{SIZE[0]}x{SIZE[1]}", "--fit", fit, "--filter", filter, "--ease", ease, "--background",
            background, "-o", out, "--force"]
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


def gst_raw_frames(pipeline, name, size=SIZE):
    """The RGBA frames a pipeline that ends in `! filesink location={out}`
    writes, each width x height x 4 bytes, and the run."""
    gst = require("gst-launch-1.0")
    out = WORK / f"raw-{name}.rgba"
    done = run([gst, *[a.replace("{out}", str(out)) for a in pipeline]])
    data = out.read_bytes()
    frame = size[0] * size[1] * 4
    return [data[i:i + frame] for i in range(0, len(data), frame)], done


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
            look = [("background", 4), ("blur", 0)]
            self.assertEqual(params, numbered + ([("file", 4), ("effect", 4)] if path.stem.endswith("-file") else []) + look)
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

    def test_each_bad_parameter_is_said_once(self):
        # melt sets every parameter before every frame.
        stem = plugin_stem(41)
        frames, done = melt_frames(f"frei0r.{stem}", ["position=0=0;-1=1", "fit=sideways", "ease=wobbly"], "bad", 21)
        self.assertEqual(len(frames), 21)
        ours = [line for line in done.stderr.splitlines() if line.startswith(f"{stem}:")]
        self.assertEqual(ours, [f"{stem}: fit 'sideways' is not none, stretch, contain or cover",
                                f"{stem}: ease 'wobbly' is not linear, in, out or in-out"])

    def test_background_none_shows_the_old_track_through_the_new(self):
        # A new picture with a transparent hole: at the end of the way the
        # hole shows the old picture with background=none, black without.
        p = pictures()
        holed = WORK / "holed.png"
        with Image.open(p["new"]) as image:
            picture = image.convert("RGBA")
        picture.paste((0, 0, 0, 0), (40, 30, 120, 90))
        picture.save(holed)
        melt = require("melt")
        profile = WORK / "profile"
        profile.write_text(MLT_PROFILE)
        results = {}
        for background in ("none", "black"):
            out = WORK / f"melt-background-{background}"
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            run([melt, "-profile", profile, p["old"], "out=3", "-track", holed, "out=3", "-transition",
                 f"frei0r.{plugin_stem(41)}", "in=0", "out=3", "a_track=0", "b_track=1", "position=1",
                 f"background={background}", "-consumer", f"avformat:{out}/%03d.png", "vcodec=png", "pix_fmt=rgba"])
            results[background] = Image.open(sorted(out.glob("*.png"))[1]).convert("RGBA")
        with Image.open(p["old"]) as old:
            old = old.convert("RGBA")
            self.assertEqual(results["none"].getpixel((60, 50)), old.getpixel((60, 50)))
            self.assertEqual(results["none"].crop((40, 30, 120, 90)).tobytes(), old.crop((40, 30, 120, 90)).tobytes())
        self.assertEqual(results["black"].getpixel((60, 50)), (0, 0, 0, 255))
        self.assertEqual(results["none"].getpixel((200, 150)), picture.getpixel((200, 150)))

    def test_a_sliced_frame_is_refused_not_drawn_in_bands(self):
        frames, done = melt_frames(f"frei0r.{plugin_stem(41)}", ["position=0=0;-1=1", "threads=0"], "threads", 9)
        if "horizontal bands" not in done.stderr:
            self.skipTest("melt drew the frame whole (one slice on this machine)")
        self.assertTrue(any(pixels(f) == pixels(pictures()["old"]) for f in frames[1:]))
        self.assertFalse(any(pixels(f) == still("41", 0.5) for f in frames))


KDENLIVE_OWN = Path("/usr/share/kdenlive/transitions")
KDENLIVE_DIR = PREFIX / "share" / "kdenlive" / "transitions"


def frei0r_params(stem):
    """The parameter names of an installed frei0r plug-in, as info gives them."""
    class ParamInfo(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]

    class Info(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                    ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int),
                    ("major_version", ctypes.c_int), ("minor_version", ctypes.c_int),
                    ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]

    plugin = ctypes.CDLL(str(FREI0R_DIR / f"{stem}.so"))
    info = Info()
    plugin.f0r_get_plugin_info(ctypes.byref(info))
    names = []
    for i in range(info.num_params):
        p = ParamInfo()
        plugin.f0r_get_param_info(ctypes.byref(p), i)
        names.append(p.name.decode())
    return names


class Kdenlive(unittest.TestCase):
    """The editor's transition description files: one per effect, shaped as
    the editor's own (Debian's kdenlive-data), naming the plug-in and its
    parameters; and a project as the editor writes it, rendered by melt."""

    @classmethod
    def setUpClass(cls):
        import xml.etree.ElementTree as ET
        cls.ET = ET
        cls.ours = sorted(KDENLIVE_DIR.glob("*.xml"))

    def test_one_file_per_effect(self):
        self.assertEqual([f.stem for f in self.ours], [plugin_stem(e["number"]) for e in catalogue()])

    def test_every_file_has_the_structure_of_the_editors_own(self):
        own = sorted(KDENLIVE_OWN.glob("*.xml"))
        if not own:
            self.skipTest("kdenlive-data is not installed (scripts/install-deps --test-tools installs it)")
        # What the editor's own files use: the root's attributes and children,
        # and for each type of parameter its attributes and children.
        root_attributes, children, types = set(), set(), {}
        for path in own:
            root = self.ET.parse(path).getroot()
            self.assertEqual(root.tag, "transition")
            root_attributes |= set(root.attrib)
            for child in root:
                children.add(child.tag)
                if child.tag == "parameter":
                    seen = types.setdefault(child.get("type"), (set(), set()))
                    seen[0].update(child.attrib)
                    seen[1].update(c.tag for c in child)
        for path in self.ours:
            with self.subTest(file=path.name):
                text = path.read_text(encoding="utf-8")
                self.assertTrue(text.startswith('<?xml version="1.0"?>\n<!DOCTYPE kpartgui>\n'))
                root = self.ET.fromstring(text)
                self.assertEqual(root.tag, "transition")
                self.assertLessEqual(set(root.attrib), root_attributes)
                self.assertEqual(root.get("tag"), f"frei0r.{path.stem}")
                self.assertEqual(root.get("id"), root.get("tag"))
                self.assertLessEqual({c.tag for c in root}, children)
                self.assertTrue(root.findtext("name") and root.findtext("description"))
                params = frei0r_params(path.stem)
                for p in root.findall("parameter"):
                    kind = p.get("type")
                    self.assertIn(kind, types)
                    self.assertLessEqual(set(p.attrib), types[kind][0], p.get("name"))
                    self.assertLessEqual({c.tag for c in p}, types[kind][1], p.get("name"))
                    self.assertIn(p.get("name"), params)
                    self.assertTrue(p.findtext("name"))
                    if kind == "list":
                        values = p.get("paramlist").split(";")
                        self.assertIn(p.get("default"), values)
                        self.assertEqual(len(p.findtext("paramlistdisplay").split(",")), len(values))
                    if kind == "switch":
                        self.assertEqual((p.get("default"), p.get("min"), p.get("max")), ("0=0;-1=1", "0=0;-1=1", "0=1;-1=0"))

    def test_a_project_as_the_editor_writes_it_renders_in_melt(self):
        # Two clips on two tracks and the transition between them, its
        # properties the description file's defaults, as the editor writes
        # a project; four frames a second over one second.
        melt = require("melt")
        number = 41
        description = self.ET.parse(KDENLIVE_DIR / f"{plugin_stem(number)}.xml").getroot()
        properties = {"a_track": "0", "b_track": "1", "mlt_service": description.get("tag"),
                      "kdenlive_id": description.get("id")}
        for p in description.findall("parameter"):
            properties[p.get("name")] = p.get("default")
        self.assertEqual(properties["position"], "0=0;-1=1")
        p = pictures()
        transition = "".join(f'<property name="{k}">{v}</property>' for k, v in properties.items())
        project = WORK / "project.mlt"
        project.write_text(f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" producer="main">
  <profile width="{SIZE[0]}" height="{SIZE[1]}" progressive="1" sample_aspect_num="1" sample_aspect_den="1"
           display_aspect_num="{SIZE[0]}" display_aspect_den="{SIZE[1]}" frame_rate_num="4" frame_rate_den="1"
           colorspace="709"/>
  <producer id="old" in="0" out="4"><property name="resource">{p["old"]}</property></producer>
  <producer id="new" in="0" out="4"><property name="resource">{p["new"]}</property></producer>
  <playlist id="track0"><entry producer="old" in="0" out="4"/></playlist>
  <playlist id="track1"><entry producer="new" in="0" out="4"/></playlist>
  <tractor id="main" in="0" out="4">
    <multitrack><track producer="track0"/><track producer="track1"/></multitrack>
    <transition id="transition0" in="0" out="4">{transition}</transition>
  </tractor>
</mlt>
""")
        out = WORK / "melt-project"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        run([melt, project, "-consumer", f"avformat:{out}/%03d.png", "vcodec=png", "pix_fmt=rgba"])
        frames = sorted(out.glob("*.png"))
        self.assertEqual(len(frames), 5)
        self.assertEqual(pixels(frames[0]), pixels(p["old"]))
        for k, progress in enumerate(PROGRESS, start=1):
            self.assertTrue(pixels(frames[k]) == still(str(number), progress, fit="contain"), f"frame {k}")


OBS_MODULE = PREFIX / LIBDIR / "obs-plugins" / "standard-effects-obs.so"


class Obs(unittest.TestCase):
    """The libobs transition in libobs, headless on Xvfb: a transition
    between two colour sources (red to blue) held at points of the way, read
    back and compared with `effects still` of the same two colours."""

    def frames(self, name, settings, points):
        host = os.environ.get("OBS_HOST")
        if not host:
            self.skipTest("the libobs host is not built")
        xvfb_run = require("xvfb-run")
        out = WORK / f"obs-{name}"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        args = [xvfb_run, "-a", host, OBS_MODULE, out, SIZE[0], SIZE[1], *settings,
                *(f"{effect}:{progress}" for effect, progress in points)]
        done = run(args, check=False)
        if done.returncode == 77:
            self.skipTest(f"libobs cannot start here: {done.stderr[-500:]}")
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        self.assertIn("name: Standard Effects", done.stdout)
        self.assertIn(f"effects: {len(catalogue())}", done.stdout)
        return {(e, p): (out / f"{e}-{p}.rgba").read_bytes() for e, p in points}

    @staticmethod
    def colours():
        made = {}
        for name, colour in (("red", (255, 0, 0, 255)), ("blue", (0, 0, 255, 255))):
            path = WORK / f"{name}.png"
            if not path.exists():
                Image.new("RGBA", SIZE, colour).save(path)
            made[name] = path
        return made

    def still_of(self, effect, progress, ease="linear"):
        c = self.colours()
        out = WORK / f"obs-still-{effect}-{progress}-{ease}.png"
        run([TOOL, "still", c["red"], c["blue"], "--effect", effect, "--at", str(progress), "--frames", "8",
             "--size", f"{SIZE[0]}x{SIZE[1]}", "--fit", "stretch", "--ease", ease, "-o", out, "--force"])
        return pixels(out)

    def assert_close(self, got, want, what):
        # Read back through the GPU: within its rounding (one level).
        self.assertEqual(len(got), len(want), what)
        worst = max(abs(a - b) for a, b in zip(got, want))
        self.assertLessEqual(worst, 1, what)

    def test_frames_equal_the_still_for_every_family(self):
        names = {e["number"]: e["name"] for e in catalogue()}
        points = [(names[n], p) for n in sorted(set(one_of_every_family()) | {3}) for p in PROGRESS]
        frames = self.frames("families", ["fit=stretch"], points)
        for (effect, progress), got in frames.items():
            with self.subTest(effect=effect, progress=progress):
                self.assert_close(got, self.still_of(effect, progress), f"{effect} at {progress}")
        # The colours move: not every frame is one colour.
        self.assertTrue(any(len(set(got[i:i + 4] for i in range(0, len(got), 4))) > 1 for got in frames.values()))

    def test_the_look_is_taken(self):
        points = [("push-from-left", 0.25)]
        eased = self.frames("ease", ["fit=stretch", "ease=in"], points)[points[0]]
        self.assert_close(eased, self.still_of("push-from-left", 0.25, ease="in"), "ease in")
        self.assertNotEqual(eased, self.still_of("push-from-left", 0.25))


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

    def test_planar_formats_negotiate_directly_and_match_the_rgba_path(self):
        # Each format straight from the sources into the element and out of
        # it, against the RGBA path over the same inputs, its frame taken
        # through the format and back (BT.709 for the converter's round trip).
        p = pictures()

        def caps(fmt):
            return f"video/x-raw,format={fmt}" + ("" if fmt.endswith("A") else ",colorimetry=bt709")

        def source(path, fmt, frames=2):
            return (f"filesrc location={path} ! pngdec ! videoconvert ! {caps(fmt)} ! "
                    f"imagefreeze num-buffers={frames} ! video/x-raw,framerate=4/1").split()

        mixer = "standardeffects name=m effect=41 duration=1 fit=contain".split()
        cases = [(f, f, f, SIZE) for f in ("I420", "NV12", "Y444", "I420_10LE", "P010_10LE", "Y444_10LE", "BGRA")]
        cases.append(("NV12", "Y444_10LE", "I420", SIZE))  # each input and the output of its own format
        cases.append(("I420", "NV12", "I420", (161, 91)))  # odd sizes: chroma planes of rounded-up halves
        for old_format, new_format, out_format, out_size in cases:
            with self.subTest(formats=(old_format, new_format, out_format), size=out_size):
                tag = f"{old_format}-{new_format}-{out_format}-{out_size[0]}"
                size = f"width={out_size[0]},height={out_size[1]}"
                planar, _ = gst_raw_frames(
                    [*mixer, "!", f"{caps(out_format)},{size}", "!", "videoconvert", "!",
                     "video/x-raw,format=RGBA", "!", "filesink", "location={out}",
                     *source(p["old"], old_format), "!", "m.sink_0", *source(p["small"], new_format), "!", "m.sink_1"],
                    f"planar-{tag}", out_size)
                rgba, _ = gst_raw_frames(
                    [*mixer, "!", f"video/x-raw,format=RGBA,{size}", "!", "videoconvert", "!",
                     caps(out_format), "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!",
                     "filesink", "location={out}",
                     *source(p["old"], old_format), "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!",
                     "m.sink_0", *source(p["small"], new_format), "!", "videoconvert", "!", "video/x-raw,format=RGBA",
                     "!", "m.sink_1"], f"rgba-{tag}", out_size)
                self.assertEqual(len(planar), 2)
                self.assertEqual(len(rgba), 2)
                for k in range(2):
                    worst = max(abs(a - b) for a, b in zip(planar[k], rgba[k]))
                    self.assertLessEqual(worst, 2, f"frame {k}")

    def test_decoded_video_goes_in_and_out_without_videoconvert(self):
        gst = require("gst-launch-1.0")
        ffmpeg = require("ffmpeg")
        ffprobe = require("ffprobe")
        clips = []
        for name, source in (("a", "testsrc2"), ("b", "mandelbrot")):
            clip = WORK / f"clip-{name}.mp4"
            run([ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=s=320x180:r=25", "-frames:v", "20",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", clip])
            clips.append(clip)
        out = WORK / "decoded.mp4"
        run([gst, "-q", "-e", "standardeffects", "name=m", "effect=41", "duration=0.8", "!", "x264enc", "!", "mp4mux",
             "!", "filesink", f"location={out}",
             "filesrc", f"location={clips[0]}", "!", "decodebin", "!", "m.sink_0",
             "filesrc", f"location={clips[1]}", "!", "decodebin", "!", "m.sink_1"])
        probe = run([ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=nb_read_frames,width,height,pix_fmt", "-of", "json", out]).stdout
        stream = json.loads(probe)["streams"][0]
        self.assertEqual((stream["pix_fmt"], stream["width"], stream["height"], stream["nb_read_frames"]),
                         ("yuv420p", 320, 180, "20"))

    def test_a_pad_set_from_gst_launch_holds_its_last_frame(self):
        # The old input ends after two frames, the new after four; at
        # progress 0 every frame shows the old one, held or gone.
        p = pictures()

        def source(path, frames):
            return (f"filesrc location={path} ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
                    f"imagefreeze num-buffers={frames} ! video/x-raw,framerate=4/1").split()

        black = bytes([0, 0, 0, 255]) * (SIZE[0] * SIZE[1])
        for repeat in (True, False):
            with self.subTest(repeat=repeat):
                frames, _ = gst_raw_frames(
                    ["standardeffects", "name=m", "effect=41", "progress=0", "fit=stretch",
                     f"sink_0::repeat-after-eos={str(repeat).lower()}", "!",
                     f"video/x-raw,format=RGBA,width={SIZE[0]},height={SIZE[1]}", "!", "filesink", "location={out}",
                     *source(p["old"], 2), "!", "m.sink_0", *source(p["new"], 4), "!", "m.sink_1"],
                    f"repeat-{repeat}")
                self.assertEqual(len(frames), 4)
                self.assertTrue(frames[0] == frames[1] == still("41", 0), "the old picture while it plays")
                for k in (2, 3):
                    self.assertTrue(frames[k] == (frames[0] if repeat else black), f"frame {k}")

    def test_background_and_blur_draw_as_the_still_does(self):
        cases = [  # element properties, what effects still draws at a quarter with the small new picture
            ("background=#336699", "#336699"),
            ("background=White", "white"),
            ("blur=true", "blur"),
        ]
        for properties, background in cases:
            with self.subTest(properties=properties):
                frames, _ = gst_frames(f"standardeffects effect=41 duration=1 fit=contain {properties}",
                                       f"look-{properties}", new="small")
                self.assertTrue(pixels(frames[1]) == still("41", 0.25, "old", "small", "contain", background=background))

    def test_background_none_shows_the_old_picture_through_the_new(self):
        # A new picture with a transparent hole and a half-transparent band:
        # at progress 1 the old picture shows through both, laid as "over".
        old = Image.open(pictures()["old"]).convert("RGBA")
        new = Image.open(pictures()["new"]).convert("RGBA")
        alpha = Image.new("L", SIZE, 255)
        alpha.paste(0, (40, 30, 140, 100))
        alpha.paste(128, (0, 140, SIZE[0], 170))
        new.putalpha(alpha)
        path = WORK / "holed.png"
        new.save(path)
        expected = bytearray()
        for (r, g, b, _), (nr, ng, nb, a) in zip(old.getdata(), new.getdata()):
            expected += bytes([(n * a + o * (255 - a) + 127) // 255 for n, o in ((nr, r), (ng, g), (nb, b))] + [255])
        gst = require("gst-launch-1.0")
        out = WORK / "none.rgba"

        def source(p):
            return (f"filesrc location={p} ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
                    "imagefreeze num-buffers=1 ! video/x-raw,framerate=4/1").split()

        for background, shows_old in (("none", True), ("black", False)):
            with self.subTest(background=background):
                run([gst, "-q", "standardeffects", "name=m", "effect=41", "progress=1", "fit=stretch",
                     f"background={background}", "!", "video/x-raw,format=RGBA", "!", "filesink", f"location={out}",
                     *source(pictures()["old"]), "!", "m.sink_0", *source(path), "!", "m.sink_1"])
                frame = out.read_bytes()
                self.assertEqual(frame == bytes(expected), shows_old)
                hole = (60 * SIZE[0] + 80) * 4
                self.assertEqual(frame[hole:hole + 4], old.tobytes()[hole:hole + 4] if shows_old else b"\0\0\0\xff")

    def test_bad_background_and_blur_are_warned_about_once_each(self):
        gst = require("gst-launch-1.0")
        done = run([gst, "standardeffects", "name=m", "effect=41", "duration=1", "background=sideways", "blur=true",
                    "fit=none", "!", "fakesink", "videotestsrc", "num-buffers=12", "!", "m.sink_0", "videotestsrc",
                    "num-buffers=12", "!", "m.sink_1"])
        output = done.stdout + done.stderr
        warnings = [line for line in output.splitlines() if line.startswith("WARNING: from element")]
        self.assertEqual(len(warnings), 2, output)
        self.assertIn("background 'sideways' is not a colour", warnings[0] + warnings[1])
        self.assertIn("blur fills the bars", warnings[0] + warnings[1])

    def test_licence_and_origin(self):
        inspect = require("gst-inspect-1.0")
        done = run([inspect, "standardeffects"]).stdout
        details = {line.split(None, 1)[0]: line.split(None, 1)[1].strip()
                   for line in done.splitlines() if line.startswith("  ") and len(line.split(None, 1)) == 2}
        self.assertEqual(details.get("License"), "MIT/X11")
        version = details.get("Version")
        self.assertRegex(version or "", r"^\d+\.\d+")
        self.assertIn(f"standard-effects {version}", done)
        self.assertNotIn("example.invalid", done)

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
