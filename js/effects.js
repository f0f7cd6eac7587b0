/* The package's interface over the WebAssembly module: the effect list, one
   frame of an effect between two pictures, and a Transition that keeps two
   fitted pictures and draws frames into an ImageData.

   The page that `effects gallery` writes runs this file too, as a plain
   script: each `export` stands at the start of its line, and the page
   leaves the word out. */

/* The option values, in the C interface's order: the library's own lists
   (effects_choice_name), which makeEffects checks these against. */
export const fits = Object.freeze(['none', 'stretch', 'contain', 'cover']);
export const filters = Object.freeze(['nearest', 'bilinear', 'area', 'smooth']);
export const eases = Object.freeze(['linear', 'in', 'out', 'in-out']);

/* The lists of effects_choice_name (standard_effects.h). */
const CHOICE_FIT = 0, CHOICE_FILTER = 1, CHOICE_EASE = 2, CHOICE_STATUS = 3;

/* The C interface's statuses, read from the module when it is loaded:
   number to name and name to number. */
const statusNames = new Map();
const statusNumbers = new Map();

function readStatuses(core) {
  if (statusNames.size) return;
  /* From EFFECTS_FALSE down, without a gap, to the first number with no name. */
  for (let status = 1; ; --status) {
    const p = core._fx_choice_name(CHOICE_STATUS, status);
    if (!p) break;
    const name = core.UTF8ToString(p);
    statusNames.set(status, name);
    statusNumbers.set(name, status);
  }
}

/* The library's names of a list of choices, from 0 on. */
function choicesOf(core, kind) {
  const names = [];
  for (let value = 0; ; ++value) {
    const p = core._fx_choice_name(kind, value);
    if (!p) return names;
    names.push(core.UTF8ToString(p));
  }
}

/* A failure of the library: `kind` is the C interface's name of it
   ("invalid-argument", "bad-effect-text", "division-by-zero", ...), `status`
   its number. For effect text that does not parse, `line` and `column` say
   where. */
export class EffectsError extends Error {
  constructor(kind, message, status) {
    super(message);
    this.name = 'EffectsError';
    this.kind = kind;
    this.status = status === undefined ? (statusNumbers.get(kind) || 0) : status;
    const at = kind === 'bad-effect-text' ? /:(\d+):(\d+): /.exec(message) : null;
    if (at) {
      this.line = Number(at[1]);
      this.column = Number(at[2]);
    }
  }
}

function invalid(message) { return new EffectsError('invalid-argument', message); }

function choice(value, list, what, fallback) {
  if (value === undefined || value === null) return list.indexOf(fallback);
  const at = list.indexOf(String(value));
  if (at < 0) throw invalid(what + ' ' + JSON.stringify(value) + ' is not one of ' + list.join(', '));
  return at;
}

/* [r, g, b] or [r, g, b, a] of 0 to 255 as 0xRRGGBBAA, or null. */
function colourOfArray(value) {
  if (!Array.isArray(value) || (value.length !== 3 && value.length !== 4)) return null;
  const c = value.length === 3 ? value.concat([255]) : value.slice();
  if (!c.every((x) => Number.isInteger(x) && x >= 0 && x <= 255)) return null;
  return ((c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3]) >>> 0;
}

function dimension(value, what) {
  if (!Number.isInteger(value) || value < 1) throw invalid(what + ' ' + JSON.stringify(value) + ' is not a whole number above 0');
  return value;
}

function checkPicture(p, what) {
  if (!p || typeof p !== 'object') throw invalid(what + ' is not a picture { width, height, data }');
  dimension(p.width, what + '.width');
  dimension(p.height, what + '.height');
  const data = p.data;
  if (!data || typeof data.length !== 'number' || !(ArrayBuffer.isView(data)))
    throw invalid(what + '.data is not a Uint8ClampedArray or Uint8Array of RGBA bytes');
  if (data.byteLength !== p.width * p.height * 4)
    throw invalid(what + '.data holds ' + data.byteLength + ' bytes, not width * height * 4 = ' + p.width * p.height * 4);
  return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
}

/* A number as text that reads back as the same number (1.0000001, -1e-300). */
function numberText(x) { return Object.is(x, -0) ? '-0' : String(x); }

/* Which frame: { progress } (0 to 1 of the way, eased by `ease`) or { v, m }
   (frame v of frames 0 .. m, as `effects still --frame v --frames m`). The
   values are checked here, as given, before the module's 32-bit integers
   could wrap them. */
function framePoint(where, maxFrames) {
  if (typeof where === 'number') where = { progress: where };
  if (!where || typeof where !== 'object') throw invalid('give the frame as a progress from 0 to 1 or as { v, m }');
  if (where.m !== undefined || where.v !== undefined) {
    if (!Number.isInteger(where.m) || where.m < 1 || where.m > maxFrames)
      throw invalid('m ' + (typeof where.m === 'number' ? numberText(where.m) : JSON.stringify(where.m)) +
                    ' is not a whole number from 1 to ' + maxFrames);
    if (!Number.isInteger(where.v) || where.v < 0 || where.v > where.m)
      throw invalid('v ' + (typeof where.v === 'number' ? numberText(where.v) : JSON.stringify(where.v)) +
                    ' is not a whole number from 0 to m = ' + where.m);
    return { v: where.v, m: where.m, progress: 0 };
  }
  const p = where.progress;
  if (typeof p !== 'number') throw invalid('give progress (0 to 1) or v and m');
  if (!(p >= 0 && p <= 1)) throw invalid('progress ' + numberText(p) + ' is outside 0 to 1');
  return { v: 0, m: 0, progress: p };
}

/* Live Transitions hold at most this many bytes of pictures unless load()
   is given another transitionBudget: the module's memory is 4 GB at most,
   and a Transition dropped without dispose() keeps its pictures until the
   garbage collector finalizes it, which may come too late. */
export const defaultTransitionBudget = 1024 * 1024 * 1024;

/* The bytes a Transition of a player of width x height holds: the player and
   the two pictures fitted to it. */
function transitionBytes(width, height) { return 3 * width * height * 4; }

/* The functions of the module `core` (what createStandardEffectsCore gives);
   options.transitionBudget: the bytes live Transitions may hold. */
export function makeEffects(core, options) {
  const list = JSON.parse(core.UTF8ToString(core._fx_catalogue_json())).map((e) => Object.freeze(e));
  Object.freeze(list);
  readStatuses(core);
  for (const [kind, names, what] of [[CHOICE_FIT, fits, 'fits'], [CHOICE_FILTER, filters, 'filters'], [CHOICE_EASE, eases, 'eases']]) {
    const own = choicesOf(core, kind);
    if (own.join() !== names.join()) throw new Error('the module\'s ' + what + ' are ' + own.join(', ') + ', not ' + names.join(', ') + ': the package and its module are of different builds');
  }
  const maxFrames = core._fx_max_frames(), maxSide = core._fx_max_side();
  const setBudget = options && options.transitionBudget;
  if (setBudget !== undefined && (typeof setBudget !== 'number' || !(setBudget > 0)))
    throw invalid('transitionBudget ' + JSON.stringify(setBudget) + ' is not a number of bytes above 0');
  const budget = setBudget === undefined ? defaultTransitionBudget : setBudget;
  const live = { count: 0, bytes: 0 };

  function failure() {
    const status = core._fx_last_status();
    return new EffectsError(statusNames.get(status) || 'internal', core.UTF8ToString(core._fx_last_message()), status);
  }
  function text(value) {
    if (value === undefined || value === null) return 0;
    const s = String(value);
    const bytes = core.lengthBytesUTF8(s) + 1;
    const p = core._fx_alloc(bytes);
    if (!p) throw new EffectsError('out-of-memory', 'out of memory');
    core.stringToUTF8(s, p, bytes);
    return p;
  }
  /* A background: a text as the tool takes it ('#rrggbb', '#rrggbbaa', '#rgb',
     a colour's name, 'none', 'blur'), read by the module, or [r, g, b(, a)]:
     { colour: 0xRRGGBBAA, blur: 0 or 1 }. */
  function background(value) {
    if (value === undefined || value === null) return { colour: 0x000000ff, blur: 0 };
    if (typeof value !== 'string') {
      const c = colourOfArray(value);
      if (c === null) throw invalid('background ' + JSON.stringify(value) + ' is not a colour\'s text or [r, g, b(, a)] of 0 to 255');
      return { colour: c, blur: 0 };
    }
    const textP = text(value);
    const out = core._fx_alloc(5);
    try {
      if (!out) throw new EffectsError('out-of-memory', 'out of memory');
      if (!core._fx_background_parse(textP, out)) throw failure();
      const b = core.HEAPU8.subarray(out, out + 5);
      return { colour: ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]) >>> 0, blur: b[4] };
    } finally {
      core._fx_free(textP);
      if (out) core._fx_free(out);
    }
  }
  function copyIn(bytes) {
    if (bytes.byteLength > 0xffffffff) throw new EffectsError('out-of-memory', 'a picture of ' + bytes.byteLength +
                                                             ' bytes does not fit the module\'s 4 GB of memory');
    const p = core._fx_alloc(bytes.byteLength);
    if (!p) throw new EffectsError('out-of-memory', 'out of memory');
    core.HEAPU8.set(bytes, p);
    return p;
  }

  function destroy(handle, bytes) {
    core._fx_transition_destroy(handle);
    live.count -= 1;
    live.bytes -= bytes;
  }
  const released = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry((held) => destroy(held.handle, held.bytes)) : null;

  /* Two pictures fitted once to a player of width x height, and frames of an
     effect drawn between them. */
  class Transition {
    constructor(options) {
      const o = options || {};
      const oldBytes = checkPicture(o.oldPicture, 'oldPicture');
      const newBytes = checkPicture(o.newPicture, 'newPicture');
      const width = o.width === undefined ? o.oldPicture.width : dimension(o.width, 'width');
      const height = o.height === undefined ? o.oldPicture.height : dimension(o.height, 'height');
      const fit = choice(o.fit, fits, 'fit', 'contain');
      const filter = choice(o.filter, filters, 'filter', 'smooth');
      const ease = choice(o.ease, eases, 'ease', 'linear');
      const back = background(o.background);
      const bytes = transitionBytes(width, height);
      /* A size the module refuses anyway is refused by it, in its words. */
      if (width <= maxSide && height <= maxSide && live.bytes + bytes > budget)
        throw new EffectsError('out-of-memory', 'a ' + width + ' x ' + height + ' transition would hold ' + bytes +
                               ' bytes beside the ' + live.bytes + ' that ' + live.count + ' live transitions hold, over ' +
                               'the budget of ' + budget + ' bytes: dispose() the transitions no longer used ' +
                               '(or give load() a larger transitionBudget)');
      let effect = o.effect;
      if (effect === undefined || effect === null) {
        if (o.effectText === undefined) throw invalid('give an effect: a number, a name, or effectText');
      } else if (typeof effect !== 'number' && typeof effect !== 'string') {
        throw invalid('effect ' + JSON.stringify(effect) + ' is not a number or a name');
      }
      const held = [];
      try {
        const effectP = text(effect); if (effectP) held.push(effectP);
        const textP = text(o.effectText); if (textP) held.push(textP);
        const oldP = copyIn(oldBytes); held.push(oldP);
        const newP = copyIn(newBytes); held.push(newP);
        this._handle = core._fx_transition_create(effectP, textP, oldP, o.oldPicture.width, o.oldPicture.height,
                                                  newP, o.newPicture.width, o.newPicture.height, width, height,
                                                  fit, filter, ease, back.colour, back.blur);
      } finally {
        held.forEach((p) => core._fx_free(p));
      }
      if (!this._handle) throw failure();
      live.count += 1;
      live.bytes += bytes;
      this.width = width;
      this.height = height;
      this._bytes = width * height * 4;
      this._held = bytes;
      if (released) released.register(this, { handle: this._handle, bytes: bytes }, this);
    }

    /* Draws a frame (a progress from 0 to 1, { progress } or { v, m }) into
       `into` (an ImageData of the player's size, or anything { width,
       height, data }) and returns it; without `into`, into a new
       ImageData-shaped object. */
    draw(where, into) {
      if (!this._handle) throw new EffectsError('invalid-handle', 'the transition was disposed');
      if (into !== undefined) {
        if (!into || into.width !== this.width || into.height !== this.height || !into.data ||
            into.data.byteLength !== this._bytes)
          throw invalid('the frame to draw into is not ' + this.width + ' x ' + this.height + ' RGBA pixels');
      }
      const point = framePoint(where, maxFrames);
      const p = core._fx_transition_draw(this._handle, point.v, point.m, point.progress);
      if (!p) throw failure();
      /* The frame stays where it is from one draw to the next: the view of it
         is made again only when it moves or the memory grows. */
      if (p !== this._at || core.HEAPU8.buffer !== this._buffer) {
        this._at = p;
        this._buffer = core.HEAPU8.buffer;
        this._pixels = core.HEAPU8.subarray(p, p + this._bytes);
      }
      const pixels = this._pixels;
      if (into === undefined) {
        const data = new Uint8ClampedArray(this._bytes);
        data.set(pixels);
        return { width: this.width, height: this.height, data: data, colorSpace: 'srgb' };
      }
      into.data.set(pixels);
      return into;
    }

    /* Frees the fitted pictures; the transition draws no more. A second
       call does nothing. */
    dispose() {
      if (!this._handle) return;
      if (released) released.unregister(this);
      const handle = this._handle;
      this._handle = 0;
      this._pixels = null;
      destroy(handle, this._held);
    }
  }
  if (typeof Symbol === 'function' && Symbol.dispose) Transition.prototype[Symbol.dispose] = Transition.prototype.dispose;

  return Object.freeze({
    /* Every effect: { number, name, family, familyTitle, description }, in number order. */
    effects: () => list,
    /* One frame, as an ImageData-shaped { width, height, data }. */
    renderFrame(options) {
      const o = options || {};
      const t = new Transition(o);
      try {
        return t.draw(o.v !== undefined || o.m !== undefined ? { v: o.v, m: o.m } : { progress: o.progress === undefined ? 0.5 : o.progress });
      } finally {
        t.dispose();
      }
    },
    /* The built-in demo pictures at width x height (those of `effects still`
       without pictures): { oldPicture, newPicture }. */
    demoPictures(width, height) {
      dimension(width, 'width');
      dimension(height, 'height');
      const p = core._fx_demo_pictures(width, height);
      if (!p) throw failure();
      const bytes = width * height * 4;
      const picture = (at) => ({ width: width, height: height, data: new Uint8ClampedArray(core.HEAPU8.subarray(at, at + bytes)),
                                 colorSpace: 'srgb' });
      try {
        return { oldPicture: picture(p), newPicture: picture(p + bytes) };
      } finally {
        core._fx_free(p);
      }
    },
    Transition: Transition,
    EffectsError: EffectsError
  });
}
