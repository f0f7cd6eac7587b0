// Every shader of the gl-transitions collection drawn by the tool (our GL
// host, EGL on Mesa) and by Debian's Chromium (WebGL, driven by
// playwright-core, which downloads no browser) on the same pictures, with
// the defaults the collection's own gl-transitions.json gives: at progress
// 0, 0.5 and 1, two player sizes, every frame within 2 levels on at least
// 99.9% of its pixels, but for the shaders listed below with the reason
// they differ.
//
//   EFFECTS_TOOL=build/release/cli/effects node --test tests/js/shaders.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { encodePng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const tool = resolve(process.env.EFFECTS_TOOL || 'build/release/cli/effects');
const chromiumPath = process.env.EFFECTS_CHROMIUM || '/usr/bin/chromium';
const collection = join(here, 'node_modules', 'gl-transitions');

let chromium = null;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  chromium = null;
}

// The shaders whose frames differ from Chromium's by more than the
// tolerance, and why (measured here: Mesa 22.3's llvmpipe against
// Chromium 156's SwiftShader, on the pictures below). Most hash a position
// with fract(sin(x) * 43758.5453): sin of a large argument is rounded
// differently by the two, so the noise is another noise. The others fold,
// zoom or wave uv so far that a sample lands on the other side of a sharp
// edge (the bars of the fit, a threshold) for a few pixels.
// clang-format off
export const differing = {
  // A hash of sin(): another noise.
  BlockDissolve:        'a hash of sin() picks each block',
  FilmBurn:             'its noise is a hash of sin()',
  GridFlip:             'a hash of sin() picks each tile',
  Mosaic:               'a hash of sin() turns each tile (and as Zoom*, 27 pixels at 0)',
  PuzzleRight:          'a hash of sin() times each piece',
  StaticFade:           'its static is a hash of sin()',
  StripDatamoshGlitch:  'a hash of sin() picks the strips',
  TVStatic:             'its static is a hash of sin()',
  burn0:                'a hash of sin() makes the burn',
  crosshatch:           'a hash of sin() spreads the hatching',
  fragment:             'a hash of sin() breaks the picture',
  luminance_melt:       'its noise is a hash of sin()',
  old_tv_lost_signal:   'its static is a hash of sin()',
  perlin:               'its noise is a hash of sin()',
  randomNoisex:         'its noise is a hash of sin()',
  randomsquares:        'a hash of sin() picks each square',
  static_wipe:          'its static is a hash of sin()',
  tangentMotionBlur:    'its blur jitters its samples by a hash of sin(), by up to 19 levels',
  wind:                 'a hash of sin() times each row',
  // uv moved far: samples on the other side of an edge.
  ButterflyWaveScrawler: 'high-frequency waves of uv, by up to 26 levels on 3% of pixels at 0.5',
  CrazyParametricFun:   'uv / smoothness swings sin() of large arguments: 27 to 160 pixels at 0.5',
  Rolls:                'pixels on the edge of the turning picture fall either side: 44 at 0.5',
  parametric_glitch:    'uv / (progress + 0.01) in cos() and sin(): 46 pixels at 0.5',
  undulatingBurnOut:    'a step() edge of the burn falls either side on 8 to 14 pixels',
  // At rest (0 or 1) uv still goes through a zoom or a mosaic, and the
  // edge row or column of the fit's bars differs by at most 4 levels.
  DreamyZoom:           'at most 3 levels on the bar\'s edge column',
  EdgeTransition:       'at most 3 levels at the bars\' edges',
  ZoomInCircles:        'at most 4 levels on the bars\' edge row and column',
  ZoomLeftWipe:         'at most 4 levels on the bar\'s edge row at 0',
  ZoomRigthWipe:        'at most 4 levels on the bar\'s edge row at 0',
  hexagonalize:         'at most 4 levels on the bars\' edge row and column',
  kaleidoscope:         'at most 4 levels where the folds meet the bars',
  mosaic_transition:    'at most 4 levels on the bars\' edge row and column',
};
// clang-format on

const missing = !chromium ? 'playwright-core is not installed (scripts/install-deps --test-tools)'
              : !existsSync(chromiumPath) ? `no Chromium at ${chromiumPath} (set EFFECTS_CHROMIUM)`
              : !existsSync(join(collection, 'gl-transitions.json')) ? `gl-transitions is not installed in ${collection} (scripts/install-deps --test-tools)`
              : '';

// The tool's answer when it has no GL: the test skips only then.
function noGl() {
  try {
    execFileSync(tool, ['still', '--effect-file', join(collection, 'transitions', 'fade.glsl'), '--size', '4x4', '-o', join(folder, 'probe.png'), '--force', '--quiet'],
                 { stdio: ['ignore', 'ignore', 'pipe'] });
    return '';
  } catch (e) {
    const message = String(e.stderr);
    if (message.includes('cannot be opened')) return message.trim();
    throw new Error(`the tool cannot draw a shader: ${message}`);
  }
}

// Smooth pictures that encode position, one bluer than the other, and a map for the shaders that take a picture.
function picture(width, height, which) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data[i] = Math.round(x * 255 / (width - 1));
      data[i + 1] = Math.round(y * 255 / (height - 1));
      data[i + 2] = which === 0 ? 40 : which === 1 ? 210 : Math.round(((x * 7 + y * 3) % 64) * 4);
      data[i + 3] = 255;
    }
  return { width, height, data };
}

const sizes = [[128, 72], [72, 96]];
const folder = mkdtempSync(join(tmpdir(), 'standard-effects-shaders-'));
let browser = null, page = null, skip = missing;

before(async () => {
  if (skip) return;
  const why = noGl();
  if (why) { skip = `EGL is not installed: ${why}`; return; }
  writeFileSync(join(folder, 'old.png'), encodePng(picture(200, 120, 0)));
  writeFileSync(join(folder, 'new.png'), encodePng(picture(90, 150, 1)));
  writeFileSync(join(folder, 'map.png'), encodePng(picture(64, 64, 2)));
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  browser = await chromium.launch({ executablePath: chromiumPath, args });
  page = await browser.newPage();
  await page.setContent('<canvas id="c"></canvas>');
});

after(async () => {
  if (browser) await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

// Raw RGBA frames from the tool, frame after frame.
function toolFrames(args, width, height) {
  const out = execFileSync(tool, ['render', ...args, '--size', `${width}x${height}`, '--format', 'rgba', '-o', '-', '--quiet'],
                           { maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'pipe'] });
  const frame = width * height * 4;
  const frames = [];
  for (let k = 0; k * frame < out.length; k++) frames.push(out.subarray(k * frame, (k + 1) * frame));
  return frames;
}

// The same shader in Chromium's WebGL: the format's own wrapper, pictures
// flipped on upload so uv 0,0 is their bottom left, the rows read back and
// flipped to come top row first.
async function chromiumFrames(shader, pictures, width, height, progresses) {
  return page.evaluate(async ({ shader, pictures, width, height, progresses }) => {
    const canvas = document.getElementById('c');
    canvas.width = width;
    canvas.height = height;
    const gl = canvas.getContext('webgl', { preserveDrawingBuffer: true, antialias: false, premultipliedAlpha: false });
    if (!gl) throw new Error('no WebGL');
    const compile = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    };
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl.VERTEX_SHADER,
      'attribute vec2 _p; varying vec2 _uv; void main() { gl_Position = vec4(_p, 0.0, 1.0); _uv = _p * 0.5 + 0.5; }'));
    gl.attachShader(program, compile(gl.FRAGMENT_SHADER,
      'precision highp float; varying vec2 _uv; uniform sampler2D from, to; uniform float progress, ratio;\n' +
      'vec4 getFromColor(vec2 uv) { return texture2D(from, uv); }\nvec4 getToColor(vec2 uv) { return texture2D(to, uv); }\n' +
      shader.glsl + '\nvoid main() { gl_FragColor = transition(_uv); }'));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
    gl.useProgram(program);
    const buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    const at = gl.getAttribLocation(program, '_p');
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    const texture = (unit, p) => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
      const bytes = Uint8Array.from(atob(p.data), (c) => c.charCodeAt(0));
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, p.width, p.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    };
    texture(0, pictures.from);
    texture(1, pictures.to);
    gl.uniform1i(gl.getUniformLocation(program, 'from'), 0);
    gl.uniform1i(gl.getUniformLocation(program, 'to'), 1);
    let unit = 2;
    for (const [name, type] of Object.entries(shader.paramsTypes)) {
      const where = gl.getUniformLocation(program, name);
      const v = shader.defaultParams[name];
      if (type === 'float') gl.uniform1f(where, v);
      else if (type === 'int' || type === 'bool') gl.uniform1i(where, Number(v));
      else if (type.startsWith('vec')) gl[`uniform${type[3]}fv`](where, v);
      else if (type.startsWith('ivec')) gl[`uniform${type[4]}iv`](where, v);
    }
    for (const name of shader.samplers) {
      texture(unit, pictures.map);
      gl.uniform1i(gl.getUniformLocation(program, name), unit++);
    }
    gl.uniform1f(gl.getUniformLocation(program, 'ratio'), width / height);
    gl.viewport(0, 0, width, height);
    const frames = [];
    const pixels = new Uint8Array(width * height * 4);
    for (const progress of progresses) {
      gl.uniform1f(gl.getUniformLocation(program, 'progress'), progress);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      let text = '';
      for (let y = height - 1; y >= 0; y--)
        for (let i = y * width * 4; i < (y + 1) * width * 4; i++) text += String.fromCharCode(pixels[i]);
      frames.push(btoa(text));
    }
    return frames;
  }, { shader, pictures, width, height, progresses });
}

// The share of pixels within 2 levels in every channel.
function agreement(a, b) {
  let within = 0;
  for (let i = 0; i < a.length; i += 4)
    if (Math.abs(a[i] - b[i]) <= 2 && Math.abs(a[i + 1] - b[i + 1]) <= 2 && Math.abs(a[i + 2] - b[i + 2]) <= 2 &&
        Math.abs(a[i + 3] - b[i + 3]) <= 2) within++;
  return within / (a.length / 4);
}

test('the tool reads every shader\'s parameters and defaults as the collection lists them', (t) => {
  if (skip) { t.skip(skip); return; }
  const shaders = JSON.parse(readFileSync(join(collection, 'gl-transitions.json'), 'utf8'));
  const listed = JSON.parse(execFileSync(tool, ['list', '--glsl', join(collection, 'transitions'), '--json'], { encoding: 'utf8' }));
  assert.equal(listed.length, shaders.length);
  const byName = Object.fromEntries(listed.map((s) => [s.name, s]));
  for (const shader of shaders) {
    const ours = byName[shader.name];
    assert.ok(ours, shader.name);
    const types = {}, defaults = {};
    for (const p of ours.parameters) {
      if (!p.has_default) continue;  // the collection lists a uniform with a default only (no picture)
      types[p.name] = p.type;
      if (p.has_default) defaults[p.name] = p.default;
    }
    assert.deepEqual(types, shader.paramsTypes, shader.name);
    // luminance_melt writes `uniform bool direction; // = 1`: the collection's
    // list makes that false, and the tool reads it as GLSL's bool(1), true.
    const expected = shader.name === 'luminance_melt' ? { ...shader.defaultParams, direction: true } : shader.defaultParams;
    assert.deepEqual(defaults, expected, shader.name);
  }
});

test('every shader of the collection draws as Chromium draws it', async (t) => {
  if (skip) { t.skip(skip); return; }
  // The collection's shaders with the parameters the tool reads (the test
  // above compares them with the collection's list), for both to draw alike.
  const shaders = JSON.parse(readFileSync(join(collection, 'gl-transitions.json'), 'utf8'));
  assert.ok(shaders.length >= 125, `${shaders.length} shaders`);
  const listed = JSON.parse(execFileSync(tool, ['list', '--glsl', join(collection, 'transitions'), '--json'], { encoding: 'utf8' }));
  for (const shader of shaders) {
    const ours = listed.find((s) => s.name === shader.name);
    shader.paramsTypes = {};
    shader.defaultParams = {};
    for (const p of ours.parameters.filter((p) => p.type !== 'sampler2D')) {
      shader.paramsTypes[p.name] = p.type;
      shader.defaultParams[p.name] = p.default;
    }
  }
  const progresses = [0, 0.5, 1];
  const failures = [], listedButAgreeing = [];
  const report = [];
  for (const [width, height] of sizes) {
    // The pictures as the tool fits them to the player: frames 0 and 1 of a numbered effect.
    const [fromFitted, toFitted] = toolFrames([join(folder, 'old.png'), join(folder, 'new.png'), '--effect', '1', '--frames', '1'], width, height);
    const pictures = {
      from: { width, height, data: Buffer.from(fromFitted).toString('base64') },
      to: { width, height, data: Buffer.from(toFitted).toString('base64') },
      map: { width: 64, height: 64, data: picture(64, 64, 2).data.toString('base64') },
    };
    for (const shader of shaders) {
      const file = join(collection, 'transitions', `${shader.name}.glsl`);
      const samplers = [...shader.glsl.matchAll(/uniform\s+sampler2D\s+(\w+)/g)].map((m) => m[1]);
      const params = samplers.flatMap((name) => ['--param', `${name}=${join(folder, 'map.png')}`]);
      const ours = toolFrames([join(folder, 'old.png'), join(folder, 'new.png'), '--effect-file', file, '--frames', '2', ...params], width, height);
      assert.equal(ours.length, 3, shader.name);
      const theirs = await chromiumFrames({ ...shader, samplers }, pictures, width, height, progresses);
      let worst = 1;
      for (let k = 0; k < 3; k++) {
        const share = agreement(ours[k], Buffer.from(theirs[k], 'base64'));
        worst = Math.min(worst, share);
        if (share < 0.999 && process.env.EFFECTS_SHADER_DIFFERENCES) {  // the two frames, to look at
          const name = join(process.env.EFFECTS_SHADER_DIFFERENCES, `${shader.name}-${width}x${height}-${k}`);
          writeFileSync(`${name}-ours.png`, encodePng({ width, height, data: Buffer.from(ours[k]) }));
          writeFileSync(`${name}-chromium.png`, encodePng({ width, height, data: Buffer.from(theirs[k], 'base64') }));
        }
      }
      report.push(`${shader.name} ${width}x${height}: ${(worst * 100).toFixed(2)}%`);
      if (worst < 0.999 && !(shader.name in differing)) failures.push(`${shader.name} at ${width}x${height}: ${(worst * 100).toFixed(2)}% of pixels within 2 levels`);
      if (worst >= 0.999 && shader.name in differing) listedButAgreeing.push(`${shader.name} ${width}x${height}`);
    }
  }
  if (process.env.EFFECTS_SHADER_REPORT) writeFileSync(process.env.EFFECTS_SHADER_REPORT, report.join('\n') + '\n');
  assert.deepEqual(failures, [], failures.join('\n'));
  // A shader listed as differing that agrees at every size should leave the list.
  const agreeing = Object.keys(differing).filter((name) => sizes.every(([w, h]) => listedButAgreeing.includes(`${name} ${w}x${h}`)));
  assert.deepEqual(agreeing, [], `listed as differing but within the tolerance: ${agreeing.join(', ')}`);
});
