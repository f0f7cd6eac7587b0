// The npm package as a web developer meets it: installed from its tarball
// into a project, bundled for the browser by esbuild, webpack and Vite (each
// without a warning, the .wasm found as web.md says for that bundler), and
// every bundle run in Debian's Chromium, where draw() puts the frame on a
// canvas whose pixels are the frame Node draws. The single-file builds with
// the module inside run too: inline.js bundled, standard-effects.global.js in
// a page opened from the disk.
//
//   EFFECTS_NPM_TARBALL=dist/standard-effects-1.0.0.tgz node --test tests/js/bundlers.test.mjs
//   STANDARD_EFFECTS_PACKAGE=js node --test tests/js/bundlers.test.mjs   (npm pack of that folder first)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const npm = process.env.NPM || 'npm';
const chromiumPath = process.env.EFFECTS_CHROMIUM || '/usr/bin/chromium';
const folder = mkdtempSync(join(tmpdir(), 'standard-effects-bundlers-'));
const project = join(folder, 'project');
const installed = join(project, 'node_modules', 'standard-effects');

let tools = null;
try {
  tools = { esbuild: await import('esbuild'), webpack: (await import('webpack')).default, vite: await import('vite'),
            chromium: (await import('playwright-core')).chromium };
} catch {
  tools = null;
}
const missing = !tools ? 'esbuild, webpack, Vite or playwright-core is not installed (scripts/install-deps --test-tools)'
              : !existsSync(chromiumPath) ? `no Chromium at ${chromiumPath} (set EFFECTS_CHROMIUM)` : '';

// What the page shows: the frame the bundle drew on its canvas.
const app = (entry) => `import { load, draw } from '${entry}';
const fx = await load();
const { oldPicture, newPicture } = fx.demoPictures(64, 36);
const frame = fx.renderFrame({ effect: 'push-from-left', progress: 0.3, oldPicture, newPicture });
const canvas = document.createElement('canvas');
canvas.width = frame.width;
canvas.height = frame.height;
const context = canvas.getContext('2d');
draw(context, frame);
window.result = { effects: fx.effects().length, pixels: Array.from(context.getImageData(0, 0, 64, 36).data) };
`;
const html = (script) => `<!doctype html><meta charset="utf-8"><title>bundle</title><link rel="icon" href="data:,"><script type="module" src="${script}"></script>`;

let server = null, origin = '', browser = null, expected = null;

before(async () => {
  if (missing) return;
  mkdirSync(project);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'site', private: true, type: 'module' }));
  let tarball = process.env.EFFECTS_NPM_TARBALL;
  if (!tarball) {
    const packageDir = resolve(process.env.STANDARD_EFFECTS_PACKAGE || 'js');
    execFileSync(npm, ['pack', packageDir, '--pack-destination', folder], { cwd: folder, stdio: 'ignore' });
    tarball = join(folder, readdirSync(folder).find((f) => f.endsWith('.tgz')));
  }
  execFileSync(npm, ['install', resolve(tarball), '--offline', '--no-audit', '--no-fund'],
               { cwd: project, stdio: ['ignore', 'ignore', 'inherit'] });
  writeFileSync(join(project, 'main.js'), app('standard-effects'));
  writeFileSync(join(project, 'inline.js'), app('standard-effects/inline'));

  // The frame as Node draws it, through the package's "node" entry.
  const { load } = await import(pathToFileURL(join(installed, 'node.js')).href);
  const fx = await load();
  const { oldPicture, newPicture } = fx.demoPictures(64, 36);
  expected = Array.from(fx.renderFrame({ effect: 'push-from-left', progress: 0.3, oldPicture, newPicture }).data);

  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  server = createServer((request, response) => {
    const file = join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
    if (!file.startsWith(folder) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  browser = await tools.chromium.launch({ executablePath: chromiumPath, args });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  rmSync(folder, { recursive: true, force: true });
});

// Opens the page, waits for its frame and checks it, with nothing in the console.
async function runPage(url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  try {
    await page.goto(url);
    await page.waitForFunction(() => window.result !== undefined, null, { timeout: 30000 });
    const result = await page.evaluate(() => window.result);
    assert.deepEqual(problems, []);
    assert.equal(result.effects, 115);
    assert.equal(result.pixels.length, expected.length);
    assert.ok(result.pixels.every((v, i) => v === expected[i]), 'the canvas shows the frame Node draws');
  } catch (e) {
    e.message += `\n(console: ${problems.join('; ')})`;
    throw e;
  } finally {
    await page.close();
  }
}

const skip = missing || false;

test('esbuild: no warnings; the .wasm copied beside the bundle, as web.md says', { skip }, async () => {
  for (const [name, entry] of [['esbuild', 'main.js'], ['esbuild-inline', 'inline.js']]) {
    const out = join(folder, name);
    const result = await tools.esbuild.build({
      entryPoints: [join(project, entry)], bundle: true, format: 'esm', platform: 'browser', target: 'es2022',
      outfile: join(out, 'main.js'), logLevel: 'silent', absWorkingDir: project,
    });
    assert.deepEqual(result.warnings, [], name);
    if (name === 'esbuild') copyFileSync(join(installed, 'standard-effects-core.wasm'), join(out, 'standard-effects-core.wasm'));
    writeFileSync(join(out, 'index.html'), html('main.js'));
    await runPage(`${origin}/${name}/index.html`);
  }
});

test('webpack: no warnings; the .wasm emitted by new URL(..., import.meta.url)', { skip }, async () => {
  for (const [name, entry] of [['webpack', 'main.js'], ['webpack-inline', 'inline.js']]) {
    const out = join(folder, name);
    const stats = await new Promise((done, fail) => tools.webpack({
      mode: 'production', context: project, entry: `./${entry}`, target: 'web',
      output: { path: out, filename: 'main.js', publicPath: 'auto' },
      // webpack's size hints warn about any file over 244 KiB; the module is
      // 371 KiB (web.md).
      performance: { maxAssetSize: 600000, maxEntrypointSize: 600000 },
    }, (error, s) => (error ? fail(error) : done(s))));
    const info = stats.toJson({ all: false, warnings: true, errors: true, assets: true });
    assert.deepEqual(info.errors, [], name);
    assert.deepEqual(info.warnings, [], name);
    if (name === 'webpack') assert.ok(info.assets.some((a) => a.name.endsWith('.wasm')), 'the .wasm is emitted');
    writeFileSync(join(out, 'index.html'), html('main.js'));
    await runPage(`${origin}/${name}/index.html`);
  }
});

test('Vite: no warnings; the .wasm emitted by new URL(..., import.meta.url)', { skip }, async () => {
  for (const [name, entry] of [['vite', 'main.js'], ['vite-inline', 'inline.js']]) {
    const out = join(folder, name);
    writeFileSync(join(project, `${name}.html`), html(`./${entry}`));
    const warnings = [];
    const logger = tools.vite.createLogger('warn');
    logger.warn = (message) => warnings.push(message);
    logger.warnOnce = (message) => warnings.push(message);
    await tools.vite.build({
      root: project, base: './', logLevel: 'warn', customLogger: logger, configFile: false,
      // Vite warns about any chunk over 500 kB; inline.js, with the module
      // inside, is a little more (web.md).
      build: { outDir: out, emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 1000,
               rollupOptions: { input: join(project, `${name}.html`) } },
    });
    assert.deepEqual(warnings, [], name);
    if (name === 'vite') assert.ok(readdirSync(join(out, 'assets')).some((f) => f.endsWith('.wasm')), 'the .wasm is emitted');
    await runPage(`${origin}/${name}/${name}.html`);
  }
});

test('standard-effects.global.js: a page opened from the disk, nothing fetched', { skip }, async () => {
  const out = join(folder, 'global');
  mkdirSync(out);
  copyFileSync(join(installed, 'standard-effects.global.js'), join(out, 'standard-effects.global.js'));
  writeFileSync(join(out, 'index.html'), `<!doctype html><meta charset="utf-8"><title>file</title>
<script src="standard-effects.global.js"></script>
<script>${app('x').replace(/^import .*$/m, 'const { load, draw } = StandardEffects;')
    .replace(/^const fx = await load\(\);$/m, 'load().then((fx) => {')}});</script>`);
  await runPage(pathToFileURL(join(out, 'index.html')).href);
});
