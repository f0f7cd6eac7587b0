/* standard-effects: the 115 transition effects, drawn by WebAssembly.

     import { load } from 'standard-effects';
     const fx = await load();
     const frame = fx.renderFrame({ effect: 'push-from-left', progress: 0.5,
                                    oldPicture, newPicture, width: 1280, height: 720 });
     context.putImageData(new ImageData(frame.data, frame.width, frame.height), 0, 0);
*/
import createStandardEffectsCore from './core.js';
import { makeEffects } from './effects.js';

export { EffectsError, fits, filters, eases, defaultTransitionBudget } from './effects.js';

const moduleUrl = new URL('./standard-effects-core.wasm', import.meta.url);

async function moduleBytes(options) {
  if (options.wasmBinary) return options.wasmBinary;
  const url = options.wasmUrl ? new URL(String(options.wasmUrl), moduleUrl) : moduleUrl;
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions && process.versions.node) {
    /* Only under Node: bundlers for the browser leave this import alone. */
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ 'node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error('cannot load ' + url + ': ' + response.status + ' ' + response.statusText);
  return response.arrayBuffer();
}

/* Loads the module (once per call): from beside this file, from
   options.wasmUrl, or from the bytes in options.wasmBinary.
   options.transitionBudget: the bytes of pictures live Transitions may hold
   (defaultTransitionBudget, 1 GB). */
export async function load(options) {
  const o = options || {};
  const bytes = await moduleBytes(o);
  const core = await createStandardEffectsCore({ wasmBinary: bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes });
  return makeEffects(core, { transitionBudget: o.transitionBudget });
}
