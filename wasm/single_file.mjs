// node single_file.mjs PACKAGE_DIR: the package's module, loader and
// interface in one file each way, with the .wasm inside (base64), so that
// nothing is fetched:
//   inline.js                  an ES module (a CDN, a bundler, import())
//   standard-effects.global.js a classic script defining the global
//                              StandardEffects (a page opened from the disk,
//                              where browsers load no ES modules)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const read = (name) => readFileSync(join(dir, name), 'utf8');
const withoutExports = (text) => text
  .replace(/^import .*$/gm, '')
  .replace(/^export \{[^}]*\} from .*$/gm, '')
  .replace(/^export default .*$/gm, '')
  .replace(/^export /gm, '');

const wasm = readFileSync(join(dir, 'standard-effects-core.wasm')).toString('base64');
const body = [
  withoutExports(read('core.js')),
  withoutExports(read('effects.js')),
  withoutExports(read('loader.js')),
  `const inlineModule = '${wasm}';`,
  `/* Loads the module inside this file (or the bytes in options.wasmBinary). */
async function load(options) {
  const o = options || {};
  return instantiate(o.wasmBinary || Uint8Array.from(atob(inlineModule), (c) => c.charCodeAt(0)), o);
}`,
].join('\n');
const names = 'load, draw, EffectsError, fits, filters, eases, defaultTransitionBudget';
const header = '/* standard-effects: the 115 transition effects, drawn by WebAssembly; the module is inside this file. */\n';
writeFileSync(join(dir, 'inline.js'), `${header}${body}\nexport { ${names} };\n`);
writeFileSync(join(dir, 'standard-effects.global.js'),
              `${header}(function () {\n'use strict';\n${body}\nglobalThis.StandardEffects = Object.freeze({ ${names} });\n})();\n`);
