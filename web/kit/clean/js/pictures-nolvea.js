/* NOLVEA's picture: the vocal's spectrum as a grey mountain and, in orange on top of it, what the plug-in adds (the
 * power sum of the two spectra, so only what rises above the mountain shows). Built on the kit's picture framework
 * (NuvelClean.pictureKit); registers as NuvelClean.pictures.Nolvea. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var Picture = K.Picture;
  var W = K.W;

  var BASE_Y = 134;
  var STEP_PX = 4;
  var FOLLOW = 0.35;    // each spectrum message moves the drawn spectra this share of the way
  var SILENT_DB = -300; // the added spectrum while the plug-in is off

  // -84 dB on the base line, 0 dB at y 30: a voice's loudest bands reach -10 dB, which a scale ending at -12 dB
  // cut flat.
  function levelY(db) {
    return BASE_Y - K.clamp01((db + 84) / 84) * 104;
  }

  function powerSum(a, b) {
    return 10 * Math.log10(Math.pow(10, a / 10) + Math.pow(10, b / 10));
  }

  function polygon(xs, ys) {
    var pts = ['0,' + BASE_Y];
    for (var i = 0; i < xs.length; i++) pts.push(xs[i] + ',' + ys[i].toFixed(1));
    pts.push(W + ',' + BASE_Y);
    return pts.join(' ');
  }

  function Nolvea(display, win) {
    Picture.call(this, display, win);
    var self = this;
    this.svg.id = 'fc-nolvea';
    this.spectrum = null;
    this.el('line', { x1: 0, y1: BASE_Y + 0.5, x2: W, y2: BASE_Y + 0.5, stroke: '#26282D', 'stroke-width': 1 });
    this.bloomEl = this.el('polygon', { fill: '#FF6A3D', opacity: 0.45, filter: 'url(#' + this.bloomId + ')',
      points: '' });
    this.addedEl = this.el('polygon', { id: 'fc-wave-out', fill: '#E85A30', opacity: 0.85, points: '' });
    this.mountainEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' });
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (l) {
      self.el('text', { x: K.xOfHz(l[0]).toFixed(1), y: 30, 'text-anchor': 'middle',
        'font-size': 9, 'font-weight': 600, fill: '#5C5F66' }).textContent = l[1];
    });
    this.svg.setAttribute('data-added', '0');
    this.svg.setAttribute('data-addedArea', '0');
  }
  Nolvea.prototype = Object.create(Picture.prototype);
  Nolvea.prototype.constructor = Nolvea;

  // Both spectra in dB at points spaced logarithmically from lo to hi; a new point count starts afresh.
  Nolvea.prototype.setSpectrum = function (lo, hi, dry, added) {
    dry = Array.from(dry || []);
    added = Array.from(added || []);
    var s = this.spectrum;
    if (!s || s.dry.length !== dry.length || s.added.length !== added.length) {
      this.spectrum = { lo: lo, hi: hi, dry: dry, added: added };
    } else {
      var follow = function (old, next) {
        for (var i = 0; i < old.length; i++) old[i] += FOLLOW * (next[i] - old[i]);
      };
      follow(s.dry, dry);
      follow(s.added, added);
      s.lo = lo;
      s.hi = hi;
    }
    this.frames++;
    this.kick();
  };
  Nolvea.prototype.push = function () {};

  Nolvea.prototype.draw = function () {
    var s = this.spectrum;
    if (!s || !s.dry.length) {
      [this.mountainEl, this.addedEl, this.bloomEl].forEach(function (e) { K.setPoints(e, ''); });
      this.svg.setAttribute('data-added', '0');
      this.svg.setAttribute('data-addedArea', '0');
      return;
    }
    var xs = [];
    var dryCols = [];
    var addedCols = [];
    for (var x = 0; x <= W; x += STEP_PX) {
      var hz = K.hzOfX(x);
      xs.push(x);
      dryCols.push(K.sample({ lo: s.lo, hi: s.hi, values: s.dry }, hz));
      addedCols.push(K.sample({ lo: s.lo, hi: s.hi, values: s.added }, hz));
    }
    var dryEnv = K.wdEnvelope(dryCols);
    var addedEnv = K.wdEnvelope(addedCols);
    var on = this.on;
    var mountain = [];
    var outline = [];
    var columns = 0;
    var area = 0;
    for (var i = 0; i < xs.length; i++) {
      var m = levelY(dryEnv[i]);
      var o = levelY(powerSum(dryEnv[i], on ? addedEnv[i] : SILENT_DB));
      mountain.push(m);
      outline.push(o);
      if (m - o > 0.5) {
        columns++;
        area += STEP_PX * (m - o);
      }
    }
    K.setPoints(this.mountainEl, polygon(xs, mountain));
    var sum = polygon(xs, outline);
    K.setPoints(this.addedEl, sum);
    K.setPoints(this.bloomEl, sum);
    this.svg.setAttribute('data-added', String(columns));
    this.svg.setAttribute('data-addedArea', String(Math.round(area)));
  };

  Nolvea.levelY = levelY;
  C.pictures = C.pictures || {};
  C.pictures.Nolvea = Nolvea;
})(typeof globalThis !== 'undefined' ? globalThis : this);
