/* standard-effects under Node: the module read from beside this file (the
   "node" condition of the package's exports chooses this file). */
import { readFile } from 'node:fs/promises';

import { instantiate } from './loader.js';

export { EffectsError, fits, filters, eases, defaultTransitionBudget, draw } from './loader.js';

/* Loads the module (once per call): from beside this file, from
   options.wasmUrl (a file: URL or path, or an http(s): URL), or from the
   bytes in options.wasmBinary. options.transitionBudget: the bytes of
   pictures live Transitions may hold (defaultTransitionBudget, 1 GB). */
export async function load(options) {
  const o = options || {};
  if (o.wasmBinary) return instantiate(o.wasmBinary, o);
  const here = new URL('./standard-effects-core.wasm', import.meta.url);
  const url = o.wasmUrl ? new URL(String(o.wasmUrl), here) : here;
  if (url.protocol === 'file:') return instantiate(await readFile(url), o);
  const response = await fetch(url);
  if (!response.ok) throw new Error('cannot load ' + url + ': ' + response.status + ' ' + response.statusText);
  return instantiate(await response.arrayBuffer(), o);
}
