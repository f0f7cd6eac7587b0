// The gallery page's player in Debian's Chromium (driven by playwright-core,
// which downloads no browser), the page opened from the disk: two pictures
// dropped on it, effect 41 at the half of the way gives the bytes of
// `effects still --at 0.5`, and every effect plays with nothing in the
// console.
//
//   EFFECTS_TOOL=build/release/cli/effects node --test tests/js/page.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { decodePng, encodePng, flatPng, testPicture } from './png.mjs';

const tool = resolve(process.env.EFFECTS_TOOL || 'build/release/cli/effects');
const chromiumPath = process.env.EFFECTS_CHROMIUM || '/usr/bin/chromium';

let chromium = null;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  chromium = null;
}
const missing = !chromium ? 'playwright-core is not installed (scripts/install-deps --test-tools)'
              : !existsSync(chromiumPath) ? `no Chromium at ${chromiumPath} (set EFFECTS_CHROMIUM)` : '';

const folder = mkdtempSync(join(tmpdir(), 'standard-effects-page-'));
const oldPicture = testPicture(200, 120, 3), newPicture = testPicture(150, 150, 4);
let browser = null, page = null;
const problems = [];

before(async () => {
  if (missing) return;
  writeFileSync(join(folder, 'old.png'), encodePng(oldPicture));
  writeFileSync(join(folder, 'new.png'), encodePng(newPicture));
  execFileSync(tool, ['gallery', '-o', join(folder, 'gallery'), '--size', '96x64', '--frames', '3', '--quiet'],
               { stdio: ['ignore', 'ignore', 'inherit'] });
  browser = await startBrowser();
  page = await openPage(browser);
});

/* The browser's start and the page's first load, tried again (at most twice
   more, with a shorter timeout, and said on the test's output) when
   Chromium itself hangs or dies on a loaded machine; what the page then
   shows is checked once. */
async function hostAttempts(what, run) {
  const timeouts = [120000, 60000, 60000];
  for (let attempt = 0; ; attempt++) {
    try {
      return await run(timeouts[attempt]);
    } catch (e) {
      if (attempt + 1 === timeouts.length) throw e;
      console.log(`[ retry ] ${what} failed (${String(e.message).split('\n')[0]}); trying again ` +
                  `(try ${attempt + 2} of ${timeouts.length}, ${timeouts[attempt + 1] / 1000} s)`);
    }
  }
}

function startBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  return hostAttempts('starting Chromium', (timeout) => chromium.launch({ executablePath: chromiumPath, args, timeout }));
}

/* A page of the gallery, watched for console messages, errors and requests,
   loaded until its player is ready. */
async function openPage(on, options) {
  return hostAttempts('loading the page', async (timeout) => {
    const opened = await on.newPage(options);
    opened.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`${m.type()}: ${m.text()}`); });
    opened.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    // The pictures stay on the page: it asks for nothing but its own file.
    opened.on('request', (r) => { if (!/^(file|data|blob):/.test(r.url())) problems.push(`request for ${r.url()}`); });
    try {
      await opened.goto(pathToFileURL(join(folder, 'gallery', 'index.html')).href, { timeout });
      await opened.waitForSelector('#player[data-state="ready"]', { timeout: Math.min(timeout, 30000) });
    } catch (e) {
      await opened.close().catch(() => {});
      throw e;
    }
    return opened;
  });
}

after(async () => {
  if (browser) await browser.close();
  rmSync(folder, { recursive: true, force: true });
});

async function dropPictures(files) {
  await page.evaluate(async (given) => {
    const transfer = new DataTransfer();
    for (const f of given)
      transfer.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: 'image/png' }));
    const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
    document.getElementById('player-drop').dispatchEvent(drop);
  }, files.map((name) => ({ name, base64: readFileSync(join(folder, name)).toString('base64') })));
  await page.waitForFunction(() => /Your pictures/.test(document.getElementById('player-status').textContent));
}

async function canvasPixels() {
  return page.evaluate(() => {
    const canvas = document.getElementById('player-canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode.apply(null, data.subarray(i, i + 8192));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  });
}

test('two dropped pictures, effect 41, the slider at the half: the canvas holds the bytes of `effects still --at 0.5`',
     { skip: missing || false }, async () => {
  await dropPictures(['old.png', 'new.png']);
  await page.fill('#player-search', '41');
  await page.selectOption('#player-effect', '41');
  await page.$eval('#player-slider', (s) => { s.value = '500'; s.dispatchEvent(new Event('input', { bubbles: true })); });
  assert.equal(await page.getAttribute('#player', 'data-at'), '0.5');
  const shown = await canvasPixels();
  assert.deepEqual([shown.width, shown.height], [200, 120], 'the player takes the old picture\'s size');
  const out = join(folder, 'still.png');
  execFileSync(tool, ['still', join(folder, 'old.png'), join(folder, 'new.png'), '--effect', '41', '--at', '0.5',
                      '--size', '200x120', '--quiet', '-o', out]);
  const expected = decodePng(readFileSync(out));
  const pixels = Buffer.from(shown.base64, 'base64');
  assert.equal(pixels.length, expected.data.length);
  assert.ok(pixels.equals(Buffer.from(expected.data.buffer)), 'the canvas equals the still byte for byte');
  const command = await page.textContent('#player-command');
  assert.equal(command, 'effects render old.png new.png --effect zoom-to-centre --size 200x120 --duration 1 -o zoom-to-centre.webm');
  assert.deepEqual(problems, []);
});

test('every effect plays with nothing in the console, and the arrow keys step through them', { skip: missing || false }, async () => {
  await page.fill('#player-duration', '0.05');
  for (let n = 1; n <= 115; n++) {
    await page.evaluate((number) => window.effectsPlayer.pick(number), n);
    assert.equal(await page.getAttribute('#player', 'data-effect'), String(n));
    await page.click('#player-play');
    await page.waitForFunction(() => document.getElementById('player').getAttribute('data-state') === 'ready' &&
                                     document.getElementById('player').getAttribute('data-at') === '1');
  }
  assert.deepEqual(problems, [], 'console');
  await page.evaluate(() => window.effectsPlayer.pick(41));
  await page.focus('#player-play');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.getAttribute('#player', 'data-effect'), '42');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.getAttribute('#player', 'data-effect'), '40');
  // The large view of an effect hands it to the player.
  await page.click('#effect-52');
  await page.click('#viewer-own');
  await page.waitForFunction(() => document.getElementById('player').getAttribute('data-effect') === '52');
  assert.deepEqual(problems, [], 'console');
});

test('the demo pictures, and a change of fit, filter, ease and background, are frames of `effects still`',
     { skip: missing || false }, async () => {
  await page.click('#player-demo');
  await page.fill('#player-size', '160x90');
  await page.dispatchEvent('#player-size', 'change');
  await page.selectOption('#player-fit', 'cover');
  await page.selectOption('#player-filter', 'nearest');
  await page.selectOption('#player-ease', 'in-out');
  await page.fill('#player-background', '#336699');
  await page.dispatchEvent('#player-background', 'change');
  await page.evaluate(() => { window.effectsPlayer.pick(77); window.effectsPlayer.show(0.25); });
  const shown = await canvasPixels();
  const out = join(folder, 'demo.png');
  execFileSync(tool, ['still', '--effect', '77', '--size', '160x90', '--fit', 'cover', '--filter', 'nearest',
                      '--ease', 'in-out', '--background', '#336699', '--frames', '4', '--at', '0.25', '--quiet', '-o', out]);
  assert.ok(Buffer.from(shown.base64, 'base64').equals(Buffer.from(decodePng(readFileSync(out)).data.buffer)));
  assert.match(await page.textContent('#player-command'),
               /^effects render --effect \S+ --size 160x90 --fit cover --filter nearest --ease in-out --background '#336699' --duration 0.05 -o /);
  assert.deepEqual(problems, []);
});

test('the frame saves as a PNG of the canvas and the transition as WebM', { skip: missing || false }, async () => {
  await page.evaluate(() => { window.effectsPlayer.pick(52); window.effectsPlayer.show(0.4); });
  const shown = await canvasPixels();
  const png = page.waitForEvent('download');
  await page.click('#player-png');
  const pngFile = await png;
  assert.match(pngFile.suggestedFilename(), /^push-from-left-0\.40\.png$/);
  const saved = decodePng(readFileSync(await pngFile.path()));
  assert.deepEqual([saved.width, saved.height], [shown.width, shown.height]);
  assert.ok(Buffer.from(saved.data.buffer).equals(Buffer.from(shown.base64, 'base64')), 'the PNG holds the canvas');

  await page.fill('#player-duration', '0.4');
  await page.dispatchEvent('#player-duration', 'change');
  const webm = page.waitForEvent('download', { timeout: 30000 });
  await page.click('#player-webm');
  const webmFile = await webm;
  assert.equal(webmFile.suggestedFilename(), 'push-from-left.webm');
  const bytes = readFileSync(await webmFile.path());
  assert.ok(bytes.length > 200, `${bytes.length} bytes`);
  assert.equal(bytes.subarray(0, 4).toString('hex'), '1a45dfa3', 'a Matroska (WebM) file');
  assert.deepEqual(problems, []);
});

/* Files dropped on the player as they come, whatever they hold. */
async function dropFiles(files) {
  await page.evaluate(async (given) => {
    const transfer = new DataTransfer();
    for (const f of given)
      transfer.items.add(new File([Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0))], f.name, { type: f.type }));
    document.getElementById('player-drop').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true,
                                                                                 dataTransfer: transfer }));
  }, files.map(([name, type]) => ({ name, type, base64: readFileSync(join(folder, name)).toString('base64') })));
}
const statusLine = () => page.textContent('#player-status');
const problemShown = () => page.evaluate(() => document.getElementById('player-status').hasAttribute('data-problem'));

test('a picture past the tool\'s limits and a file that is no picture are refused on the status line, the old pictures kept',
     { skip: missing || false }, async () => {
  writeFileSync(join(folder, 'giant.png'), flatPng(20000, 14000));
  writeFileSync(join(folder, 'wide.png'), flatPng(12000, 6000));  // 72 megapixels, each side within the limit
  writeFileSync(join(folder, 'broken.jpg'), 'this is not a JPEG at all\n'.repeat(40));
  await page.click('#player-demo');
  await dropPictures(['old.png', 'new.png']);
  await page.evaluate(() => window.effectsPlayer.pick(41));
  const before = await canvasPixels();
  const cases = [
    [[['giant.png', 'image/png']], /^giant\.png: 20000 x 14000 pixels is larger than a picture may be: at most 16384 pixels a side \(the tool's picture-side limit\); still playing old\.png to new\.png\.$/],
    [[['wide.png', 'image/png']], /^wide\.png: 12000 x 6000 pixels is 72\.0 megapixels, more than a picture may hold: at most 64 megapixels \(the tool's picture-pixels limit\); still playing old\.png to new\.png\.$/],
    [[['broken.jpg', 'image/jpeg']], /^broken\.jpg: not a picture this browser can read; still playing old\.png to new\.png\.$/],
    [[['new.png', 'image/png'], ['broken.jpg', 'image/jpeg']], /^broken\.jpg: .*still playing old\.png to new\.png\.$/],
  ];
  for (const [files, said] of cases) {
    await dropFiles(files);
    await page.waitForFunction(() => document.getElementById('player-status').hasAttribute('data-problem'));
    await page.waitForTimeout(300);  // nothing comes after to overwrite it
    assert.match(await statusLine(), said);
    const now = await canvasPixels();
    assert.ok(now.base64 === before.base64 && now.width === before.width, `${files[0][0]}: the frame stays`);
  }
  // The next good pictures clear it.
  await dropPictures(['new.png', 'old.png']);
  assert.equal(await problemShown(), false);
  assert.equal(await statusLine(), 'Your pictures: new.png to old.png.');
  assert.deepEqual(problems, [], 'nothing in the console');
});

test('the size box says its limit, and a size that would hold the page asks first', { skip: missing || false }, async () => {
  await page.click('#player-demo');
  const setSize = async (text) => {
    await page.fill('#player-size', text);
    const began = Date.now();
    await page.dispatchEvent('#player-size', 'change');
    return Date.now() - began;
  };
  await setSize('9000x9000');
  assert.match(await statusLine(), /^The size 9000x9000 is larger than the player draws: at most 8192 pixels a side \(8192x8192\)\./);
  assert.equal(await problemShown(), true);
  await setSize('big');
  assert.match(await statusLine(), /^Give the size as WxH in pixels, e\.g\. 1280x720 \(at most 8192x8192\)\./);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('player-canvas').width,
                                              document.getElementById('player-canvas').height]), [1280, 720]);
  // 8192 x 8192 would take seconds a frame: the page asks, and stays responsive meanwhile.
  const took = await setSize('8192x8192');
  assert.ok(took < 2000, `the change took ${took} ms`);
  assert.match(await statusLine(), /^8192x8192 is 67\.1 megapixels: each frame takes seconds to draw/);
  assert.equal(await page.textContent('#player-large'), 'Draw at 8192x8192 anyway');
  assert.equal(await page.evaluate(() => document.getElementById('player-canvas').width), 1280);
  // Asked and answered, a large size draws.
  await setSize('4000x2200');
  await page.click('#player-large');
  await page.waitForFunction(() => document.getElementById('player-canvas').width === 4000, null, { timeout: 60000 });
  assert.equal(await problemShown(), false);
  await setSize('160x90');
  assert.match(await statusLine(), /^The demo pictures\.$/);
  assert.deepEqual(problems, []);
});

test('space plays and pauses wherever the focus is, as its title says, but not in a field', { skip: missing || false },
     async () => {
  await page.evaluate(() => window.effectsPlayer.pick(41));
  await page.fill('#player-duration', '30');
  await page.dispatchEvent('#player-duration', 'change');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press(' ');
  assert.equal(await page.getAttribute('#player', 'data-state'), 'playing');
  await page.keyboard.press(' ');
  assert.equal(await page.getAttribute('#player', 'data-state'), 'ready');
  await page.focus('#search');
  await page.keyboard.press(' ');
  assert.equal(await page.getAttribute('#player', 'data-state'), 'ready', 'a space typed into the search box');
  await page.fill('#search', '');
  await page.fill('#player-duration', '0.05');
  await page.dispatchEvent('#player-duration', 'change');
  assert.deepEqual(problems, []);
});

test('on a phone (375 x 667) nothing is wider than the screen: the controls stay in their card, the family links wrap',
     { skip: missing || false }, async () => {
  const phone = await browser.newContext({ viewport: { width: 375, height: 667 }, deviceScaleFactor: 2, isMobile: true,
                                           hasTouch: true });
  try {
    const small = await openPage(phone);
    const layout = await small.evaluate(() => {
      const player = document.getElementById('player').getBoundingClientRect();
      const wide = [];
      for (const e of document.querySelectorAll('#player *, nav, nav a, header *')) {
        const r = e.getBoundingClientRect();
        if (r.width === 0) continue;
        const inside = e.closest('#player') ? player.right + 0.5 : window.innerWidth + 0.5;
        if (r.right > inside || r.left < -0.5) wide.push(`${e.tagName.toLowerCase()}#${e.id} ${Math.round(r.left)}..${Math.round(r.right)}`);
      }
      const nav = document.querySelector('nav').getBoundingClientRect();
      return { scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth, wide,
               navWidth: nav.width, navHeight: nav.height };
    });
    assert.equal(layout.innerWidth, 375);
    assert.deepEqual(layout.wide, [], 'elements past the card or the screen');
    assert.ok(layout.scrollWidth <= 375, `the page is ${layout.scrollWidth} px wide`);
    assert.ok(layout.navWidth <= 375 && layout.navHeight > 30, `the links: ${layout.navWidth} x ${layout.navHeight}`);
    await small.close();
  } finally {
    await phone.close();
  }
  assert.deepEqual(problems, []);
});
