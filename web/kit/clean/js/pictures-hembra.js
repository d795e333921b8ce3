/* NUVEL Hembra picture: the voice's spectrum as a grey mountain in the big glass, with numbered spots on it (a
 * circle above each spot's short line, the span it covers, the part it takes off or adds as an orange wedge of
 * bell shapes) and, where a page asks, dividers across the spectrum. The page feeds it (setSpectrum, setSpots,
 * setTip, setDividers) and hears the pointer through its callbacks; it changes no parameter itself.
 * Loaded after pictures.js: it builds on NuvelClean.pictureKit and registers NuvelClean.pictures.Hembra. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;

  var W = K.W;
  var H = 240;
  var TOP_Y = 34;        // 0 dB
  var BOTTOM_Y = 226;    // the floor of the scale
  var FLOOR_DB = -84;
  var CIRCLE_UP = 18;    // a spot's circle sits this far above its line
  var CIRCLE_R = 9;
  var LINE_HIT = 6;      // px either side of a line that grab it
  var DIVIDER_HIT = 6;
  var STALE_MS = 600;    // a spectrum this old is dropped
  var MOVING_DB = 0.5;   // a spot that moves more than this shows its line lit
  var FINE = 0.1;        // Shift: drags ten times finer
  var STEP_PX = 4;

  function clampTo(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }
  function yOfDb(db) {
    if (!isFinite(db)) db = FLOOR_DB;
    return TOP_Y + (clampTo(db, FLOOR_DB, 0) / FLOOR_DB) * (BOTTOM_Y - TOP_Y);
  }
  function dbOfY(y) {
    return ((y - TOP_Y) / (BOTTOM_Y - TOP_Y)) * FLOOR_DB;
  }
  // A spot's span: width octaves centred on hz on the logarithmic axis.
  function spanOf(spot) {
    var half = Math.pow(2, Math.max(0, Number(spot.width) || 0) / 2);
    return { lo: spot.hz / half, hi: spot.hz * half };
  }
  // The wedge's depth at hz as a share of the spot's cut: a bell over the span, 1 at its centre, 0.5 at its edges.
  function bell(spot, hz) {
    var half = Math.max(0.05, (Number(spot.width) || 0) / 2);
    var t = Math.log(hz / spot.hz) / Math.LN2 / half;
    return 1 / (1 + t * t * t * t);
  }
  // The drawn spectrum halfway toward a new one (the first one as it comes).
  function blend(drawn, next) {
    if (!drawn || drawn.length !== next.length) return next.slice();
    return drawn.map(function (v, i) { return v + 0.5 * (next[i] - v); });
  }
  // The spectrum at the picture's columns (every STEP_PX px), from a block spaced logarithmically from lo to hi.
  function columns(lo, hi, values) {
    var out = [];
    for (var x = 0; x <= W; x += STEP_PX) out.push(K.sample({ lo: lo, hi: hi, values: values }, K.hzOfX(x)));
    return out;
  }
  function isMoving(spot) {
    return Math.abs(Number(spot.cut) || 0) > MOVING_DB;
  }

  function Hembra(display, win, opts) {
    K.Picture.call(this, display, win, Object.assign({ h: H, bloom: { x: '-5%', y: '-30%', w: '110%', h: '160%',
      sd: 3 } }, opts || {}));
    var self = this;
    this.spots = [];
    this.dividers = null;
    this.tip = null;
    this.drawnDb = null;
    this.spectrumAt = -Infinity;
    this.drag = null;
    this._staleTimer = null;
    ['onChoose', 'onAdd', 'onFreqStart', 'onFreq', 'onFreqEnd', 'onLineStart', 'onLine', 'onLineEnd', 'onWheel',
      'onRemove', 'onDividerStart', 'onDivider', 'onDividerEnd'].forEach(function (k) { self[k] = null; });
    this.svg.classList.add('fc-hembra');
    this.svg.style.touchAction = 'none';
    this.el('rect', { x: 0, y: 0, width: W, height: H, fill: 'transparent', id: 'fc-hembra-back' });
    // The axis labels under the legend, as the other spectrum pictures have them: at the foot of the glass the
    // status sentence covered "100".
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (l) {
      self.el('text', { x: K.xOfHz(l[0]).toFixed(1), y: 36, 'text-anchor': 'middle',
        'font-size': 9, 'font-weight': 600, fill: '#5C5F66' }).textContent = l[1];
    });
    this.mountainEl = this.el('polygon', { id: 'fc-hembra-mountain', fill: '#3C3F46', points: '' });
    this.dividersEl = this.el('g', { id: 'fc-hembra-dividers', 'data-count': 0 });
    this.wedgeBloomEl = this.el('g', { id: 'fc-hembra-bloom', filter: 'url(#' + this.bloomId + ')', opacity: 0.7 });
    this.wedgesEl = this.el('g', { id: 'fc-hembra-wedges' });
    this.spotsEl = this.el('g', { id: 'fc-hembra-spots', 'data-count': 0 });
    this.tipEl = this.el('text', { id: 'fc-hembra-tip', 'font-size': 10, 'font-weight': 600,
      fill: '#E6E7EA', 'text-anchor': 'middle', visibility: 'hidden' });
    this.svg.setAttribute('data-spectrum', '0');
    this._listen();
  }
  Hembra.prototype = Object.create(K.Picture.prototype);
  Hembra.prototype.constructor = Hembra;

  // ---- What the page feeds ----
  Hembra.prototype.setSpectrum = function (lo, hi, values) {
    var self = this;
    if (!values || !values.length) return;
    this.drawnDb = blend(this.drawnDb, columns(lo, hi, values));
    this.spectrumAt = C.now();
    this.frames++;
    if (this._staleTimer !== null) root.clearTimeout(this._staleTimer);
    this._staleTimer = root.setTimeout(function () {
      self._staleTimer = null;
      self.kick();
    }, STALE_MS + 20);
    this.kick();
  };
  Hembra.prototype.setSpots = function (list) {
    this.spots = (list || []).slice();
    this.kick();
  };
  Hembra.prototype.setTip = function (i, text) {
    this.tip = text === null || text === undefined ? null : { i: i, text: String(text) };
    this.kick();
  };
  Hembra.prototype.setDividers = function (list) {
    this.dividers = (list || []).slice();
    this.kick();
  };

  // The spectrum in dB at hz while one is fresh, else null.
  Hembra.prototype.spectrumDb = function (hz) {
    if (!this.drawnDb || C.now() - this.spectrumAt > STALE_MS) return null;
    var x = K.xOfHz(hz) / STEP_PX;
    var k = clampTo(Math.floor(x), 0, this.drawnDb.length - 1);
    var k1 = Math.min(this.drawnDb.length - 1, k + 1);
    return this.drawnDb[k] + (this.drawnDb[k1] - this.drawnDb[k]) * (x - k);
  };

  // ---- Drawing ----
  Hembra.prototype._spotGeometry = function (spot, i) {
    var span = spanOf(spot);
    var y = yOfDb(spot.line);
    return { i: i, n: spot.n, x: K.xOfHz(spot.hz), x0: K.xOfHz(span.lo), x1: K.xOfHz(span.hi), y: y,
      cy: Math.max(CIRCLE_R + 1, y - CIRCLE_UP), moving: isMoving(spot), chosen: !!spot.chosen };
  };
  Hembra.prototype.draw = function () {
    var self = this;
    var fresh = this.drawnDb && C.now() - this.spectrumAt <= STALE_MS;
    if (!fresh) this.drawnDb = null;
    var pts = '';
    if (fresh) {
      var list = ['0,' + BOTTOM_Y];
      this.drawnDb.forEach(function (db, k) {
        list.push((k * STEP_PX).toFixed(1) + ',' + yOfDb(db).toFixed(1));
      });
      list.push(W + ',' + BOTTOM_Y);
      pts = list.join(' ');
    }
    if (this.mountainEl.getAttribute('points') !== pts) this.mountainEl.setAttribute('points', pts);
    this.svg.setAttribute('data-spectrum', fresh ? '1' : '0');

    this.dividersEl.textContent = '';
    (this.dividers || []).forEach(function (hz, i) {
      var x = K.xOfHz(hz).toFixed(1);
      var g = self.el('g', { class: 'fc-hembra-divider', 'data-index': i, 'data-hz': Math.round(hz) }, self.dividersEl);
      self.el('line', { x1: x, y1: 8, x2: x, y2: BOTTOM_Y, stroke: '#8A8E98', 'stroke-opacity': 0.45,
        'stroke-width': 1, 'stroke-dasharray': '3 4' }, g);
      self.el('rect', { class: 'fc-hembra-grip', x: (Number(x) - 4).toFixed(1), y: BOTTOM_Y - 22, width: 8, height: 16,
        rx: 3, fill: '#2A2D33', stroke: '#8A8E98', 'stroke-opacity': 0.6 }, g);
    });
    this.dividersEl.setAttribute('data-count', String((this.dividers || []).length));

    this.wedgesEl.textContent = '';
    this.wedgeBloomEl.textContent = '';
    this.spotsEl.textContent = '';
    var shown = 0;
    var order = [];
    this.spots.forEach(function (s, i) { if (s.on) order.push(i); });
    order.sort(function (a, b) { return (self.spots[a].chosen ? 1 : 0) - (self.spots[b].chosen ? 1 : 0); });
    order.forEach(function (i) {
      var spot = self.spots[i];
      var g = self._spotGeometry(spot, i);
      var cut = Number(spot.cut) || 0;
      if (self.on && g.moving) {
        // The wedge hangs from the line: below it for what is taken off, above it for what is added.
        var wedge = ['' + g.x0.toFixed(1) + ',' + g.y.toFixed(1)];
        for (var x = g.x0; x <= g.x1 + 0.01; x += 2) {
          var depth = cut * bell(spot, K.hzOfX(x)) * (BOTTOM_Y - TOP_Y) / -FLOOR_DB;
          wedge.push(x.toFixed(1) + ',' + clampTo(g.y + depth, 2, H - 2).toFixed(1));
        }
        wedge.push(g.x1.toFixed(1) + ',' + g.y.toFixed(1));
        var wp = wedge.join(' ');
        self.el('polygon', { class: 'fc-hembra-wedge', 'data-index': i, points: wp, fill: '#FF6A3D',
          'fill-opacity': 0.55 }, self.wedgesEl);
        self.el('polygon', { points: wp, fill: '#FF6A3D' }, self.wedgeBloomEl);
      }
      var sg = self.el('g', { class: 'fc-hembra-spot' + (g.chosen ? ' fc-chosen' : '') + (g.moving ? ' fc-moving' : ''),
        'data-index': i, 'data-n': g.n, 'data-moving': g.moving ? '1' : '0' }, self.spotsEl);
      self.el('line', { class: 'fc-hembra-line', x1: g.x0.toFixed(1), y1: g.y.toFixed(1), x2: g.x1.toFixed(1),
        y2: g.y.toFixed(1), stroke: g.moving && self.on ? '#FF7A4D' : '#9A9EA8', 'stroke-width': g.chosen ? 2.4 : 1.8,
        'stroke-dasharray': g.moving && self.on ? 'none' : '4 3', 'stroke-linecap': 'round' }, sg);
      self.el('line', { class: 'fc-hembra-stem', x1: g.x.toFixed(1), y1: (g.cy + CIRCLE_R).toFixed(1),
        x2: g.x.toFixed(1), y2: g.y.toFixed(1), stroke: '#5C5F66', 'stroke-width': 1 }, sg);
      self.el('circle', { class: 'fc-hembra-circle', cx: g.x.toFixed(1), cy: g.cy.toFixed(1), r: CIRCLE_R,
        fill: g.chosen ? '#FF7A4D' : '#1E2025', stroke: '#FF7A4D', 'stroke-width': 1.5 }, sg);
      self.el('text', { x: g.x.toFixed(1), y: (g.cy + 3.4).toFixed(1), 'text-anchor': 'middle', fill: '#FFFFFF',
        'font-size': 10, 'font-weight': 700, 'pointer-events': 'none' }, sg).textContent = String(g.n);
      shown++;
    });
    this.spotsEl.setAttribute('data-count', String(shown));

    var tip = this.tip;
    var spot = tip && this.spots[tip.i];
    if (tip && spot && spot.on) {
      var tg = this._spotGeometry(spot, tip.i);
      this.tipEl.setAttribute('x', clampTo(tg.x, 50, W - 50).toFixed(1));
      this.tipEl.setAttribute('y', Math.max(11, tg.cy - CIRCLE_R - 6).toFixed(1));
      this.tipEl.textContent = tip.text;
      this.tipEl.setAttribute('visibility', 'visible');
    } else {
      this.tipEl.textContent = '';
      this.tipEl.setAttribute('visibility', 'hidden');
    }
  };

  // ---- Pointer ----
  // The pointer in picture units.
  Hembra.prototype._point = function (e) {
    var r = this.svg.getBoundingClientRect();
    var sx = r.width > 0 ? W / r.width : 1;
    var sy = r.height > 0 ? H / r.height : 1;
    return { x: (e.clientX - r.left) * sx, y: (e.clientY - r.top) * sy };
  };
  // What lies under a point: {kind: 'circle' | 'line' | 'divider', i} or null. Circles first, the chosen on top.
  // The geometry of the spots that are on, the chosen one first (it lies on top).
  Hembra.prototype._onTopFirst = function () {
    var self = this;
    var on = [];
    this.spots.forEach(function (s, i) { if (s.on) on.push(self._spotGeometry(s, i)); });
    return on.sort(function (a, b) { return (b.chosen ? 1 : 0) - (a.chosen ? 1 : 0); });
  };
  Hembra.prototype.hit = function (p) {
    var found = null;
    var on = this._onTopFirst();
    on.some(function (g) {
      var dx = p.x - g.x;
      var dy = p.y - g.cy;
      if (dx * dx + dy * dy <= (CIRCLE_R + 2) * (CIRCLE_R + 2)) found = { kind: 'circle', i: g.i };
      return !!found;
    });
    if (found) return found;
    on.some(function (g) {
      if (p.x >= g.x0 - 2 && p.x <= g.x1 + 2 && Math.abs(p.y - g.y) <= LINE_HIT) found = { kind: 'line', i: g.i };
      return !!found;
    });
    if (found) return found;
    (this.dividers || []).some(function (hz, i) {
      if (Math.abs(p.x - K.xOfHz(hz)) <= DIVIDER_HIT) found = { kind: 'divider', i: i };
      return !!found;
    });
    return found;
  };
  Hembra.prototype._call = function (name) {
    var fn = this[name];
    if (typeof fn === 'function') fn.apply(null, Array.prototype.slice.call(arguments, 1));
  };
  Hembra.prototype._listen = function () {
    var self = this;
    var svg = this.svg;
    var presses = new K.DoublePress();
    svg.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      var p = self._point(e);
      var at = self.hit(p);
      var circle = at && at.kind === 'circle' ? at.i : null;
      if (presses.press(circle, e) && circle !== null) {
        e.preventDefault();
        self.drag = null;
        self._call('onRemove', at.i);
        return;
      }
      self.drag = { id: e.pointerId, at: at, last: p, x: p.x, y: p.y, startDb: dbOfY(p.y), started: false };
      if (at) {
        e.preventDefault();
        try {
          svg.setPointerCapture(e.pointerId);
        } catch (err) { /* synthetic event */ }
        if (at.kind !== 'divider') self._call('onChoose', at.i);
      }
    });
    svg.addEventListener('pointermove', function (e) {
      var d = self.drag;
      if (!d || e.pointerId !== d.id || !d.at) return;
      var p = self._point(e);
      var k = e.shiftKey ? FINE : 1;
      d.x += (p.x - d.last.x) * k;
      d.y += (p.y - d.last.y) * k;
      d.last = p;
      if (!d.started) {
        d.started = true;
        if (d.at.kind === 'circle') self._call('onFreqStart', d.at.i);
        else if (d.at.kind === 'line') self._call('onLineStart', d.at.i, !!e.altKey);
        else self._call('onDividerStart', d.at.i);
      }
      var hz = K.hzOfX(clampTo(d.x, 0, W));
      if (d.at.kind === 'circle') self._call('onFreq', d.at.i, hz);
      else if (d.at.kind === 'line') self._call('onLine', d.at.i, dbOfY(d.y) - d.startDb);
      else self._call('onDivider', d.at.i, hz);
    });
    var end = function (e) {
      var d = self.drag;
      if (!d || e.pointerId !== d.id) return;
      self.drag = null;
      if (d.at && d.started) {
        if (d.at.kind === 'circle') self._call('onFreqEnd', d.at.i);
        else if (d.at.kind === 'line') self._call('onLineEnd', d.at.i);
        else self._call('onDividerEnd', d.at.i);
      }
      if (!d.at && e.type === 'pointerup') self._add(self._point(e));
    };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
    svg.addEventListener('wheel', function (e) {
      var p = self._point(e);
      var at = self.hit(p) || self._spanAt(p);
      if (!at || at.kind === 'divider') return;
      e.preventDefault();
      self._call('onWheel', at.i, e.deltaY < 0 ? 1 : -1, !!e.shiftKey);
    }, { passive: false });
  };
  // The spot whose span holds x, the chosen one first.
  Hembra.prototype._spanAt = function (p) {
    var found = null;
    this._onTopFirst().some(function (g) {
      if (p.x >= g.x0 && p.x <= g.x1) found = { kind: 'span', i: g.i };
      return !!found;
    });
    return found;
  };
  // A click on the glass away from every spot: a new spot there, 3 dB above the mountain when the click is on it.
  Hembra.prototype._add = function (p) {
    var hz = K.hzOfX(clampTo(p.x, 0, W));
    this._call('onAdd', hz, addLine(this.spectrumDb(hz), dbOfY(p.y)));
  };
  // The line of a spot added at a click: on the mountain (the click at or below its surface) 3 dB above it,
  // else the clicked level.
  function addLine(spectrumDb, clickedDb) {
    if (spectrumDb !== null && spectrumDb !== undefined && isFinite(spectrumDb) && clickedDb <= spectrumDb) {
      return spectrumDb + 3;
    }
    return clickedDb;
  }

  // ---- The texts the pages of this picture share (their tips, dials and status) ----
  var MINUS = '\u2212';
  // 250 Hz, 2.5 kHz, 12 kHz.
  function hzText(hz) {
    if (hz < 1000) return Math.round(hz) + ' Hz';
    if (hz < 10000) return (hz / 1000).toFixed(1) + ' kHz';
    return Math.round(hz / 1000) + ' kHz';
  }
  // \u221224 dB: the rounded level, the minus sign only for a negative one.
  function lineText(db) {
    var r = Math.round(db);
    return (r < 0 ? MINUS : '') + Math.abs(r) + ' dB';
  }
  // +3 dB, \u22124.5 dB, 0 dB: the kit's decibels (halves away from zero, as the plug-ins' own texts).
  var signedDb = root.NuvelCleanMacros.formatDb;

  C.pictureKit.hembra = { H: H, yOfDb: yOfDb, dbOfY: dbOfY, spanOf: spanOf, bell: bell, blend: blend,
    addLine: addLine, isMoving: isMoving, STALE_MS: STALE_MS, FINE: FINE, hzText: hzText, lineText: lineText,
    signedDb: signedDb };
  // ---- What the pages of this picture do alike ----
  var R = root.NuvelRack;
  var LINE_LO = -60;
  var LINE_HI = 0;

  // fn at most once a task: the calls of one task run it once, in the next microtask.
  function coalesce(fn) {
    var queued = false;
    return function () {
      if (queued) return;
      queued = true;
      Promise.resolve().then(function () {
        queued = false;
        fn();
      });
    };
  }

  // The plug-in's three messages: the meter frames to the app, the spectrum to the picture, and the band block
  // (control 1, message 2) to onBands(view, floats), the block as a DataView and its whole float count.
  function listen(win, picture, onBands) {
    R.onControlMessage(0, function (msgTag, buffer) {
      if (msgTag === 0) win.feed(C.parseMeter(buffer));
    });
    R.onControlMessage(1, function (msgTag, buffer) {
      if (msgTag !== 2 || !buffer) return;
      onBands(new DataView(buffer), Math.floor(buffer.byteLength / 4));
    });
    R.onControlMessage(3, function (msgTag, buffer) {
      if (msgTag !== 4 || !picture) return;
      var block = C.readFeedBlock(buffer, 3);
      if (block) picture.setSpectrum(block.lo, block.hi, block.values);
    });
  }

  // Reads a band's cut, level and line at float `at` of a band block into live (nothing past the block's end).
  // False when the block is too short.
  function readBand(view, floats, at, live) {
    if (at + 2 >= floats) return false;
    live.cut = view.getFloat32(4 * at, true);
    live.level = view.getFloat32(4 * (at + 1), true);
    live.line = view.getFloat32(4 * (at + 2), true);
    return true;
  }

  // A line drag over several lines at once: start(list of [key, parameter]) records their lines and begins a
  // gesture on each, move(dB up) sets each to its start plus the move within -60 .. 0 dB, end() ends them.
  function LineDrag() {
    this.list = null;
  }
  LineDrag.prototype.start = function (lines) {
    this.list = lines.map(function (l) { return { key: l[0], idx: l[1], start: R.valueReal(l[1]) }; });
    this.list.forEach(function (d) { R.beginGesture(d.idx); });
  };
  LineDrag.prototype.move = function (dbUp) {
    (this.list || []).forEach(function (d) {
      var p = R.param(d.idx);
      if (p) R.setFromUI(d.idx, R.math.toNormalized(p, clampTo(d.start + dbUp, LINE_LO, LINE_HI)));
    });
  };
  LineDrag.prototype.end = function () {
    (this.list || []).forEach(function (d) { R.endGesture(d.idx); });
    this.list = null;
  };
  LineDrag.prototype.has = function (key) {
    return !!this.list && this.list.some(function (d) { return d.key === key; });
  };

  // The numbered parts a page keeps (ARDISH's zones, TOLVEN's bands), idxOf(part, field) their parameters: live,
  // each part's cut, level and line as the band block last told; real(part, field) in the parameter's units;
  // isOn(part).
  function parts(count, idxOf) {
    var live = [];
    for (var k = 0; k < count; k++) live.push({ cut: 0, level: -120, line: -24 });
    return {
      live: live,
      real: function (part, field) { return R.valueReal(idxOf(part, field)); },
      isOn: function (part) { return R.valueReal(idxOf(part, 'On')) >= 0.5; }
    };
  }
  // A value in a parameter's units as the host's normalised value (0 for a parameter the page does not know).
  function norm(idx, value) {
    var p = R.param(idx);
    return p ? R.math.toNormalized(p, value) : 0;
  }

  // The first row of a page of numbered parts (ARDISH's zones, TOLVEN's bands): the parts' name and buttons on the
  // left, the chosen part's Listen on the right. o: id (the page's prefix), part (the left block's id after it),
  // name, info and about (its link's text) of the left block; count, label, what, onChoose and onToggle of the
  // buttons; listen (the Listen's first parameter), listenLabel and listenInfo. Returns split, buttons and listen.
  function chooserRow(win, o) {
    var split = win.splitRow();
    var partBlock = win.inlineName(split.left, 'fc-split-block', o.name, o.info, o.about);
    partBlock.id = o.id + '-' + o.part;
    var buttons = new C.BandButtons({ count: o.count, id: o.id + '-buttons', label: o.label, what: o.what,
      onChoose: o.onChoose, onToggle: o.onToggle });
    split.left.appendChild(buttons.el);
    var listenBlock = win.inlineName(split.right, 'fc-split-block', 'LISTEN', { title: 'Listen', text: o.listenInfo },
      'What Listen does');
    listenBlock.id = o.id + '-listen';
    var listen = new C.Switch({ idx: o.listen, id: o.id + '-listen-switch', label: o.listenLabel });
    split.right.appendChild(listen.el);
    return { split: split, buttons: buttons, listen: listen };
  }

  // The chosen part's controls onto its parameters: pairs of [control, field], idxOf(part, field) the parameter.
  function rebind(pairs, idxOf, part) {
    pairs.forEach(function (p) { p[0].rebind(idxOf(part, p[1])); });
  }

  // The picture's line drag over a LineDrag: linesOf(part, alt) the [key, parameter] pairs that move, tipOf(part)
  // the dragged part's tip while it moves (from the start with tipAtStart); the tip goes at the end.
  function dragLines(picture, linesOf, tipOf, tipAtStart) {
    var drag = new LineDrag();
    var dragged = 0;
    picture.onLineStart = function (part, alt) {
      dragged = part;
      drag.start(linesOf(part, alt));
      if (tipAtStart) picture.setTip(part, tipOf(part));
    };
    picture.onLine = function (part, dbUp) {
      drag.move(dbUp);
      picture.setTip(dragged, tipOf(dragged));
    };
    picture.onLineEnd = function () {
      drag.end();
      picture.setTip(dragged, null);
    };
    return drag;
  }

  // The Advanced formats of these pages.
  var formats = {
    percent: function (v) { return Math.round(v) + ' %'; },
    ms: function (v) { return (v < 10 ? v.toFixed(1) : String(Math.round(v))) + ' ms'; },
    onOff: root.NuvelCleanMacros.formatOnOff,
    choice: function (v) { return String(Math.round(v)); }
  };

  C.hembraPage = { coalesce: coalesce, listen: listen, readBand: readBand, LineDrag: LineDrag, formats: formats,
    chooserRow: chooserRow, rebind: rebind, dragLines: dragLines, parts: parts, norm: norm, clampTo: clampTo };
  C.pictures = C.pictures || {};
  C.pictures.Hembra = Hembra;
})(typeof globalThis !== 'undefined' ? globalThis : this);
