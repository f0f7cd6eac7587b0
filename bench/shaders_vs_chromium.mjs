// Shader transitions at 1920x1080 through our GL host (EGL on Mesa, see
// bench/shader_frames.cpp) beside the same shaders drawn by Debian's Chromium
// with WebGL (driven by playwright-core from tests/js/node_modules), in one
// run: for each shader, the pictures uploaded once, then frames each drawn at
// its own progress and read back (glReadPixels / gl.readPixels), timed one
// by one; the best and the median of --frames, the two sides taken in turn
// --rounds times so that both see the machine's load alike. Target: our
// frame at most 0.5x Chromium's.
//
//   node bench/shaders_vs_chromium.mjs [--frames 60] [--rounds 3] [--shaders fade,wipeLeft,Directional,SimpleZoom]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const frames = Number(option('--frames', '60'));
const rounds = Number(option('--rounds', '3'));
const names = option('--shaders', 'fade,wipeLeft,Directional,SimpleZoom').split(',');
const host = resolve(option('--host', 'build/release/bench/shader_frames'));
const tool = resolve(option('--tool', 'build/release/cli/effects'));
const testsJs = fileURLToPath(new URL('../tests/js/', import.meta.url));
const collection = join(testsJs, 'node_modules', 'gl-transitions');
const require = createRequire(join(testsJs, 'package.json'));
const { chromium } = require('playwright-core');
const [width, height] = [1920, 1080];

const shaders = JSON.parse(readFileSync(join(collection, 'gl-transitions.json'), 'utf8'));
const chosen = names.map((n) => {
  const s = shaders.find((x) => x.name.toLowerCase() === n.toLowerCase());
  if (!s) throw new Error(`no shader ${n} in gl-transitions`);
  return s;
});

// The demo pictures the host draws, as the tool makes them.
const demo = execFileSync(tool, ['render', '--effect', '1', '--frames', '1', '--size', `${width}x${height}`, '--format', 'rgba', '-o', '-', '--quiet'],
                          { maxBuffer: 1 << 26 });
const frameBytes = width * height * 4;
const pictures = { from: demo.subarray(0, frameBytes).toString('base64'), to: demo.subarray(frameBytes, 2 * frameBytes).toString('base64') };

const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.EFFECTS_CHROMIUM || '/usr/bin/chromium', args });
const page = await browser.newPage();
await page.setContent('<canvas id="c"></canvas>');
await page.evaluate(({ width, height, pictures }) => {
  const canvas = document.getElementById('c');
  canvas.width = width;
  canvas.height = height;
  const gl = canvas.getContext('webgl', { preserveDrawingBuffer: true, antialias: false });
  const textures = [pictures.from, pictures.to].map((data, unit) => {
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                  Uint8Array.from(atob(data), (c) => c.charCodeAt(0)));
    for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
                          [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
      gl.texParameteri(gl.TEXTURE_2D, k, v);
    return t;
  });
  const buffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
  window.bench = { gl, textures, pixels: new Uint8Array(width * height * 4) };
}, { width, height, pictures });

async function chromiumTimes(shader) {
  return page.evaluate(({ shader, frames, width, height }) => {
    const { gl, pixels } = window.bench;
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
    gl.useProgram(program);
    const at = gl.getAttribLocation(program, '_p');
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    gl.uniform1i(gl.getUniformLocation(program, 'from'), 0);
    gl.uniform1i(gl.getUniformLocation(program, 'to'), 1);
    for (const [name, type] of Object.entries(shader.paramsTypes)) {
      const where = gl.getUniformLocation(program, name), v = shader.defaultParams[name];
      if (type === 'float') gl.uniform1f(where, v);
      else if (type === 'int' || type === 'bool') gl.uniform1i(where, Number(v));
      else if (type.startsWith('vec')) gl[`uniform${type[3]}fv`](where, v);
      else if (type.startsWith('ivec')) gl[`uniform${type[4]}iv`](where, v);
    }
    gl.uniform1f(gl.getUniformLocation(program, 'ratio'), width / height);
    gl.viewport(0, 0, width, height);
    const progress = gl.getUniformLocation(program, 'progress');
    const draw = (p) => {
      gl.uniform1f(progress, p);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    };
    draw(0.5);  // the compile and the first draw, not timed
    const ms = [];
    for (let k = 0; k < frames; k++) {
      const start = performance.now();
      draw((k % 50 + 1) / 52);
      ms.push(performance.now() - start);
    }
    gl.deleteProgram(program);
    ms.sort((a, b) => a - b);
    return { best: ms[0], median: ms[Math.floor(ms.length / 2)] };
  }, { shader, frames, width, height });
}

function hostTimes(shader) {
  const out = execFileSync(host, ['--frames', String(frames), join(collection, 'transitions', `${shader.name}.glsl`)], { encoding: 'utf8' });
  const r = JSON.parse(out.trim());
  return { best: r.best_ms, median: r.median_ms, renderer: r.renderer };
}

const best = (a, b) => ({ best: Math.min(a.best, b.best), median: Math.min(a.median, b.median), renderer: a.renderer || b.renderer });
// A round that is not counted: the browser's start and the first JIT
// compiles otherwise fall on the first shader's times.
hostTimes(chosen[0]);
await chromiumTimes(chosen[0]);

const results = [];
for (const shader of chosen) {
  let ours = { best: Infinity, median: Infinity }, theirs = { best: Infinity, median: Infinity };
  for (let r = 0; r < rounds; r++) {
    ours = best(ours, hostTimes(shader));
    theirs = best(theirs, await chromiumTimes(shader));
  }
  results.push({ name: shader.name, ours, theirs });
}
await browser.close();

const f = (x) => x.toFixed(2).padStart(7);
console.log(`# Shader frames at ${width}x${height}, read-back included: our GL host beside Chromium's WebGL`);
console.log(`# ${new Date().toISOString()}, ${cpus().length} cores, load ${loadavg().map((x) => x.toFixed(1)).join(' ')}; ours: ${results[0]?.ours.renderer}; Chromium: SwiftShader`);
console.log(`# best and median of ${frames} frames, the better of ${rounds} rounds taken in turn; target: ours at most 0.5x`);
console.log('| shader | ours best ms | ours median ms | Chromium best ms | Chromium median ms | ratio (best) | ratio (median) | target |');
console.log('|---|---:|---:|---:|---:|---:|---:|---|');
for (const { name, ours, theirs } of results) {
  const rb = ours.best / theirs.best, rm = ours.median / theirs.median;
  console.log(`| ${name} | ${f(ours.best)} | ${f(ours.median)} | ${f(theirs.best)} | ${f(theirs.median)} | ${rb.toFixed(2)}x | ${rm.toFixed(2)}x | ${rm <= 0.5 ? 'met' : 'missed'} |`);
}
