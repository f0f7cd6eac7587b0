"""Every command and code sample of README.md and docs/ run as a reader runs
it, so that a sample the code has moved away from fails here.

The fenced blocks are taken from the files in order. A shell block runs in
bash, in a folder of its own holding the demo pictures (old.jpg, new.png,
...), short clips (a.mp4, b.mov, ...), the tool on PATH and, for the lines
that name them, the checkout's paths (build/release/cli/effects, python/,
examples/) leading to this build and its install; `$ COMMAND` lines are
checked against the output printed under them. The build's own commands
(scripts/, cmake, ctest, npm) are left to CI, which runs them. C samples are
compiled against the installed package with `cc ... $(pkg-config --cflags
--libs standard-effects)` and PKG_CONFIG_PATH, C++ samples with CMake's
find_package(StandardEffects) and the targets the docs name, Python samples
with the installed package, the JavaScript sample with the npm package; a
sample that is a fragment gets the declarations it takes for granted, and
each one runs. The docs' pictures are what the commands printed beside them
make (scripts/docs-pictures).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("EFFECTS_SOURCE_DIR", Path(__file__).resolve().parents[2]))
TOOL = os.environ.get("EFFECTS_TOOL", "")
BUILD = os.environ.get("EFFECTS_BUILD_DIR", "")
CMAKE = os.environ.get("EFFECTS_CMAKE", "cmake")
PYTHONDIR = os.environ.get("EFFECTS_INSTALL_PYTHONDIR", "lib/python3/dist-packages")
LIBDIR = os.environ.get("EFFECTS_INSTALL_LIBDIR", "lib")
PACKAGE = os.environ.get("STANDARD_EFFECTS_PACKAGE", "")

DOCS = ["README.md"] + sorted(p.relative_to(SOURCE).as_posix() for p in (SOURCE / "docs").glob("*.md"))
BUILD_COMMANDS = ("scripts/", "cmake ", "ctest ", "npm ")
FENCE = re.compile(r"^```(\w*)\n(.*?)^```", re.S | re.M)


def blocks(doc):
    """(language, text, line) of each fenced block of a document."""
    text = (SOURCE / doc).read_text(encoding="utf-8")
    return [(m.group(1), m.group(2), text.count("\n", 0, m.start()) + 1) for m in FENCE.finditer(text)]


def run(args, cwd, env=None, timeout=300, stdin=None):
    done = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout, input=stdin)
    return done


work = None
prefix = None


def setUpModule():
    global work, prefix
    if not TOOL or not BUILD:
        raise unittest.SkipTest("EFFECTS_TOOL and EFFECTS_BUILD_DIR are not set (ctest sets them)")
    work = Path(tempfile.mkdtemp(prefix="effects-docs-"))
    prefix = work / "prefix"
    done = run([CMAKE, "--install", BUILD, "--prefix", str(prefix)], cwd=work)
    if done.returncode != 0:
        raise AssertionError(f"cmake --install failed:\n{done.stdout}{done.stderr}")


def tearDownModule():
    if work is not None:
        shutil.rmtree(work, ignore_errors=True)


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "STANDARD_EFFECTS_LIBRARY", "PKG_CONFIG_PATH", "FREI0R_PATH", "GST_PLUGIN_PATH")}
    # The tool, then Debian's own programs, as on a reader's Debian machine.
    env["PATH"] = f"{work / 'bin'}:/usr/bin:/bin:{env.get('PATH', '')}"
    env["PREFIX"] = str(prefix)
    env["GST_REGISTRY"] = str(work / "gst-registry.bin")
    env.update(extra)
    return env


template = None


def reader_folder(name):
    """A folder as a reader's: the demo pictures and clips, the tool on PATH,
    the checkout's paths the docs name (made once, copied for each use)."""
    global template
    env = environment()
    if template is None:
        template = work / "template"
        template.mkdir()
        bin_dir = work / "bin"
        bin_dir.mkdir()
        (bin_dir / "effects").symlink_to(TOOL)
        for args in (["--at", "0", "-o", "old.png"], ["--at", "1", "-o", "new.png"]):
            done = run([TOOL, "still", "--effect", "1", *args], cwd=template, env=env)
            assert done.returncode == 0, done.stderr
        from PIL import Image
        for made, source in (("old.jpg", "old.png"), ("new.jpg", "new.png"), ("a.jpg", "old.png"),
                             ("b.jpg", "new.png"), ("c.jpg", "old.png")):
            Image.open(template / source).convert("RGB").save(template / made, quality=92)
        # a.mp4 long enough for the in= and out= points of the docs' list files.
        for made, effect, hold in (("a.mp4", "41", "10"), ("b.mp4", "52", "1"), ("c.mkv", "60", "1")):
            done = run([TOOL, "render", "old.png", "new.png", "--effect", effect, "--duration", "1", "--hold", hold,
                        "-q", "-o", made], cwd=template, env=env)
            assert done.returncode == 0, done.stderr
        done = run(["ffmpeg", "-v", "error", "-i", "a.mp4", "-c", "copy", "b.mov"], cwd=template, env=env)
        assert done.returncode == 0, done.stderr
        (template / "build" / "release" / "cli").mkdir(parents=True)
        (template / "build" / "release" / "cli" / "effects").symlink_to(TOOL)
        (template / "python").symlink_to(prefix / PYTHONDIR)
        (template / "examples").symlink_to(SOURCE / "examples")
    folder = work / name
    shutil.copytree(template, folder, symlinks=True)
    return folder, env


MEDIA = {".png": "old.png", ".jpg": "old.jpg", ".jpeg": "old.jpg", ".mp4": "a.mp4", ".mov": "b.mov",
         ".mkv": "c.mkv", ".webm": None, ".m4a": None}


def given_inputs(text, folder):
    """The pictures, clips and sound a block (or a list file it reads) names
    and the folder lacks, made from the demo ones: the docs' examples name
    the reader's own files."""
    media = r"[\w./-]+\.(?:png|jpe?g|mp4|mov|mkv|m4a)\b"
    words = set()
    for command in re.split(r"\n(?![ \t])", text):  # a command with its continuation lines
        for part in command.split("|"):  # and each program of a pipeline
            part = part.strip()
            if part.startswith(("effects ", "melt ")):
                words |= set(re.findall(media, part))
            words |= set(re.findall(r"-i\s+(" + media + ")", part))
            words |= set(re.findall(r"filesrc\s+location=(" + media + ")", part))
    for listed in re.findall(r"--list-file\s+(\S+)", text):
        if not (folder / listed).is_file():  # a list the docs describe but do not show
            (folder / listed).write_text("a.jpg hold=1\nb.jpg\nc.jpg\n")
        for line in (folder / listed).read_text().split("\n"):
            line = line.strip()
            quoted = re.match(r'"([^"]*)"', line)  # a name in quotes may hold anything
            name = quoted.group(1) if quoted else re.split(r"\s+\w+=", line)[0]  # or spaces; options follow
            if name and not name.startswith("#") and re.fullmatch(media, re.sub(r"[ =]", "_", name.split("/")[-1])):
                words.add(name)
    # Shaders: the docs' examples name the collection's own files, taken from
    # the copy the tests pin (tests/js/node_modules/gl-transitions), and the
    # tarball `npm pack` would fetch (CI runs no npm line of the docs).
    collection = SOURCE / "tests" / "js" / "node_modules" / "gl-transitions"
    if collection.is_dir():
        for shader in set(re.findall(r"--effect-file\s+([\w.-]+\.glsl)\b", text)):
            if (collection / "transitions" / shader).is_file() and not (folder / shader).exists():
                shutil.copyfile(collection / "transitions" / shader, folder / shader)
        for listed in set(re.findall(r"--glsl\s+(\S+)", text)):
            if not (folder / listed).exists() and not listed.startswith("package/"):
                (folder / listed).mkdir(parents=True)
                for shader in ("fade.glsl", "Directional.glsl", "ripple.glsl"):
                    shutil.copyfile(collection / "transitions" / shader, folder / listed / shader)
        for tarball in set(re.findall(r"(gl-transitions-[\d.]+\.tgz)", text)):
            staged = folder / "staged-pack" / "package"
            shutil.copytree(collection, staged)
            done = run(["tar", "czf", str(folder / tarball), "-C", str(staged.parent), "package"], cwd=folder)
            assert done.returncode == 0, done.stderr
            shutil.rmtree(staged.parent)
    outputs = set(re.findall(r"(?:-o|--output)\s+(\S+)", text))
    for word in sorted(words - outputs):
        target = folder / word
        if target.exists() or "*" in word or word.startswith("/"):
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        if word.endswith(".m4a"):
            done = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "aac",
                        str(target)], cwd=folder)
            assert done.returncode == 0, done.stderr
        else:
            shutil.copyfile(folder / MEDIA[Path(word).suffix.lower()], target)


def shell_script(text):
    """The block's commands for bash, the build's own left out (a line
    starting one at the outermost level, with its continuation lines)."""
    out, quoted, skipping = [], False, False
    for line in text.split("\n"):
        if not quoted and not skipping and line.startswith(BUILD_COMMANDS):
            skipping = True
        if skipping:
            out.append(": " + "built by CI: " + re.sub(r"[^\w ./=-]", " ", line))
            skipping = line.rstrip().endswith("\\")
            continue
        out.append(line)
        quoted ^= (line.count("'") - line.count("\\'")) % 2 == 1
    return "\n".join(out)


class ShellSamples(unittest.TestCase):
    def test_every_shell_block_runs(self):
        ran = 0
        for doc in DOCS:
            sh = [(text, line) for lang, text, line in blocks(doc) if lang == "sh"]
            if not sh:
                continue
            with self.subTest(doc=doc):
                folder, env = reader_folder(doc.replace("/", "-"))
                # A file the doc shows before the commands that read it.
                for lang, text, _ in blocks(doc):
                    first = text.split("\n", 1)[0]
                    if lang == "" and re.fullmatch(r"# [\w.-]+\.txt", first):
                        (folder / first[2:]).write_text(text.split("\n", 1)[1])
                exports = []  # what a block exports holds for the blocks after it
                for n, (text, line) in enumerate(sh):
                    where = f"{doc}:{line}"
                    # Each block in a folder of its own: two blocks may write the same file.
                    here = folder.parent / f"{folder.name}-{n}"
                    shutil.copytree(folder, here, symlinks=True)
                    given_inputs(text, here)
                    if any(l.startswith("$ ") for l in text.split("\n")):
                        self.transcript(text, here, env, where)
                    else:
                        script = "\n".join(exports + [shell_script(text)])
                        done = run(["bash", "-euo", "pipefail", "-c", script], cwd=here, env=env)
                        self.assertEqual(done.returncode, 0, f"{where}:\n{text}\n{done.stdout[-2000:]}{done.stderr[-1500:]}")
                    exports += [l for l in text.split("\n") if l.startswith("export ")]
                    ran += 1
        self.assertGreater(ran, 10)

    def transcript(self, text, folder, env, where):
        """`$ COMMAND` lines and the output printed under each."""
        command, expected = None, []
        steps = []
        for line in text.rstrip("\n").split("\n"):
            if line.startswith("$ "):
                if command is not None:
                    steps.append((command, expected))
                command, expected = line[2:], []
            else:
                expected.append(line)
        steps.append((command, expected))
        for command, expected in steps:
            done = run(["bash", "-euo", "pipefail", "-c", command], cwd=folder, env=env)
            self.assertEqual(done.returncode, 0, f"{where}: {command}\n{done.stderr}")
            got = "\n".join(l.rstrip() for l in done.stdout.rstrip("\n").split("\n"))
            # A line "..." in the docs stands for the lines left out there.
            pattern = "\n".join("(?:.*\n)*?.*" if l.strip() == "..." else re.escape(l.rstrip()) for l in expected)
            self.assertRegex(got, "\\A" + pattern + "\\Z", f"{where}: {command}")


C_PRELUDE = """#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
static unsigned char old_rgba[640 * 480 * 4], new_rgba[800 * 600 * 4], buffer[1280 * 720 * 4];
"""

CXX_PRELUDE_TOP = """#include <cstdint>
#include <memory>
#include <vector>
namespace { [[maybe_unused]] void show(const StandardEffects::picture::RgbaImage&) {} }
"""

CXX_PRELUDE_MAIN = """  using StandardEffects::picture::RgbaImage;
  [[maybe_unused]] RgbaImage old_picture = RgbaImage::filled(64, 48, {0, 0, 0, 255});
  [[maybe_unused]] RgbaImage new_picture = RgbaImage::filled(80, 60, {255, 160, 0, 255});
  std::vector<std::uint8_t> frames(1280 * 720 * 4 * 2);
  [[maybe_unused]] const std::uint8_t* old_frame = frames.data();
  [[maybe_unused]] const std::uint8_t* new_frame = frames.data() + 1280 * 720 * 4;
  [[maybe_unused]] std::size_t old_stride = 1280 * 4, new_stride = 1280 * 4;
  [[maybe_unused]] double progress = 0.5;
"""


def program(text, includes_prelude, main_prelude):
    """A sample as a program: its includes, the prelude, the rest in main()."""
    if re.search(r"\bint main\(", text):
        return text
    includes = [l for l in text.split("\n") if l.startswith("#include")]
    body = [l for l in text.split("\n") if not l.startswith("#include")]
    return ("\n".join(includes) + "\n" + includes_prelude + "\nint main(void) {\n" + main_prelude +
            "\n".join(body) + "\n  return 0;\n}\n")


def samples(lang):
    """(doc, line, text) of each sample in `lang`; a block without an
    #include continues the one before it in the same document."""
    out = []
    for doc in DOCS:
        for block_lang, text, line in blocks(doc):
            if block_lang != lang:
                continue
            if out and out[-1][0] == doc and "#include" not in text:
                out[-1] = (doc, out[-1][1], out[-1][2] + "\n" + text)
            else:
                out.append((doc, line, text))
    return out


class CompiledSamples(unittest.TestCase):
    def test_c_samples_build_with_pkg_config_and_run(self):
        folder, env = reader_folder("c")
        env["PKG_CONFIG_PATH"] = str(prefix / LIBDIR / "pkgconfig")
        env["LD_LIBRARY_PATH"] = str(prefix / LIBDIR)
        flags = run(["pkg-config", "--cflags", "--libs", "standard-effects"], cwd=folder, env=env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        found = samples("c")
        self.assertGreaterEqual(len(found), 2)
        for n, (doc, line, text) in enumerate(found):
            with self.subTest(sample=f"{doc}:{line}"):
                source = folder / f"host{n}.c"
                source.write_text(program(text, C_PRELUDE, ""))
                built = run(["cc", "-std=c99", "-Wall", str(source), "-o", f"host{n}", *flags.stdout.split()],
                            cwd=folder, env=env)
                self.assertEqual(built.returncode, 0, f"{doc}:{line}\n{built.stderr}")
                ran = run([f"./host{n}"], cwd=folder, env=env)
                self.assertEqual(ran.returncode, 0, f"{doc}:{line}\n{ran.stdout}{ran.stderr}")

    def test_cpp_samples_build_with_the_cmake_package_and_run(self):
        folder, env = reader_folder("cpp")
        found = samples("cpp")
        self.assertGreaterEqual(len(found), 2)
        project = folder / "project"
        project.mkdir()
        lists = ["cmake_minimum_required(VERSION 3.25)", "project(samples CXX)", "set(CMAKE_CXX_STANDARD 20)",
                 "find_package(StandardEffects 1.0 CONFIG REQUIRED)"]
        for n, (doc, line, text) in enumerate(found):
            (project / f"sample{n}.cpp").write_text(program(text, CXX_PRELUDE_TOP, CXX_PRELUDE_MAIN))
            lists.append(f"add_executable(sample{n} sample{n}.cpp)")
            # The targets README.md and docs/c-interface.md name for these.
            lists.append(f"target_link_libraries(sample{n} PRIVATE StandardEffects::Render StandardEffects::ImageIO)")
        (project / "CMakeLists.txt").write_text("\n".join(lists) + "\n")
        configured = run([CMAKE, "-S", str(project), "-B", str(project / "build"), "-G", "Ninja",
                          f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_BUILD_TYPE=Release"], cwd=folder, env=env)
        self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
        for n, (doc, line, _) in enumerate(found):
            with self.subTest(sample=f"{doc}:{line}"):
                built = run([CMAKE, "--build", str(project / "build"), "--target", f"sample{n}", "-j2"], cwd=folder,
                            env=env, timeout=600)
                self.assertEqual(built.returncode, 0, f"{doc}:{line}\n{built.stdout[-4000:]}")
                ran = run([str(project / "build" / f"sample{n}")], cwd=folder, env=env)
                self.assertEqual(ran.returncode, 0, f"{doc}:{line}\n{ran.stdout}{ran.stderr}")


class ScriptSamples(unittest.TestCase):
    def test_python_samples_run_with_the_installed_package(self):
        folder, env = reader_folder("python-samples")
        env["PYTHONPATH"] = str(folder / "python")
        found = [(doc, line, text) for doc in DOCS for lang, text, line in blocks(doc) if lang == "python"]
        self.assertGreaterEqual(len(found), 2)
        for doc, line, text in found:
            with self.subTest(sample=f"{doc}:{line}"):
                # A loop left open for the reader's own lines gets one.
                if text.rstrip().endswith(":"):
                    text += "    pass\n"
                done = run([sys.executable, "-c", text], cwd=folder, env=env)
                self.assertEqual(done.returncode, 0, f"{doc}:{line}\n{done.stderr}")

    @unittest.skipUnless(PACKAGE and shutil.which("node"), "no npm package (STANDARD_EFFECTS_PACKAGE) or no node")
    def test_javascript_samples_run_under_node(self):
        folder, env = reader_folder("js")
        (folder / "node_modules").mkdir()
        (folder / "node_modules" / "standard-effects").symlink_to(PACKAGE)
        found = [(doc, line, text) for doc in DOCS for lang, text, line in blocks(doc) if lang == "js"]
        self.assertGreaterEqual(len(found), 1)
        for doc, line, text in found:
            with self.subTest(sample=f"{doc}:{line}"):
                lines = text.split("\n")
                imports = [l for l in lines if l.startswith("import ")]
                rest = [l for l in lines if not l.startswith("import ")]
                given = ("const { oldPicture, newPicture } = (await (await import('standard-effects')).load())"
                         ".demoPictures(64, 48);\n"
                         "const context = { createImageData: (w, h) => ({ width: w, height: h, data: new "
                         "Uint8ClampedArray(w * h * 4) }), putImageData() {} };")
                (folder / "sample.mjs").write_text("\n".join(imports) + "\n" + given + "\n" + "\n".join(rest))
                done = run(["node", "sample.mjs"], cwd=folder, env=env)
                self.assertEqual(done.returncode, 0, f"{doc}:{line}\n{done.stderr}")


class Pictures(unittest.TestCase):
    def test_the_docs_pictures_are_what_the_commands_beside_them_make(self):
        done = run([sys.executable, str(SOURCE / "scripts" / "docs-pictures"), "--check", "--tool", TOOL], cwd=SOURCE)
        self.assertEqual(done.returncode, 0, f"{done.stdout}{done.stderr}(scripts/docs-pictures makes them again)")


if __name__ == "__main__":
    unittest.main()
