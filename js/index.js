/* standard-effects: the 115 transition effects, drawn by WebAssembly. The
   entry point for browsers and bundlers (Node takes node.js, through the
   "node" condition of the package's exports).

     import { load, draw } from 'standard-effects';
     const fx = await load();
     const frame = fx.renderFrame({ effect: 'push-from-left', progress: 0.5,
                                    oldPicture, newPicture, width: 1280, height: 720 });
     draw(context, frame);

   The module is fetched from beside this file: webpack and Vite see the
   `new URL(..., import.meta.url)` below and emit the .wasm with the bundle;
   with esbuild, copy standard-effects-core.wasm beside the bundle or give
   load({ wasmUrl }). inline.js has the module inside it. */
import { instantiate } from './loader.js';

export { EffectsError, fits, filters, eases, defaultTransitionBudget, draw } from './loader.js';

/* Loads the module (once per call): from beside this file, from
   options.wasmUrl, or from the bytes in options.wasmBinary.
   options.transitionBudget: the bytes of pictures live Transitions may hold
   (defaultTransitionBudget, 1 GB). */
export async function load(options) {
  const o = options || {};
  if (o.wasmBinary) return instantiate(o.wasmBinary, o);
  const here = new URL('./standard-effects-core.wasm', import.meta.url);
  const url = o.wasmUrl ? new URL(String(o.wasmUrl), here) : here;
  const response = await fetch(url);
  if (!response.ok) throw new Error('cannot load ' + url + ': ' + response.status + ' ' + response.statusText);
  return instantiate(await response.arrayBuffer(), o);
}
