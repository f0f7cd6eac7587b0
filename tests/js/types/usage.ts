// What a TypeScript user writes, checked against the package's declarations
// (tests/js/types.test.mjs runs tsc over it; nothing runs it).
import { load, draw, EffectsError, type EffectInfo, type Frame, type Picture, type Transition } from 'standard-effects';

export async function demo(oldPicture: Picture, newPicture: ImageData, canvas: { width: number; height: number }) {
  const fx = await load();
  const list: readonly EffectInfo[] = fx.effects();
  const first: number = list[0].number;
  const frame: Frame = fx.renderFrame({ effect: 'push-from-left', progress: 0.5, oldPicture, newPicture,
                                        width: 1280, height: 720, fit: 'cover', filter: 'smooth', ease: 'in-out',
                                        background: '#102030' });
  const byFrame: Frame = fx.renderFrame({ effect: first, v: 3, m: 10, oldPicture, newPicture });
  const own: Frame = fx.renderFrame({ effectText: 'effect x\n', effect: 'x', oldPicture, newPicture });
  const t: Transition = new fx.Transition({ effect: 41, oldPicture, newPicture, width: canvas.width, height: canvas.height });
  const image = new ImageData(t.width, t.height);
  const same: ImageData = t.draw(0.25, image);
  const fresh: Frame = t.draw({ v: 1, m: 2 });
  t.dispose();
  const { oldPicture: demoOld } = fx.demoPictures(64, 48);
  try {
    fx.renderFrame({ effect: 999, oldPicture: demoOld, newPicture: demoOld });
  } catch (e) {
    if (e instanceof EffectsError && e.kind === 'bad-effect-text') return [e.line, e.column, e.status];
  }
  // @ts-expect-error: not a fit
  fx.renderFrame({ effect: 1, oldPicture, newPicture, fit: 'squash' });
  // @ts-expect-error: pictures are required
  new fx.Transition({ effect: 1 });
  return [frame, byFrame, own, same, fresh];
}

// A frame goes into an ImageData as it is, `using` frees a transition, and
// draw() puts a frame on a canvas.
export async function onCanvas(oldPicture: Picture, newPicture: Picture, context: CanvasRenderingContext2D) {
  const fx = await load();
  const frame = fx.renderFrame({ effect: 52, oldPicture, newPicture });
  const image: ImageData = new ImageData(frame.data, frame.width, frame.height);
  {
    using t = new fx.Transition({ effect: 41, oldPicture, newPicture });
    const drawn: ImageData = draw(context, t.draw(0.5), 10, 20);
    const again: ImageData = draw(context, drawn);
    void again;
  }
  // @ts-expect-error: draw takes a context with putImageData
  draw({}, frame);
  return image;
}
