/* What the package's entry points share: the module made from its bytes, and
   the helper that puts a frame on a canvas. index.js (browsers and
   bundlers), node.js (Node) and inline.js (the module inlined) differ only in
   where the bytes come from. */
import createStandardEffectsCore from './core.js';
import { makeEffects } from './effects.js';

export { EffectsError, fits, filters, eases, defaultTransitionBudget } from './effects.js';

/* The package's interface over the module made from `bytes` (an ArrayBuffer
   or a Uint8Array of standard-effects-core.wasm), with load()'s options. */
export async function instantiate(bytes, options) {
  const core = await createStandardEffectsCore({ wasmBinary: bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes });
  return makeEffects(core, { transitionBudget: options ? options.transitionBudget : undefined });
}

/* Puts a frame (what renderFrame or Transition.draw gives, or an ImageData)
   on a canvas's 2D context at (x, y), and returns the ImageData drawn. */
export function draw(context, frame, x, y) {
  if (!context || typeof context.putImageData !== 'function')
    throw new TypeError('draw: the context is not a canvas 2D context (it has no putImageData)');
  if (!frame || !frame.data || !Number.isInteger(frame.width) || !Number.isInteger(frame.height))
    throw new TypeError('draw: the frame is not { width, height, data }');
  let image = frame;
  if (typeof ImageData === 'function' && !(frame instanceof ImageData)) {
    const data = frame.data instanceof Uint8ClampedArray ? frame.data
      : new Uint8ClampedArray(frame.data.buffer, frame.data.byteOffset, frame.data.byteLength);
    image = new ImageData(data, frame.width, frame.height);
  }
  context.putImageData(image, x === undefined ? 0 : x, y === undefined ? 0 : y);
  return image;
}
