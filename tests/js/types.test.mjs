// The package's TypeScript declarations (js/index.d.ts) compile, strict, with
// what a user writes (types/usage.ts), and reject what they must reject.
//
//   STANDARD_EFFECTS_PACKAGE=build/release/wasm/js node --test tests/js/types.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = resolve(process.env.STANDARD_EFFECTS_PACKAGE || 'build/release/wasm/js');
const tsc = join(here, 'node_modules', 'typescript', 'bin', 'tsc');

test('index.d.ts checks a user\'s TypeScript, strict', { skip: existsSync(tsc) ? false : 'TypeScript is not installed (scripts/install-deps --test-tools)' }, () => {
  const folder = mkdtempSync(join(tmpdir(), 'standard-effects-types-'));
  try {
    writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext',
        lib: ['es2022', 'dom'], types: [], baseUrl: '.', paths: { 'standard-effects': [join(packageDir, 'index.d.ts')] },
      },
      files: [join(here, 'types', 'usage.ts')],
    }));
    try {
      execFileSync(process.execPath, [tsc, '-p', folder], { encoding: 'utf8' });
    } catch (e) {
      assert.fail(`tsc: ${e.stdout}${e.stderr}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// The lines of the package's README, as a TypeScript user pastes them: the
// code blocks in order, one module, with the names they take for granted.
test('the README\'s lines compile, strict', { skip: existsSync(tsc) ? false : 'TypeScript is not installed (scripts/install-deps --test-tools)' }, () => {
  const folder = mkdtempSync(join(tmpdir(), 'standard-effects-readme-'));
  try {
    const readme = readFileSync(join(packageDir, 'README.md'), 'utf8');
    const blocks = [...readme.matchAll(/```(?:js|ts)\n([\s\S]*?)```/g)].map((m) => m[1]);
    assert.ok(blocks.length >= 3, 'the README has its code blocks');
    const lines = blocks.join('\n').split('\n');
    const imports = lines.filter((l) => l.startsWith('import '));
    const code = lines.filter((l) => !l.startsWith('import '));
    writeFileSync(join(folder, 'readme.ts'), [
      ...imports,
      'declare const oldPicture: ImageData, newPicture: ImageData, context: CanvasRenderingContext2D, start: number;',
      ...code,
      'export {};',
    ].join('\n'));
    writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({
      compilerOptions: {
        strict: true, noEmit: true, target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext',
        lib: ['es2022', 'dom'], types: [], baseUrl: '.', paths: { 'standard-effects': [join(packageDir, 'index.d.ts')] },
      },
      files: ['readme.ts'],
    }));
    writeFileSync(join(folder, 'package.json'), JSON.stringify({ type: 'module' }));
    try {
      execFileSync(process.execPath, [tsc, '-p', folder], { encoding: 'utf8' });
    } catch (e) {
      assert.fail(`tsc: ${e.stdout}${e.stderr}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
