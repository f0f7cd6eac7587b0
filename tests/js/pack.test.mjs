// The package as npm makes and installs it: `npm pack` holds the module, its
// loader and the declarations, and a project that installs the tarball (no
// network: the package depends on nothing) imports it by name and draws.
//
//   STANDARD_EFFECTS_PACKAGE=build/release/wasm/js node --test tests/js/pack.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const packageDir = resolve(process.env.STANDARD_EFFECTS_PACKAGE || 'build/release/wasm/js');
const npm = process.env.NPM || 'npm';

test('npm pack, then npm install of the tarball: import { load } from "standard-effects" draws a frame', () => {
  const folder = mkdtempSync(join(tmpdir(), 'standard-effects-pack-'));
  try {
    const packed = JSON.parse(execFileSync(npm, ['pack', packageDir, '--json', '--pack-destination', folder],
                                           { encoding: 'utf8', cwd: folder }));
    const files = packed[0].files.map((f) => f.path).sort();
    assert.deepEqual(files, ['LICENSE', 'README.md', 'core.js', 'effects.js', 'index.d.ts', 'index.js', 'package.json',
                             'standard-effects-core.wasm']);
    assert.equal(packed[0].name, 'standard-effects');
    assert.match(readFileSync(join(packageDir, 'LICENSE'), 'utf8'), /^MIT License/);
    assert.equal(JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).license, 'MIT');
    const project = join(folder, 'project');
    execFileSync('mkdir', [project]);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'user', private: true, type: 'module' }));
    const tarball = readdirSync(folder).find((f) => f.endsWith('.tgz'));
    execFileSync(npm, ['install', join(folder, tarball), '--offline', '--no-audit', '--no-fund'],
                 { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
    writeFileSync(join(project, 'draw.js'), [
      "import { load, EffectsError } from 'standard-effects';",
      'const fx = await load();',
      'const picture = (v) => ({ width: 8, height: 6, data: Uint8ClampedArray.from({ length: 8 * 6 * 4 }, (_, i) => (i % 4 === 3 ? 255 : v)) });',
      "const frame = fx.renderFrame({ effect: 'push-from-left', progress: 1, oldPicture: picture(10), newPicture: picture(200) });",
      "let kind = '';",
      "try { fx.renderFrame({ effect: 999, oldPicture: picture(1), newPicture: picture(2) }); } catch (e) { kind = e instanceof EffectsError && e.kind; }",
      'console.log(JSON.stringify([fx.effects().length, frame.width, frame.height, frame.data[0], kind]));',
    ].join('\n'));
    const out = execFileSync(process.execPath, ['draw.js'], { cwd: project, encoding: 'utf8' });
    assert.deepEqual(JSON.parse(out), [115, 8, 6, 200, 'invalid-argument']);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
