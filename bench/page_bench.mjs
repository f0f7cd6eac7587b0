// The gallery page's player in headless Chromium (Debian's, driven by
// playwright-core from tests/js/node_modules): a 1280x720 transition of the
// demo pictures played for `--seconds` for each of a few effects (or all),
// the frames it drew a second (the page draws once for each animation frame
// the browser gives it) and the time of one frame (draw into the ImageData
// and put it on the canvas). Target: 60 frames a second.
//
//   node bench/page_bench.mjs [--tool build/release/cli/effects] [--seconds 2] [--effects 1,13,41,52,115 | all]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';

const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const tool = resolve(option('--tool', 'build/release/cli/effects'));
const seconds = Number(option('--seconds', '2'));
const list = option('--effects', '1,13,37,41,52,60,77,96,106,115');
const effects = list === 'all' ? Array.from({ length: 115 }, (_, i) => i + 1) : list.split(',').map(Number);
const require = createRequire(join(fileURLToPath(new URL('../tests/js/', import.meta.url)), 'package.json'));
const { chromium } = require('playwright-core');

const folder = mkdtempSync(join(tmpdir(), 'standard-effects-page-bench-'));
try {
  execFileSync(tool, ['gallery', '-o', join(folder, 'g'), '--size', '64x40', '--frames', '2', '--quiet']);
  const args = ['--disable-gpu', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: process.env.EFFECTS_CHROMIUM || '/usr/bin/chromium', args });
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(pathToFileURL(join(folder, 'g', 'index.html')).href);
  await page.waitForSelector('#player[data-state="ready"]');
  await page.fill('#player-size', '1280x720');
  await page.dispatchEvent('#player-size', 'change');
  await page.fill('#player-duration', String(seconds));
  const rows = [];
  for (const effect of effects) {
    await page.evaluate((n) => window.effectsPlayer.pick(n), effect);
    await page.evaluate(() => window.effectsPlayer.show(0));
    await page.click('#player-play');
    await page.waitForFunction(() => document.getElementById('player').getAttribute('data-state') === 'ready' &&
                               document.getElementById('player').getAttribute('data-at') === '1', null,
                               { timeout: (seconds + 30) * 1000 });
    const fps = Number(await page.getAttribute('#player', 'data-fps'));
    const ms = Number(await page.getAttribute('#player', 'data-frame-ms'));
    rows.push({ effect, fps, ms });
    console.log(`effect ${String(effect).padStart(3)}: ${fps.toFixed(1).padStart(5)} frames a second, ${ms.toFixed(2)} ms a frame`);
  }
  await browser.close();
  const sorted = (key) => rows.map((r) => r[key]).sort((a, b) => a - b);
  const median = (a) => a[Math.floor(a.length / 2)];
  console.log(`1280x720 in headless Chromium ${browser.version()}: median ${median(sorted('fps')).toFixed(1)} frames a second ` +
              `(lowest ${sorted('fps')[0].toFixed(1)}; target 60), median ${median(sorted('ms')).toFixed(2)} ms a frame ` +
              `(slowest ${sorted('ms').at(-1).toFixed(2)}; 16.7 ms is 60 a second)`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
