/* The player: any effect between two pictures, drawn live on a canvas by
   the WebAssembly module (the package standard-effects), with the options
   of `effects render`. The page carries the module's bytes, so it plays
   opened from the disk; the pictures are read on the page and go nowhere.

   Runs after the module's loader (createStandardEffectsCore), the package's
   interface (makeEffects) and the module's bytes (standardEffectsWasm, in
   base64 with - and _ for + and /). State for tests and benchmarks is on
   <section id="player">: data-state (loading, ready, playing, error),
   data-effect, data-at, and after each play data-fps and data-frame-ms. */
(function () {
  var section = document.getElementById('player');
  if (!section) return;
  if (typeof createStandardEffectsCore !== 'function' || typeof standardEffectsWasm !== 'string') {
    section.hidden = true;
    return;
  }
  function $(id) { return document.getElementById(id); }

  var fx = null;
  var canvas = $('player-canvas');
  var context = canvas.getContext('2d', { willReadFrequently: true });
  var transition = null, frame = null;
  var effects = [], shownEffects = [];
  var picked = { old: null, new: null };  /* { picture, name } of one's own */
  var at = 0.5, playing = false, startedAt = 0, startAt = 0;
  var stats = null, recorder = null;

  /* The line under the player says what it shows; a problem stays there,
     marked, until the next thing the reader does. */
  function status(text, problem) {
    var line = $('player-status');
    line.textContent = text;
    if (problem) line.setAttribute('data-problem', '');
    else line.removeAttribute('data-problem');
  }
  function message(error) { return error && error.message ? error.message : String(error); }
  /* What the player goes on showing after a problem. */
  function stillShowing() {
    if (own()) return 'still playing ' + picked.old.name + ' to ' + picked.new.name + '.';
    if (picked.old || picked.new) return 'still ' + (picked.old || picked.new).name + ' and the demo pictures.';
    return 'still the demo pictures.';
  }
  function fail(where, error) { status(where + ': ' + message(error), true); }

  /* The sizes the player takes: the size box up to 8192 a side; beyond
     largeFrame pixels a frame takes seconds to draw on the page, so the
     reader is asked first. */
  var maxSide = 8192, largeFrame = 3840 * 2160, allowedLarge = '';
  var limits = typeof standardEffectsLimits === 'object' ? standardEffectsLimits
                                                          : { pictureSide: 16384, picturePixels: 64000000 };

  function wasmBytes() {
    var text = atob(standardEffectsWasm.replace(/-/g, '+').replace(/_/g, '/'));
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  /* The size box's size, or null; sizeProblem() says what is wrong with it. */
  function size() {
    var m = /^\s*([0-9]+)\s*[xX]\s*([0-9]+)\s*$/.exec($('player-size').value);
    if (!m || Number(m[1]) < 1 || Number(m[2]) < 1 || Number(m[1]) > maxSide || Number(m[2]) > maxSide) return null;
    return { width: Number(m[1]), height: Number(m[2]) };
  }
  function sizeProblem() {
    var text = $('player-size').value.trim();
    var m = /^([0-9]+)\s*[xX]\s*([0-9]+)$/.exec(text);
    if (!m) return 'Give the size as WxH in pixels, e.g. 1280x720 (at most ' + maxSide + 'x' + maxSide + ').';
    if (Number(m[1]) < 1 || Number(m[2]) < 1) return 'The size ' + text + ' is empty: give at least 1x1 pixels.';
    return 'The size ' + text + ' is larger than the player draws: at most ' + maxSide + ' pixels a side (' + maxSide +
           'x' + maxSide + ').';
  }
  function own() { return picked.old !== null && picked.new !== null; }
  function effect() { return effects[Number($('player-effect').value) - 1]; }

  /* The two pictures fitted to the player, once for each change of picture,
     effect or option; every frame after is a draw into the same ImageData. */
  function rebuild() {
    if (!fx) return;
    var s = size();
    if (!s) { status(sizeProblem() + ' The player shows ' + stillShowing().replace(/^still /, 'what it showed: '), true); return; }
    var key = s.width + 'x' + s.height;
    if (s.width * s.height > largeFrame && allowedLarge !== key) {
      /* Asked first: such a frame holds the page for seconds. The question
         stays as it is while it is asked (leaving the size box to answer it
         changes the box again). */
      var asked = $('player-large');
      if (asked && asked.getAttribute('data-size') === key) return;
      status(key + ' is ' + (s.width * s.height / 1e6).toFixed(1) + ' megapixels: each frame takes seconds to draw ' +
             'on this page, which does nothing else meanwhile. ', true);
      var go = document.createElement('button');
      go.type = 'button';
      go.id = 'player-large';
      go.setAttribute('data-size', key);
      go.textContent = 'Draw at ' + key + ' anyway';
      go.addEventListener('click', function () { allowedLarge = key; status('Drawing at ' + key + '...'); setTimeout(rebuild, 0); });
      $('player-status').appendChild(go);
      return;
    }
    try {
      var pictures = own() ? { oldPicture: picked.old.picture, newPicture: picked.new.picture }
                           : fx.demoPictures(s.width, s.height);
      var next = new fx.Transition({
        effect: effect().number, oldPicture: pictures.oldPicture, newPicture: pictures.newPicture,
        width: s.width, height: s.height, fit: $('player-fit').value, filter: $('player-filter').value,
        ease: $('player-ease').value, background: $('player-background').value
      });
      if (transition) transition.dispose();
      transition = next;
      if (canvas.width !== s.width || canvas.height !== s.height) {
        canvas.width = s.width;
        canvas.height = s.height;
      }
      if (!frame || frame.width !== s.width || frame.height !== s.height) frame = context.createImageData(s.width, s.height);
      section.setAttribute('data-effect', String(effect().number));
      $('player-description').textContent = effect().number + '  ' + effect().name + ': ' + effect().description;
      status(own() ? 'Your pictures: ' + picked.old.name + ' to ' + picked.new.name + '.'
                   : picked.old || picked.new ? 'Choose the ' + (picked.old ? 'new' : 'old') + ' picture too; until then, the demo pictures.'
                                              : 'The demo pictures.');
      show(at);
      command();
    } catch (e) {
      fail('effect ' + effect().number, message(e) + '; ' + stillShowing());
    }
  }

  function show(where) {
    at = Math.min(1, Math.max(0, where));
    if (!transition) return;
    var began = performance.now();
    try {
      transition.draw(at, frame);
    } catch (e) {
      fail('effect ' + effect().number + ' at ' + at.toFixed(3), e);
      return;
    }
    context.putImageData(frame, 0, 0);
    if (stats) { stats.frames++; stats.drawMs += performance.now() - began; }
    $('player-slider').value = String(Math.round(at * 1000));
    $('player-at').textContent = at.toFixed(2);
    section.setAttribute('data-at', String(at));
  }

  function duration() {
    var seconds = Number($('player-duration').value);
    return isFinite(seconds) && seconds > 0 ? Math.min(seconds, 600) : 1;
  }
  function tick(now) {
    if (!playing) return;
    var where = startAt + (now - startedAt) / (duration() * 1000);
    show(where);
    if (where >= 1) stop(true);
    else requestAnimationFrame(tick);
  }
  function play() {
    if (!transition) return;
    if (at >= 1) at = 0;
    playing = true;
    stats = { frames: 0, drawMs: 0, began: performance.now() };
    startAt = at;
    startedAt = performance.now();
    section.setAttribute('data-state', 'playing');
    $('player-play').textContent = 'Pause';
    requestAnimationFrame(tick);
  }
  function stop(ended) {
    playing = false;
    $('player-play').textContent = 'Play';
    section.setAttribute('data-state', 'ready');
    if (stats && stats.frames > 1) {
      var seconds = (performance.now() - stats.began) / 1000;
      section.setAttribute('data-fps', (stats.frames / seconds).toFixed(1));
      section.setAttribute('data-frame-ms', (stats.drawMs / stats.frames).toFixed(2));
    }
    stats = null;
    if (ended && recorder) { recorder.stop(); recorder = null; }
  }

  /* `word` as one word of a POSIX shell command. */
  function shellWord(word) {
    if (/^[A-Za-z0-9_@%+=:,.\/-]+$/.test(word)) return word;
    return "'" + word.replace(/'/g, "'\\''") + "'";
  }
  function command() {
    var s = size(), e = effect();
    if (!s || !e) return;
    var words = ['effects', 'render'];
    if (own()) words.push(shellWord(picked.old.name), shellWord(picked.new.name));
    words.push('--effect', e.name, '--size', s.width + 'x' + s.height);
    [['--fit', 'player-fit', 'contain'], ['--filter', 'player-filter', 'smooth'], ['--ease', 'player-ease', 'linear'],
     ['--background', 'player-background', '#000000']].forEach(function (o) {
      var value = $(o[1]).value;
      if (value !== o[2]) words.push(o[0], shellWord(value));
    });
    words.push('--duration', String(duration()), '-o', e.name + '.webm');
    $('player-command').textContent = words.join(' ');
    $('player-copied').textContent = '';
  }
  function copy() {
    var text = $('player-command').textContent;
    function done(ok) { $('player-copied').textContent = ok ? 'Copied.' : 'Select the command and copy it.'; }
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(text).then(function () { done(true); }, function () { done(false); });
    else done(false);
  }
  function save(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }
  function saveWebm() {
    if (typeof MediaRecorder !== 'function' || !canvas.captureStream) { status('This browser cannot record the canvas.'); return; }
    var chunks = [];
    var r = new MediaRecorder(canvas.captureStream(30), { mimeType: 'video/webm' });
    r.ondataavailable = function (event) { if (event.data.size > 0) chunks.push(event.data); };
    r.onstop = function () { save(new Blob(chunks, { type: 'video/webm' }), effect().name + '.webm'); };
    if (playing) stop(false);
    at = 0;
    show(0);
    recorder = r;
    r.start();
    play();
  }
  function savePng() {
    canvas.toBlob(function (blob) { if (blob) save(blob, effect().name + '-' + at.toFixed(2) + '.png'); }, 'image/png');
  }

  /* A picture's size from its file, read before its pixels are: an <img>
     knows it once the header is in, without decoding the whole picture. */
  function measure(file) {
    return new Promise(function (resolve, reject) {
      var url = URL.createObjectURL(file);
      var img = new Image();
      img.onload = function () { URL.revokeObjectURL(url); resolve({ width: img.naturalWidth, height: img.naturalHeight }); };
      img.onerror = function () { URL.revokeObjectURL(url); reject(new Error('not a picture this browser can read')); };
      img.src = url;
    });
  }
  function tooLarge(s) {
    if (s.width > limits.pictureSide || s.height > limits.pictureSide)
      return s.width + ' x ' + s.height + ' pixels is larger than a picture may be: at most ' + limits.pictureSide +
             ' pixels a side (the tool\'s picture-side limit)';
    if (s.width * s.height > limits.picturePixels)
      return s.width + ' x ' + s.height + ' pixels is ' + (s.width * s.height / 1e6).toFixed(1) +
             ' megapixels, more than a picture may hold: at most ' + (limits.picturePixels / 1e6) +
             ' megapixels (the tool\'s picture-pixels limit)';
    if (s.width < 1 || s.height < 1) return 'the picture is empty';
    return '';
  }
  /* A picture file as RGBA pixels, read on the page, once its size is within
     the tool's limits. */
  function decode(file) {
    return measure(file).then(function (s) {
      var problem = tooLarge(s);
      if (problem) throw new Error(problem);
      return createImageBitmap(file, { premultiplyAlpha: 'none' });
    }).then(function (bitmap) {
      var c = document.createElement('canvas');
      c.width = bitmap.width;
      c.height = bitmap.height;
      var g = c.getContext('2d', { willReadFrequently: true });
      g.drawImage(bitmap, 0, 0);
      if (bitmap.close) bitmap.close();
      return g.getImageData(0, 0, c.width, c.height);
    });
  }
  /* Takes the file as the old or the new picture; resolves true, or false
     after saying why not (the pictures before stay, and are named). */
  function choose(which, file) {
    return decode(file).then(function (picture) {
      picked[which] = { picture: picture, name: file.name };
      if (which === 'old') {
        /* The player takes the old picture's size, within 1920x1080. */
        var scale = Math.min(1, 1920 / picture.width, 1080 / picture.height);
        $('player-size').value = Math.max(1, Math.round(picture.width * scale)) + 'x' +
                                 Math.max(1, Math.round(picture.height * scale));
      }
      return true;
    }, function (e) {
      fail(file.name, message(e) + '; ' + stillShowing());
      return false;
    });
  }
  function dropped(files) {
    var list = Array.prototype.filter.call(files, function (f) { return f.type.indexOf('image/') === 0 || f.type === ''; });
    if (list.length === 0) {
      if (files.length > 0) fail(files[0].name, 'not a picture; ' + stillShowing());
      return Promise.resolve();
    }
    /* Both of two, or neither: a second that cannot be read leaves the first as it was. */
    var work = list.length >= 2
      ? Promise.all([decodeFor(list[0]), decodeFor(list[1])]).then(function (got) {
          if (!got[0].picture || !got[1].picture) {
            var bad = got[0].picture ? got[1] : got[0];
            fail(bad.file.name, message(bad.error) + '; ' + stillShowing());
            return false;
          }
          return choose('old', list[0]).then(function (ok) { return ok && choose('new', list[1]); });
        })
      : choose(picked.old === null || picked.new !== null ? 'old' : 'new', list[0]);
    return work.then(function (ok) { if (ok) rebuild(); });
  }
  function decodeFor(file) {
    return measure(file).then(function (s) {
      var problem = tooLarge(s);
      return problem ? { file: file, error: new Error(problem) } : { file: file, picture: true };
    }, function (e) { return { file: file, error: e }; });
  }

  /* The effect list, filtered by number or by words of the name, family
     and description. */
  function fillList() {
    var query = $('player-search').value.trim().toLowerCase();
    var words = query.split(/\s+/).filter(function (w) { return w.length > 0; });
    var keep = effects.filter(function (e) {
      if (/^[0-9]+$/.test(query)) return e.number === Number(query);
      var text = (e.number + ' ' + e.name + ' ' + e.family + ' ' + e.description).toLowerCase();
      return words.every(function (w) { return text.indexOf(w) >= 0; });
    });
    var list = $('player-effect');
    var chosen = list.value;
    list.textContent = '';
    keep.forEach(function (e) {
      var option = document.createElement('option');
      option.value = String(e.number);
      option.textContent = e.number + '  ' + e.name;
      list.appendChild(option);
    });
    shownEffects = keep;
    if (keep.some(function (e) { return String(e.number) === chosen; })) list.value = chosen;
  }
  function pick(number) {
    if (!effects[number - 1]) return;
    if (!shownEffects.some(function (e) { return e.number === number; })) {
      $('player-search').value = '';
      fillList();
    }
    $('player-effect').value = String(number);
    rebuild();
  }
  function step(by) {
    var list = shownEffects.length > 0 ? shownEffects : effects;
    var i = list.findIndex(function (e) { return e.number === effect().number; });
    pick(list[((i < 0 ? 0 : i + by) % list.length + list.length) % list.length].number);
  }

  function wire() {
    $('player-play').addEventListener('click', function () { if (playing) stop(false); else play(); });
    $('player-slider').addEventListener('input', function () {
      if (playing) stop(false);
      show(Number($('player-slider').value) / 1000);
    });
    ['player-ease', 'player-fit', 'player-filter', 'player-background', 'player-size'].forEach(function (id) {
      $(id).addEventListener('change', rebuild);
    });
    $('player-duration').addEventListener('change', command);
    $('player-effect').addEventListener('change', rebuild);
    $('player-search').addEventListener('input', fillList);
    $('player-search').addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && shownEffects.length > 0) pick(shownEffects[0].number);
    });
    $('player-old').addEventListener('change', function () {
      if (this.files[0]) choose('old', this.files[0]).then(function (ok) { if (ok) rebuild(); });
    });
    $('player-new').addEventListener('change', function () {
      if (this.files[0]) choose('new', this.files[0]).then(function (ok) { if (ok) rebuild(); });
    });
    $('player-demo').addEventListener('click', function () {
      picked.old = picked.new = null;
      $('player-old').value = $('player-new').value = '';
      $('player-size').value = '1280x720';
      rebuild();
    });
    $('player-copy').addEventListener('click', copy);
    $('player-webm').addEventListener('click', saveWebm);
    $('player-png').addEventListener('click', savePng);
    var drop = $('player-drop');
    ['dragenter', 'dragover'].forEach(function (type) {
      section.addEventListener(type, function (event) { event.preventDefault(); drop.classList.add('dropping'); });
    });
    section.addEventListener('dragleave', function () { drop.classList.remove('dropping'); });
    section.addEventListener('drop', function (event) {
      event.preventDefault();
      drop.classList.remove('dropping');
      if (event.dataTransfer) dropped(event.dataTransfer.files);
    });
    /* Left and right step through the effects, space plays and pauses
       (wherever the focus is), unless a field, a button or a link has the
       keys or the large view is open. */
    document.addEventListener('keydown', function (event) {
      if (document.body.hasAttribute('data-open') || event.altKey || event.ctrlKey || event.metaKey) return;
      var t = event.target, tag = t && t.tagName;
      if (tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA') {
        if (t.id !== 'player-effect' || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
      }
      if (event.key === 'ArrowLeft') { event.preventDefault(); step(-1); }
      else if (event.key === 'ArrowRight') { event.preventDefault(); step(1); }
      else if (event.key === ' ' && tag !== 'BUTTON' && tag !== 'A' && tag !== 'SUMMARY' && !(t && t.isContentEditable)) {
        event.preventDefault();
        $('player-play').click();
      }
    });
    document.addEventListener('effects-play', function (event) {
      var number = Number(event.detail);
      if (!effects[number - 1]) { status('Effects of your own play in the tool: effects render --effect-file.'); return; }
      pick(number);
      section.scrollIntoView();
      play();
    });
  }

  /* For tests and scripts: what a reader does, by call. */
  window.effectsPlayer = {
    drop: dropped,
    pick: pick,
    show: show,
    play: play,
    pause: function () { stop(false); },
    command: function () { return $('player-command').textContent; }
  };

  createStandardEffectsCore({ wasmBinary: wasmBytes() }).then(function (core) {
    fx = makeEffects(core);
    effects = fx.effects().slice();
    fillList();
    $('player-effect').value = '41';
    wire();
    var own = document.getElementById('viewer-own');
    if (own) own.hidden = false;
    rebuild();
    section.setAttribute('data-state', 'ready');
  }, function (e) {
    section.setAttribute('data-state', 'error');
    console.error('player: loading the WebAssembly module: ' + message(e));
    fail('loading the WebAssembly module', e);
  });
})();
