// standard-effects: the 115 transition effects, drawn by WebAssembly.

/** How the pictures are brought to the player's size. */
export type Fit = 'none' | 'stretch' | 'contain' | 'cover';
/** How a paint samples a picture it draws larger or smaller. */
export type Filter = 'nearest' | 'bilinear' | 'area' | 'smooth';
/** The timing curve of `progress`. */
export type Ease = 'linear' | 'in' | 'out' | 'in-out';

export declare const fits: readonly Fit[];
export declare const filters: readonly Filter[];
export declare const eases: readonly Ease[];

/** RGBA rows, top to bottom, 4 bytes a pixel, packed: an `ImageData` is one. */
export interface Picture {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray | Uint8Array;
}

/** A frame as `renderFrame` and `Transition.draw` give it: `ImageData`-shaped. */
export interface Frame {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8ClampedArray;
  readonly colorSpace: 'srgb';
}

export interface EffectInfo {
  /** 1 to 115. */
  readonly number: number;
  /** "push-from-left": unique, lower case. */
  readonly name: string;
  /** "single-edge", "tenfold-zoom", ... */
  readonly family: string;
  /** "Single edge", ... */
  readonly familyTitle: string;
  /** One sentence. */
  readonly description: string;
}

export interface TransitionOptions {
  /** A number (41), a number as text ("41") or a name ("push-from-left"); with
   *  `effectText`, the name of one of its effects (or none for its only one). */
  effect?: number | string;
  /** Effect-file text: effects of one's own in the text notation. */
  effectText?: string;
  oldPicture: Picture;
  newPicture: Picture;
  /** The player's size; the old picture's by default. */
  width?: number;
  height?: number;
  /** Default 'contain'. */
  fit?: Fit;
  /** Default 'smooth'. */
  filter?: Filter;
  /** Default 'linear'. */
  ease?: Ease;
  /** '#rrggbb', '#rrggbbaa', '#rgb', a colour's name ('white', 'none' for
   *  transparent), 'blur' (the bars a fit leaves show the picture blurred),
   *  [r, g, b] or [r, g, b, a]; default opaque black. */
  background?: string | readonly number[];
}

/** Which frame: a progress from 0 (the old picture) to 1 (the new one),
 *  eased by the transition's `ease`, or frame v of frames 0 .. m, as
 *  `effects still --frame v --frames m` draws it. */
export type FramePoint = number | { progress: number } | { v: number; m: number };

export type RenderFrameOptions = TransitionOptions & ({ progress?: number } | { v: number; m: number });

/** Two pictures fitted once to the player, and any frame of an effect
 *  between them, in any order. */
export interface Transition {
  readonly width: number;
  readonly height: number;
  /** Draws a frame into `into` (e.g. an ImageData of the player's size; no
   *  allocation) and returns it. */
  draw<T extends { readonly width: number; readonly height: number; readonly data: Uint8ClampedArray | Uint8Array }>(
    where: FramePoint, into: T): T;
  /** Draws a frame into a new ImageData-shaped object. */
  draw(where: FramePoint): Frame;
  /** Frees the fitted pictures; draw then throws. A second call does
   *  nothing. Dispose of every Transition you make: one dropped without it
   *  counts against the load's transitionBudget until it is collected. */
  dispose(): void;
}

/** The kinds of failure: the C interface's status names. */
export type ErrorKind =
  | 'type-mismatch' | 'surface-not-set' | 'division-by-zero' | 'invalid-operation' | 'overflow'
  | 'surface-failure' | 'invalid-handle' | 'invalid-argument' | 'out-of-memory' | 'internal' | 'bad-effect-text';

export declare class EffectsError extends Error {
  readonly kind: ErrorKind;
  /** The C interface's status number. */
  readonly status: number;
  /** For 'bad-effect-text': where in the text. */
  readonly line?: number;
  readonly column?: number;
}

export interface StandardEffects {
  /** Every effect, in number order. */
  effects(): readonly EffectInfo[];
  /** One frame of an effect between two pictures (progress 0.5 when neither
   *  progress nor v and m is given). */
  renderFrame(options: RenderFrameOptions): Frame;
  /** The built-in demo pictures at this size, as `effects still` draws them without pictures. */
  demoPictures(width: number, height: number): { oldPicture: Frame; newPicture: Frame };
  /** new fx.Transition({ effect, oldPicture, newPicture, width, height, ... }) */
  readonly Transition: new (options: TransitionOptions) => Transition;
  readonly EffectsError: typeof EffectsError;
}

export interface LoadOptions {
  /** The module's bytes, when the page has them already. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where standard-effects-core.wasm is (default: beside index.js). */
  wasmUrl?: string | URL;
  /** The bytes of pictures live Transitions may hold together (default
   *  defaultTransitionBudget, 1 GB); a Transition past it throws an
   *  'out-of-memory' EffectsError that says to dispose() the others. */
  transitionBudget?: number;
}

/** The default transitionBudget: 1 GB. */
export declare const defaultTransitionBudget: number;

export declare function load(options?: LoadOptions): Promise<StandardEffects>;
