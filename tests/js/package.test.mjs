// The package standard-effects under Node: its frames are the bytes `effects
// still` writes for the same pictures and options, it names the effects as
// the tool does, and it fails with the C interface's kinds.
//
//   STANDARD_EFFECTS_PACKAGE=build/release/wasm/js EFFECTS_TOOL=build/release/cli/effects node --test tests/js/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { decodePng, encodePng, testPicture } from './png.mjs';

const packageDir = resolve(process.env.STANDARD_EFFECTS_PACKAGE || 'build/release/wasm/js');
const tool = resolve(process.env.EFFECTS_TOOL || 'build/release/cli/effects');
const { load, EffectsError } = await import(pathToFileURL(join(packageDir, 'index.js')).href);
const fx = await load();

const folder = mkdtempSync(join(tmpdir(), 'standard-effects-js-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));

// Two pictures of other sizes and shapes than the player, so fitting counts.
const oldPicture = testPicture(96, 64, 1);
const newPicture = testPicture(70, 90, 2);
const oldFile = join(folder, 'old.png'), newFile = join(folder, 'new.png');
writeFileSync(oldFile, encodePng(oldPicture));
writeFileSync(newFile, encodePng(newPicture));

let stills = 0;
function still(args) {
  const out = join(folder, `still-${++stills}.png`);
  execFileSync(tool, ['still', ...args, '--quiet', '-o', out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return decodePng(readFileSync(out));
}

function assertSameFrame(frame, expected, what) {
  assert.equal(frame.width, expected.width, `${what}: width`);
  assert.equal(frame.height, expected.height, `${what}: height`);
  const a = frame.data, b = expected.data;
  assert.equal(a.length, b.length, `${what}: bytes`);
  for (let i = 0; i < a.length; i++)
    if (a[i] !== b[i]) {
      const pixel = i >> 2;
      assert.fail(`${what}: pixel (${pixel % frame.width}, ${Math.floor(pixel / frame.width)}) differs: ` +
                  `${Array.from(a.subarray(pixel * 4, pixel * 4 + 4))} against the tool's ` +
                  `${Array.from(b.subarray(pixel * 4, pixel * 4 + 4))}`);
    }
}

test('the effects: 115 in number order, with the names, families and descriptions of `effects list`', () => {
  const list = fx.effects();
  assert.equal(list.length, 115);
  list.forEach((e, i) => assert.equal(e.number, i + 1));
  assert.equal(new Set(list.map((e) => e.name)).size, 115);
  const listed = execFileSync(tool, ['list'], { encoding: 'utf8' });
  for (const e of list) {
    assert.match(e.name, /^[a-z0-9-]+$/);
    assert.ok(e.description.length > 10 && e.familyTitle.length > 0, `effect ${e.number}`);
    assert.ok(listed.includes(e.name), `effects list names ${e.name}`);
  }
  assert.deepEqual(list[40], fx.effects()[40]);
  assert.equal(list[40].name, 'zoom-to-centre');
});

// One effect of every family, at a quarter, a half and three quarters of the
// way: a progress p is frame round(p x 65536) of 65536.
const firstOfEachFamily = [];
for (const e of fx.effects())
  if (!firstOfEachFamily.some((f) => f.family === e.family)) firstOfEachFamily.push(e);

test('frames equal `effects still` for one effect of every family at three points of the way', () => {
  assert.equal(firstOfEachFamily.length, new Set(fx.effects().map((e) => e.family)).size);
  assert.ok(firstOfEachFamily.length >= 7);
  for (const e of firstOfEachFamily) {
    const t = new fx.Transition({ effect: e.number, oldPicture, newPicture, width: 120, height: 90 });
    const into = { width: 120, height: 90, data: new Uint8ClampedArray(120 * 90 * 4) };
    for (const at of [0.25, 0.5, 0.75]) {
      const expected = still([oldFile, newFile, '--effect', String(e.number), '--size', '120x90', '--frames', '65536',
                              '--at', String(at)]);
      assert.equal(t.draw(at, into), into);
      assertSameFrame(into, expected, `effect ${e.number} (${e.name}) at ${at}`);
    }
    t.dispose();
  }
});

// Every effect, pictures larger than the player (so the paints average
// several picture pixels, where the module's 128-bit paths differ most from
// the native build's), the new one partly translucent.
test('every effect equals `effects still` at two points with pictures shrunk to the player', () => {
  const large = testPicture(300, 200, 5), translucent = testPicture(260, 240, 6);
  for (let i = 3; i < translucent.data.length; i += 4)
    if ((i >> 2) % 260 > 200) translucent.data[i] = 96 + ((i >> 2) % 7) * 20;
  const largeFile = join(folder, 'large.png'), translucentFile = join(folder, 'translucent.png');
  writeFileSync(largeFile, encodePng(large));
  writeFileSync(translucentFile, encodePng(translucent));
  for (const e of fx.effects()) {
    const t = new fx.Transition({ effect: e.number, oldPicture: large, newPicture: translucent, width: 150, height: 100 });
    for (const at of [0.3, 0.7]) {
      const expected = still([largeFile, translucentFile, '--effect', String(e.number), '--size', '150x100',
                              '--frames', '65536', '--at', String(at)]);
      assertSameFrame(t.draw(at), expected, `effect ${e.number} (${e.name}) at ${at}`);
    }
    t.dispose();
  }
});

test('the options reach the frame as the tool\'s options do', () => {
  const cases = [
    { effect: 'push-from-left', options: { fit: 'cover', filter: 'nearest' }, args: ['--fit', 'cover', '--filter', 'nearest'] },
    { effect: 41, options: { fit: 'stretch', filter: 'bilinear', ease: 'in-out' }, args: ['--fit', 'stretch', '--filter', 'bilinear', '--ease', 'in-out'] },
    { effect: '77', options: { fit: 'contain', filter: 'area', background: '#336699' }, args: ['--filter', 'area', '--background', '#336699'] },
    { effect: 3, options: { fit: 'none', ease: 'out' }, args: ['--fit', 'none', '--ease', 'out'] },
    { effect: 115, options: { background: [200, 10, 30] }, args: ['--background', '#c80a1e'] },
    { effect: 52, options: { background: 'blur' }, args: ['--background', 'blur'] },
    { effect: 20, options: { fit: 'stretch', background: 'Magenta' }, args: ['--fit', 'stretch', '--background', 'magenta'] },
  ];
  for (const c of cases)
    for (const [v, m] of [[3, 10], [7, 10]]) {
      const frame = fx.renderFrame({ effect: c.effect, oldPicture, newPicture, width: 100, height: 80, v, m, ...c.options });
      const expected = still([oldFile, newFile, '--effect', String(c.effect), '--size', '100x80', '--frames', String(m),
                              '--frame', String(v), ...c.args]);
      assertSameFrame(frame, expected, `effect ${c.effect} frame ${v} of ${m} with ${JSON.stringify(c.options)}`);
    }
});

test('the demo pictures are the tool\'s, and a frame between them is its frame', () => {
  const { oldPicture: demoOld, newPicture: demoNew } = fx.demoPictures(160, 90);
  assertSameFrame(demoOld, still(['--effect', '1', '--size', '160x90', '--at', '0']), 'the old demo picture');
  assertSameFrame(demoNew, still(['--effect', '1', '--size', '160x90', '--at', '1']), 'the new demo picture');
  const frame = fx.renderFrame({ effect: 'zoom-to-centre', oldPicture: demoOld, newPicture: demoNew, progress: 0.5 });
  assertSameFrame(frame, still(['--effect', '41', '--size', '160x90', '--frames', '65536', '--at', '0.5']), 'effect 41');
});

const effectText = [
  '# two effects of our own',
  'effect left-half',
  'description The new picture slides over the left half.',
  '',
  '| Call | Picture | X1 | Y1 | Width1        | Height1 | X2                | Y2 | Width2        | Height2 |',
  '|------|---------|----|----|---------------|---------|-------------------|----|---------------|---------|',
  '| 1    | New     | 0  | 0  | W * v / m / 2 | H       | W - W * v / m / 2 | 0  | W * v / m / 2 | H       |',
  '',
  'effect zero',
  'description Divides by zero.',
  '',
  '| Call | Picture | X1          | Y1 | Width1 | Height1 | X2 | Y2 | Width2 | Height2 |',
  '|------|---------|-------------|----|--------|---------|----|----|--------|---------|',
  '| 1    | New     | W / (v - v) | 0  | -      | -       | -  | -  | -      | -       |',
  '',
].join('\n');

test('an effect of one\'s own from effect text is the frame `effects still --effect-file` makes', () => {
  const file = join(folder, 'own.effects');
  writeFileSync(file, effectText);
  const frame = fx.renderFrame({ effectText, effect: 'left-half', oldPicture, newPicture, width: 90, height: 60, v: 4, m: 10 });
  assertSameFrame(frame, still([oldFile, newFile, '--effect-file', file, '--effect', 'left-half', '--size', '90x60',
                                '--frames', '10', '--frame', '4']), 'left-half');
});

test('failures are EffectsErrors with the C interface\'s kinds and the parser\'s LINE:COLUMN', () => {
  const base = { oldPicture, newPicture, width: 40, height: 30, progress: 0.5 };
  const fails = (options, kind, message) => assert.throws(() => fx.renderFrame({ ...base, ...options }), (e) => {
    assert.ok(e instanceof EffectsError && e instanceof Error, String(e));
    assert.equal(e.kind, kind, e.message);
    if (message) assert.match(e.message, message);
    return true;
  });
  fails({ effect: 'push-form-left' }, 'invalid-argument', /did you mean push-from-left/);
  fails({ effect: 0 }, 'invalid-argument');
  fails({ effect: 116 }, 'invalid-argument');
  fails({ effect: {} }, 'invalid-argument');
  fails({}, 'invalid-argument', /give an effect/);
  fails({ effect: 1, fit: 'squash' }, 'invalid-argument', /fit "squash"/);
  fails({ effect: 1, ease: 'in_out' }, 'invalid-argument');
  fails({ effect: 1, background: '#12345' }, 'invalid-argument', /^background '#12345' is not #rrggbb/);
  fails({ effect: 1, background: 'blur', fit: 'none' }, 'invalid-argument', /blur 1 fills the bars a fit leaves/);
  fails({ effect: 1, progress: 1.5 }, 'invalid-argument');
  fails({ effect: 1, progress: NaN }, 'invalid-argument');
  fails({ effect: 1, v: 11, m: 10 }, 'invalid-argument');
  fails({ effect: 1, width: 0 }, 'invalid-argument');
  fails({ effect: 1, width: 1e8 }, 'invalid-argument');
  fails({ effect: 1, width: 2.5 }, 'invalid-argument');
  fails({ effect: 1, oldPicture: { width: 2, height: 2, data: new Uint8Array(15) } }, 'invalid-argument', /16/);
  fails({ effect: 1, newPicture: { width: 2, height: 2, data: [1, 2, 3] } }, 'invalid-argument');
  fails({ effectText: 'effect x\n| NewPicture | 0 | 0 | W | H | 0 | 0 | W | ) |\n' }, 'bad-effect-text', /^effect text:2:\d+: /);
  fails({ effectText, effect: 'no-such' }, 'invalid-argument', /left-half/);
  fails({ effectText }, 'invalid-argument', /left-half/);
  fails({ effectText, effect: 'zero' }, 'division-by-zero', /division by zero/);
  const e = (() => { try { fx.renderFrame({ ...base, effectText: 'effect x\n  bogus\n' }); } catch (x) { return x; } })();
  assert.deepEqual([e.kind, e.line, e.column, e.status], ['bad-effect-text', 2, 3, -22]);
});

test('a Transition draws any frame in any order into the same ImageData, and none after dispose', () => {
  const t = new fx.Transition({ effect: 52, oldPicture, newPicture, width: 64, height: 48, filter: 'bilinear' });
  const into = { width: 64, height: 48, data: new Uint8ClampedArray(64 * 48 * 4) };
  for (const at of [0.9, 0.1, 0.5, 0.5, 1, 0]) {
    const once = fx.renderFrame({ effect: 52, oldPicture, newPicture, width: 64, height: 48, filter: 'bilinear', progress: at });
    assertSameFrame(t.draw({ progress: at }, into), once, `effect 52 at ${at}`);
  }
  assert.throws(() => t.draw(0.5, { width: 32, height: 48, data: new Uint8ClampedArray(32 * 48 * 4) }), /64 x 48/);
  t.dispose();
  t.dispose();
  assert.throws(() => t.draw(0.5), (e) => e.kind === 'invalid-handle');
});

test('the statuses are the module\'s own', () => {
  const base = { oldPicture, newPicture, width: 40, height: 30, effect: 1 };
  const caught = (options) => { try { fx.renderFrame({ ...base, ...options }); } catch (e) { return e; } return null; };
  // One refused by the package, one by the module: one kind, one number.
  const byPackage = caught({ fit: 'squash' }), byModule = caught({ effect: 'push-form-left' });
  assert.deepEqual([byPackage.kind, byModule.kind], ['invalid-argument', 'invalid-argument']);
  assert.equal(byPackage.status, byModule.status);
  assert.ok(byModule.status < 0);
  const t = new fx.Transition(base);
  t.dispose();
  const disposed = (() => { try { t.draw(0.5); } catch (e) { return e; } return null; })();
  assert.equal(disposed.kind, 'invalid-handle');
  assert.ok(disposed.status < 0 && disposed.status !== byModule.status);
});

test('a progress outside 0 to 1 and a v or m out of range are refused as given, before any 32-bit narrowing', () => {
  const base = { effect: 41, oldPicture, newPicture, width: 40, height: 30 };
  const t = new fx.Transition(base);
  const refused = (call, message) => assert.throws(call, (e) => {
    assert.ok(e instanceof EffectsError, String(e));
    assert.equal(e.kind, 'invalid-argument', e.message);
    assert.match(e.message, message);
    return true;
  });
  try {
    for (const [progress, said] of [[-0.5, /progress -0\.5 /], [-1e-300, /progress -1e-300 /],
      [-Infinity, /progress -Infinity /], [Infinity, /progress Infinity /], [NaN, /progress NaN /],
      [1.0000001, /progress 1\.0000001 is outside 0 to 1/]]) {
      refused(() => fx.renderFrame({ ...base, progress }), said);
      refused(() => t.draw(progress), said);
      refused(() => t.draw({ progress }), said);
    }
    for (const [v, m, said] of [[15, 2 ** 32 + 30, /m 4294967326 /], [2 ** 32 + 15, 30, /v 4294967311 /],
      [-1, 30, /v -1 /], [1, 100001, /m 100001 /], [0, 2 ** 31, /m 2147483648 /], [31, 30, /v 31 /]]) {
      refused(() => fx.renderFrame({ ...base, v, m }), said);
      refused(() => t.draw({ v, m }), said);
    }
    // What is in range draws, with -0 as 0.
    assertSameFrame(t.draw(-0), fx.renderFrame({ ...base, progress: 0 }), 'progress -0');
    assertSameFrame(t.draw({ v: 15, m: 30 }), fx.renderFrame({ ...base, progress: 0.5 }), 'frame 15 of 30');
  } finally {
    t.dispose();
  }
});

test('sizes past the module\'s memory are out-of-memory EffectsErrors, and the module goes on drawing', async () => {
  const small = { effect: 41, oldPicture, newPicture, width: 40, height: 30, progress: 0.5 };
  const before = fx.renderFrame(small);
  // Without a budget the module's own byte counts refuse them.
  for (const [what, effects] of [['the budget', fx], ['the module', await load({ transitionBudget: Infinity })]]) {
    const outOfMemory = (call, message) => {
      assert.throws(call, (e) => {
        assert.ok(e instanceof EffectsError, `${what}: ${e}`);
        assert.equal(e.kind, 'out-of-memory', `${what}: ${e.message}`);
        assert.match(e.message, message);
        return true;
      });
      assertSameFrame(effects.renderFrame(small), before, `${what}: a small frame after it`);
    };
    outOfMemory(() => effects.renderFrame({ ...small, width: 65536, height: 65536 }), /65536 x 65536.*bytes/);
    outOfMemory(() => effects.renderFrame({ ...small, width: 16777216, height: 64 }), /16777216 x 64/);
    outOfMemory(() => new effects.Transition({ ...small, width: 40000, height: 30000 }), /bytes/);
    outOfMemory(() => effects.demoPictures(32768, 32768), /demo pictures at 32768 x 32768/);
  }
});

test('Transitions dropped without dispose() stop at the budget with a message that says so, not a trap', async () => {
  const picture = testPicture(32, 18, 3);
  // The default budget, 1080p transitions never disposed, as a careless page makes them.
  const own = await load();
  const made = [];
  let refused = null;
  for (let i = 0; i < 400 && !refused; i++) {
    try {
      made.push(new own.Transition({ effect: 41, oldPicture: picture, newPicture: picture, width: 1920, height: 1080 }));
    } catch (e) {
      refused = e;
    }
  }
  assert.ok(refused instanceof EffectsError, `400 transitions made: ${refused}`);
  assert.equal(refused.kind, 'out-of-memory');
  assert.match(refused.message, /dispose\(\)/);
  assert.match(refused.message, /budget of 1073741824 bytes/);
  assert.ok(made.length >= 40, `only ${made.length} made`);
  // Disposing of one makes room for one; disposing twice is harmless.
  made[0].dispose();
  made[0].dispose();
  const again = new own.Transition({ effect: 41, oldPicture: picture, newPicture: picture, width: 1920, height: 1080 });
  assert.throws(() => new own.Transition({ effect: 41, oldPicture: picture, newPicture: picture, width: 1920, height: 1080 }),
                (e) => e.kind === 'out-of-memory');
  assert.equal(again.draw(0.5).width, 1920);
  for (const t of made) t.dispose();
  again.dispose();
  // A budget of one's own.
  const tight = await load({ transitionBudget: 3 * 40 * 30 * 4 * 2 });
  const a = new tight.Transition({ effect: 1, oldPicture, newPicture, width: 40, height: 30 });
  const b = new tight.Transition({ effect: 1, oldPicture, newPicture, width: 40, height: 30 });
  assert.throws(() => new tight.Transition({ effect: 1, oldPicture, newPicture, width: 40, height: 30 }),
                (e) => e.kind === 'out-of-memory' && /2 live transitions/.test(e.message));
  b.dispose();
  new tight.Transition({ effect: 1, oldPicture, newPicture, width: 40, height: 30 }).dispose();
  a.dispose();
  await assert.rejects(load({ transitionBudget: -1 }), (e) => e.kind === 'invalid-argument');
});
