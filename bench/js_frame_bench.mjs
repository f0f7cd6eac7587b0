// The package standard-effects under Node beside the native render step, in
// one run: for each effect, the time of one 1920x1080 frame between the demo
// pictures (the points 1/8 .. 7/8 of the way in turn, copied out into an
// ImageData), native (bench/frame_times, one thread) and WebAssembly taking
// turns effect by effect, and the ratio. Targets: median ratio <= 1.5,
// worst <= 2.
//
//   node bench/js_frame_bench.mjs [--size 1920x1080] [--rounds 5] [--effects 1-115]
//       [--package build/release/wasm/js] [--native build/release/bench/frame_times]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const [width, height] = option('--size', '1920x1080').split('x').map(Number);
const rounds = Number(option('--rounds', '5'));
const [first, last] = option('--effects', '1-115').split('-').map(Number);
const packageDir = resolve(option('--package', 'build/release/wasm/js'));
const nativePath = resolve(option('--native', 'build/release/bench/frame_times'));

const { load } = await import(pathToFileURL(join(packageDir, 'node.js')).href);
const fx = await load();
const { oldPicture, newPicture } = fx.demoPictures(width, height);
const into = { width, height, data: new Uint8ClampedArray(width * height * 4) };

const native = spawn(nativePath, [`${width}x${height}`, String(rounds)], { stdio: ['pipe', 'pipe', 'inherit'] });
const answers = createInterface({ input: native.stdout })[Symbol.asyncIterator]();
async function nativeFrame(effect) {
  native.stdin.write(`${effect}\n`);
  const { value, done } = await answers.next();
  if (done) throw new Error('frame_times ended early');
  return Number(value);
}

function wasmFrame(effect) {
  const t = new fx.Transition({ effect, oldPicture, newPicture, width, height });
  const times = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let k = 1; k <= 7; k++) t.draw(k / 8, into);
    times.push(Number(process.hrtime.bigint() - start) / 7);
  }
  t.dispose();
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const rows = [];
for (let effect = first; effect <= last; effect++) {
  const n = await nativeFrame(effect);
  const w = wasmFrame(effect);
  rows.push({ effect, native: n, wasm: w, ratio: w / n });
}
native.stdin.end();

const ms = (ns) => (ns / 1e6).toFixed(2).padStart(8);
console.log(`frame of ${width}x${height}, ${rounds} rounds of 7 points; ms a frame\n  effect   native     wasm  ratio`);
for (const r of rows) console.log(`  ${String(r.effect).padStart(6)} ${ms(r.native)} ${ms(r.wasm)}  ${r.ratio.toFixed(2)}`);
const ratios = rows.map((r) => r.ratio).sort((a, b) => a - b);
const median = ratios[Math.floor(ratios.length / 2)];
const worst = rows.reduce((a, b) => (b.ratio > a.ratio ? b : a));
console.log(`median ratio ${median.toFixed(2)} (target <= 1.5), worst ${worst.ratio.toFixed(2)} for effect ${worst.effect} (target <= 2)`);
