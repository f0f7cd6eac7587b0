(function () {
  var plays = 0;
  /* An animated image starts over when its address changes: the query is
     not part of the file name, so the same file is read again. */
  function restart(img) {
    var base = img.getAttribute('src').split('?')[0];
    img.setAttribute('src', base + '?play=' + (++plays));
  }
  function figures() { return Array.prototype.slice.call(document.querySelectorAll('figure[data-key]')); }
  function shown() { return figures().filter(function (f) { return !f.hidden; }); }

  var current = null;
  function $(id) { return document.getElementById(id); }

  function open(figure) {
    current = figure;
    var img = figure.querySelector('img');
    var big = $('viewer-image');
    big.setAttribute('src', img.getAttribute('src').split('?')[0]);
    big.setAttribute('alt', img.getAttribute('alt'));
    big.style.setProperty('--aspect', img.width / img.height);
    $('viewer-still').style.setProperty('--aspect', img.width / img.height);
    restart(big);
    big.hidden = false;
    $('viewer-still').hidden = true;
    $('viewer-pause').textContent = 'Pause';
    $('viewer-title').textContent = figure.getAttribute('data-title');
    $('viewer-description').textContent = figure.getAttribute('data-description');
    $('viewer-tags').textContent = figure.getAttribute('data-tags');
    $('viewer-command').textContent = figure.getAttribute('data-command');
    $('viewer-copied').textContent = '';
    $('viewer').hidden = false;
    document.body.setAttribute('data-open', figure.getAttribute('data-key'));
    if (history.replaceState) history.replaceState(null, '', '#open=' + figure.getAttribute('data-key'));
    $('viewer-close').focus();
  }
  function close() {
    if (!current) return;
    $('viewer').hidden = true;
    document.body.removeAttribute('data-open');
    var back = current;
    current = null;
    if (history.replaceState) history.replaceState(null, '', location.pathname + location.search);
    back.focus();
  }
  function step(by) {
    var list = shown();
    var at = list.indexOf(current);
    if (at < 0 || list.length === 0) return;
    open(list[(at + by + list.length) % list.length]);
  }
  function pause() {
    var big = $('viewer-image'), still = $('viewer-still');
    if (still.hidden) {
      /* Drawing an animated image draws the frame it is showing. */
      still.width = big.naturalWidth;
      still.height = big.naturalHeight;
      still.getContext('2d').drawImage(big, 0, 0);
      still.hidden = false;
      big.hidden = true;
      $('viewer-pause').textContent = 'Play';
    } else {
      replay();
    }
  }
  function replay() {
    $('viewer-still').hidden = true;
    $('viewer-image').hidden = false;
    $('viewer-pause').textContent = 'Pause';
    restart($('viewer-image'));
  }
  function copy() {
    var text = $('viewer-command').textContent;
    function done(ok) { $('viewer-copied').textContent = ok ? 'Copied.' : 'Select the command and copy it.'; }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(function () { done(true); }, function () { done(false); });
    } else {
      var range = document.createRange();
      range.selectNodeContents($('viewer-command'));
      var selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      try { done(document.execCommand('copy')); } catch (e) { done(false); }
    }
  }

  /* The search box: a number shows that effect; words show the effects whose
     name, family or description holds every one of them. */
  function search() {
    var query = $('search').value.trim().toLowerCase();
    var words = query.split(/\s+/).filter(function (w) { return w.length > 0; });
    var count = 0;
    figures().forEach(function (f) {
      var keep = true;
      if (/^[0-9]+$/.test(query)) keep = f.getAttribute('data-number') === String(Number(query));
      else
        for (var i = 0; i < words.length; i++)
          if (f.getAttribute('data-search').indexOf(words[i]) < 0) keep = false;
      f.hidden = !keep;
      if (keep) count++;
    });
    Array.prototype.forEach.call(document.querySelectorAll('main section'), function (s) {
      s.hidden = s.querySelectorAll('figure[data-key]:not([hidden])').length === 0;
    });
    $('matches').textContent = query ? count + ' of ' + figures().length + ' effects' : '';
  }

  document.addEventListener('DOMContentLoaded', function () {
    figures().forEach(function (f) {
      f.addEventListener('click', function () { open(f); });
      f.addEventListener('keydown', function (e) { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(f); } });
    });
    $('viewer-close').addEventListener('click', close);
    $('viewer-previous').addEventListener('click', function () { step(-1); });
    $('viewer-next').addEventListener('click', function () { step(1); });
    $('viewer-pause').addEventListener('click', pause);
    $('viewer-replay').addEventListener('click', replay);
    $('viewer-copy').addEventListener('click', copy);
    /* The player at the top of the page (when the page has one) takes the
       effect over. */
    $('viewer-own').addEventListener('click', function () {
      var key = current && current.getAttribute('data-key');
      close();
      document.dispatchEvent(new CustomEvent('effects-play', { detail: key }));
    });
    $('viewer').addEventListener('click', function (e) { if (e.target === $('viewer')) close(); });
    $('search').addEventListener('input', search);
    $('search').addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && shown().length > 0) open(shown()[0]);
    });
    document.addEventListener('keydown', function (e) {
      if (!current) return;
      if (e.key === 'ArrowLeft') { e.preventDefault(); step(-1); }
      else if (e.key === 'ArrowRight') { e.preventDefault(); step(1); }
      else if (e.key === 'Escape') close();
    });
  });

  window.addEventListener('load', function () {
    var images = document.querySelectorAll('figure img');
    var decoded = 0;
    for (var i = 0; i < images.length; i++)
      if (images[i].complete && images[i].naturalWidth > 0) decoded++;
    document.body.setAttribute('data-decoded', String(decoded));
    var status = $('status');
    if (status) status.textContent = decoded + ' of ' + images.length + ' animations loaded.';

    /* Each animation starts over as it scrolls into view, so that the ones
       on screen are not all in step and none is half over when first seen. */
    if ('IntersectionObserver' in window) {
      var observer = new IntersectionObserver(function (entries) {
        entries.forEach(function (entry) {
          var img = entry.target;
          if (entry.isIntersecting && img.getAttribute('data-seen') !== 'in') restart(img);
          img.setAttribute('data-seen', entry.isIntersecting ? 'in' : 'out');
        });
      }, { threshold: 0.25 });
      Array.prototype.forEach.call(images, function (img) { observer.observe(img); });
    }

    var wanted = /^#open=(.+)$/.exec(location.hash);
    if (wanted) {
      var key = decodeURIComponent(wanted[1]).toLowerCase();
      figures().forEach(function (f) {
        if (f.getAttribute('data-key') === key || f.getAttribute('data-name') === key) f.click();
      });
    }
  });
})();
