/* NUVEL pictures framework: the SVG surface of a plug-in's picture behind the glass, its bloom filter, paced
 * redrawing, on/off state, a scrolling column history, a detector of sung words and the frequency axis of
 * the spectrum pictures; VASKO's and WENDAL's spectrum pictures, ESKARI's bars and the Transfer picture of the drive and tape pages. The plug-ins' pictures live in NuvelClean.pictures; the framework they are built
 * on is NuvelClean.pictureKit. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};

  var W = 672;
  var H = 144;
  var MID = 72;
  var LO_HZ = 20;
  var HI_HZ = 20000;
  var SVG_NS = 'http://www.w3.org/2000/svg';

  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }

  function xOfHz(hz) {
    var f = Math.min(HI_HZ, Math.max(LO_HZ, hz));
    return W * Math.log10(f / LO_HZ) / 3;
  }
  function hzOfX(x) {
    var v = Math.min(W, Math.max(0, x));
    return LO_HZ * Math.pow(10, 3 * v / W);
  }

  function smooth(values, n) {
    var half = Math.floor(n / 2);
    var out = new Array(values.length);
    for (var i = 0; i < values.length; i++) {
      var a = Math.max(0, i - half);
      var b = Math.min(values.length - 1, i + half);
      var sum = 0;
      for (var k = a; k <= b; k++) sum += values[k];
      out[i] = sum / (b - a + 1);
    }
    return out;
  }

  function mirrored(xs, hs) {
    var pts = ['0,' + MID];
    var i;
    for (i = 0; i < xs.length; i++) pts.push(xs[i].toFixed(1) + ',' + (MID - hs[i]).toFixed(1));
    for (i = xs.length - 1; i >= 0; i--) pts.push(xs[i].toFixed(1) + ',' + (MID + hs[i]).toFixed(1));
    pts.push('0,' + MID);
    return pts.join(' ');
  }

  function svgEl(tag, attrs, parent) {
    var e = root.document.createElementNS(SVG_NS, tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (attrs[k] !== undefined && attrs[k] !== null) e.setAttribute(k, String(attrs[k]));
    });
    if (parent) parent.appendChild(e);
    return e;
  }

  // A second press on the same thing within 400 ms is a double-click. Counted from the presses rather than taken
  // from the browser's dblclick: a redraw or a pointer capture between the two clicks can cost the browser its
  // click count, and then the double-click is lost.
  var DOUBLE_PRESS_MS = 400;
  function DoublePress() {
    this.last = null;
  }
  // True when this press of `key` completes a double-click.
  DoublePress.prototype.press = function (key, e) {
    var last = this.last;
    if (last && last.key === key && e.timeStamp - last.t < DOUBLE_PRESS_MS) {
      this.last = null;
      return true;
    }
    this.last = { key: key, t: e.timeStamp };
    return false;
  };

  var pictureCount = 0;

  function Picture(display, win, opts) {
    opts = opts || {};
    var height = opts.h || H;
    var b = Object.assign({ x: '-30%', y: '-30%', w: '160%', h: '160%', sd: 5 }, opts.bloom || {});
    this.app = win;
    this.on = true;
    this.frames = 0;
    this.dirty = true;
    this.height = height;
    this._raf = null;
    this._timer = null;
    this.bloomId = 'fc-bloom-' + (++pictureCount);
    this.svg = svgEl('svg', { class: 'fc-picture', width: W, height: height, viewBox: '0 0 ' + W + ' ' + height,
      'aria-hidden': 'true' }, display);
    var defs = svgEl('defs', null, this.svg);
    var f = svgEl('filter', { id: this.bloomId, x: b.x, y: b.y, width: b.w, height: b.h }, defs);
    svgEl('feGaussianBlur', { stdDeviation: b.sd }, f);
    this.kick();
  }
  Picture.prototype.el = function (tag, attrs, parent) {
    return svgEl(tag, attrs, parent || this.svg);
  };
  Picture.prototype.bloom = function (attrs) {
    return this.el('polygon', Object.assign({ fill: '#FF6A3D', 'fill-opacity': 0.55, filter: 'url(#' + this.bloomId + ')',
      points: '' }, attrs || {}));
  };
  // What comes in as a grey line and what goes out as an orange one with its bloom; setLines draws both from their
  // points ('x,y' texts).
  Picture.prototype.lines = function () {
    var line = { fill: 'none', 'stroke-linejoin': 'round', 'stroke-linecap': 'round', points: '' };
    this.inEl = this.el('polyline', Object.assign({ id: 'fc-wave-in', stroke: '#5A5E68', 'stroke-width': 2 }, line));
    this.bloomEl = this.el('polyline', Object.assign({ id: 'fc-wave-bloom', stroke: '#FF6A3D', 'stroke-width': 7,
      opacity: 0.6, filter: 'url(#' + this.bloomId + ')' }, line));
    this.outEl = this.el('polyline', Object.assign({ id: 'fc-wave-out', stroke: '#FF7A4D', 'stroke-width': 2.4 },
      line));
  };
  Picture.prototype.setLines = function (inPts, outPts) {
    var out = outPts.join(' ');
    setPoints(this.inEl, inPts.join(' '));
    setPoints(this.outEl, out);
    setPoints(this.bloomEl, out);
  };
  Picture.prototype.setOn = function (on) {
    this.on = !!on;
    this.kick();
  };
  // The next animation frame or a 200 ms timer, whichever comes first: at most one draw a frame, and at
  // least five a second in a web view that reports itself hidden.
  Picture.prototype.kick = function () {
    var self = this;
    this.dirty = true;
    if (this._raf !== null || this._timer !== null) return;
    var fire = function () {
      if (self._raf !== null && root.cancelAnimationFrame) root.cancelAnimationFrame(self._raf);
      if (self._timer !== null) root.clearTimeout(self._timer);
      self._raf = self._timer = null;
      self.render();
    };
    this._raf = root.requestAnimationFrame ? root.requestAnimationFrame(fire) : null;
    this._timer = root.setTimeout(fire, 200);
  };
  Picture.prototype.render = function () {
    if (!this.dirty) return;
    this.dirty = false;
    this.draw();
    this.svg.setAttribute('data-frames', String(this.frames));
  };
  Picture.prototype.draw = function () {};

  function History(fields, seconds) {
    var self = this;
    this.fields = fields.slice();
    this.n = W / 3 + 1;
    this.colMs = (seconds || 3) * 1000 / (this.n - 1);
    this.data = {};
    this.fields.forEach(function (f) { self.data[f] = new Float64Array(self.n); });
    this.head = 0;
    this.ms = 0;
    this.columns = 0;
  }
  History.prototype.push = function (values, ms) {
    var self = this;
    this.fields.forEach(function (f) {
      var v = values[f];
      if (v > self.data[f][self.head]) self.data[f][self.head] = v;
    });
    this.ms += ms;
    while (this.ms >= this.colMs) {
      this.ms -= this.colMs;
      this.head = (this.head + 1) % this.n;
      this.fields.forEach(function (f) { self.data[f][self.head] = 0; });
      this.columns++;
    }
  };
  History.prototype.series = function () {
    var self = this;
    var out = { xs: [] };
    var shift = this.ms / this.colMs * 3;
    this.fields.forEach(function (f) { out[f] = []; });
    for (var i = 0; i < this.n; i++) {
      var col = (this.head + 1 + i) % this.n;
      out.xs.push(Math.min(W, 3 * i + 3 - shift));
      this.fields.forEach(function (f) { out[f].push(self.data[f][col]); });
    }
    return out;
  };

  function Words() {
    this.t = 0;
    this.list = [];
    this.cur = null;
    this.quiet = 0;
  }
  Words.prototype.push = function (inDb, ms) {
    this.t += ms;
    var t = this.t;
    if (inDb > -45) {
      if (!this.cur) {
        this.cur = { t: t, dur: 0, db: -120 };
        this.list.push(this.cur);
      }
      this.cur.dur = t - this.cur.t;
      if (inDb > this.cur.db) this.cur.db = inDb;
      this.quiet = 0;
    } else if (this.cur) {
      this.quiet += ms;
      if (this.quiet > 60) this.cur = null;
    }
    this.list = this.list.filter(function (w) { return t - (w.t + w.dur) <= 12000; });
  };
  Words.prototype.x = function (time) {
    return W - (this.t - time) * W / 3000;
  };
  Words.h = function (db) {
    return 14 + clamp01((db + 45) / 39) * 46;
  };

  // ---- VASKO: the vocal's spectrum as a grey mountain under the equaliser's response in orange ----
  var VASKO_DB = 18;  // the glass shows +-18 dB ...
  var VASKO_PX = 64;  // ... over 64 px each way from the centre line

  // A value of a block spaced logarithmically from data.lo to data.hi, interpolated linearly at hz.
  function sample(data, hz) {
    var v = data.values;
    var n = v.length;
    if (!n) return NaN;
    var i = Math.log(hz / data.lo) / Math.log(data.hi / data.lo) * (n - 1);
    if (!(i > 0)) i = 0; // also a range that is no range
    if (i >= n - 1) return v[n - 1];
    var k = Math.floor(i);
    return v[k] + (v[k + 1] - v[k]) * (i - k);
  }

  function vaskoY(db) {
    if (!isFinite(db)) db = 0;
    return MID - Math.max(-VASKO_DB, Math.min(VASKO_DB, db)) * VASKO_PX / VASKO_DB;
  }

  // A feed block as every plug-in's feeds send it (a spectrum, a curve): the count at float 0, the range at floats
  // 1 and 2, the values from float `first` on (little endian). Null when even the header is missing; never reads
  // past the payload, whatever the count says.
  function readBlock(buffer, first) {
    var floats = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    if (floats < first) return null;
    var dv = new DataView(buffer);
    var n = Math.trunc(dv.getFloat32(0, true));
    if (!(n > 0)) n = 0;
    n = Math.min(n, floats - first);
    var values = new Array(n);
    for (var i = 0; i < n; i++) values[i] = dv.getFloat32(4 * (first + i), true);
    return { lo: dv.getFloat32(4, true), hi: dv.getFloat32(8, true), values: values };
  }

  function clampTo(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  function Vasko(display, win) {
    Picture.call(this, display, win, { bloom: { x: '-5%', y: '-30%', w: '110%', h: '160%', sd: 3.5 } });
    var self = this;
    this.bands = [];
    this.tags = { body: null, air: null };
    this.advanced = false;
    this.spectrum = null;
    this.curve = null;
    this.onChoose = null;
    this._marksKey = null;
    this._tagsKey = null;
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    this.mountainEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' });
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (l) {
      self.el('text', { x: xOfHz(l[0]).toFixed(1), y: 36, 'text-anchor': 'middle',
        'font-size': 9, 'font-weight': 600, fill: '#5C5F66' }).textContent = l[1];
    });
    var line = { fill: 'none', 'stroke-linejoin': 'round', 'stroke-linecap': 'round', points: '' };
    this.bloomEl = this.el('polyline', Object.assign({ id: 'fc-wave-bloom', stroke: '#FF6A3D', opacity: 0.6,
      'stroke-width': 7, filter: 'url(#' + this.bloomId + ')' }, line));
    this.curveEl = this.el('polyline', Object.assign({ id: 'fc-wave-out', stroke: '#FF7A4D', 'stroke-width': 2.4 },
      line));
    this.marksEl = this.el('g', { id: 'fc-vasko-marks', cursor: 'pointer', 'data-count': 0 });
    this.tagsEl = this.el('g', { id: 'fc-vasko-tags', 'font-size': 8, 'font-weight': 700,
      'letter-spacing': '0.08em', fill: '#5C5F66', 'text-anchor': 'middle', 'data-tags': '' });
  }
  Vasko.prototype = Object.create(Picture.prototype);
  Vasko.prototype.constructor = Vasko;

  Vasko.prototype.setBands = function (list) {
    this.bands = (list || []).slice();
    this.kick();
  };
  Vasko.prototype.setTags = function (t) {
    t = t || {};
    this.tags = { body: t.body, air: t.air };
    this.kick();
  };
  Vasko.prototype.setAdvanced = function (open) {
    this.advanced = !!open;
    this.kick();
  };
  Vasko.prototype.setSpectrum = function (lo, hi, values) {
    this.spectrum = { lo: lo, hi: hi, values: values || [] };
    this.frames++;
    this.kick();
  };
  Vasko.prototype.setCurve = function (lo, hi, values) {
    this.curve = { lo: lo, hi: hi, values: values || [] };
    this.kick();
  };

  // The curve's height at hz (20 Hz .. 20 kHz); flat without a curve or while the plug-in is off.
  Vasko.prototype.curveY = function (hz) {
    if (!this.curve || !this.on) return MID;
    return vaskoY(sample(this.curve, clampTo(hz, LO_HZ, HI_HZ)));
  };

  // The marks of the bands that are on, the chosen one last (so it lies on top).
  Vasko.prototype.marks = function () {
    var self = this;
    var on = this.bands.filter(function (b) { return b.on; });
    var list = on.filter(function (b) { return !b.chosen; }).concat(on.filter(function (b) { return b.chosen; }));
    return list.map(function (b) {
      return { n: b.n, chosen: !!b.chosen, x: clampTo(xOfHz(b.hz), 9, 663), y: clampTo(self.curveY(b.hz), 9, 135) };
    });
  };

  Vasko.prototype.draw = function () {
    var self = this;
    var x;
    if (this.spectrum) {
      var pts = ['0,134'];
      for (x = 0; x <= W; x += 4) {
        var t = (sample(this.spectrum, hzOfX(x)) + 96) / 84;
        pts.push(x.toFixed(1) + ',' + (134 - (t > 0 ? clamp01(t) : 0) * 110).toFixed(1));
      }
      pts.push('672,134');
      setPoints(this.mountainEl, pts.join(' '));
    }
    var curve = [];
    for (x = 0; x <= W; x += 4) curve.push(x.toFixed(1) + ',' + this.curveY(hzOfX(x)).toFixed(1));
    curve = curve.join(' ');
    setPoints(this.curveEl, curve);
    setPoints(this.bloomEl, curve);

    var marks = this.advanced ? this.marks() : [];
    var mk = JSON.stringify(marks);
    if (mk !== this._marksKey) {
      this._marksKey = mk;
      this.marksEl.textContent = '';
      marks.forEach(function (m) {
        var g = self.el('g', { class: 'fc-vasko-mark' + (m.chosen ? ' fc-chosen' : ''), 'data-band': m.n,
          transform: 'translate(' + m.x.toFixed(1) + ',' + m.y.toFixed(1) + ')' }, self.marksEl);
        self.el('circle', { cx: 0, cy: 0, r: m.chosen ? 9 : 7, fill: m.chosen ? '#FF7A4D' : '#1E2025',
          stroke: '#FF7A4D', 'stroke-width': 1.5 }, g);
        self.el('text', { x: 0, y: 3.2, 'text-anchor': 'middle', fill: '#FFFFFF', 'font-weight': 700,
          'font-size': m.chosen ? 10 : 9 }, g).textContent = String(m.n);
        g.addEventListener('pointerdown', function (e) {
          e.stopPropagation();
          if (typeof self.onChoose === 'function') self.onChoose(m.n);
        });
      });
      this.marksEl.setAttribute('data-count', String(marks.length));
    }

    var tags = [];
    if (!this.advanced) {
      [['BODY', 'body'], ['AIR', 'air']].forEach(function (w) {
        var hz = self.tags[w[1]];
        if (typeof hz !== 'number' || !isFinite(hz)) return;
        var cy = self.curveY(hz);
        tags.push({ word: w[0], tag: w[1], x: clampTo(xOfHz(hz), 16, 656), y: cy <= 24 ? cy + 16 : cy - 9 });
      });
    }
    var tk = JSON.stringify(tags);
    if (tk !== this._tagsKey) {
      this._tagsKey = tk;
      this.tagsEl.textContent = '';
      tags.forEach(function (t) {
        self.el('text', { x: t.x.toFixed(1), y: t.y.toFixed(1), 'data-tag': t.tag }, self.tagsEl).textContent = t.word;
      });
      this.tagsEl.setAttribute('data-tags', tags.map(function (t) { return t.word; }).join(' '));
    }
  };
  // ---- Transfer: one test wave up close, grey as it goes in, orange as the plug-in's transfer gives it back ----
  // The wave: 225 points, x = 0, 3, ... 672; its largest magnitude is 10^(levelDb / 20).
  function transferWave(levelDb, cycles) {
    var v = [];
    var top = 0;
    for (var x = 0; x <= W; x += 3) {
      var t = (x / W) * cycles * 2 * Math.PI;
      var y = Math.sin(t) - 0.12 * Math.sin(3 * t) + 0.06 * Math.sin(7 * t + 0.3);
      v.push(y);
      top = Math.max(top, Math.abs(y));
    }
    var scale = Math.pow(10, levelDb / 20) / top;
    return v.map(function (y) { return y * scale; });
  }

  // The output for input x of a signed transfer {xMax, out} (preferred) or a level curve {lo, hi, db} (dB in,
  // dB out; 1 dB out per dB in below lo); x itself with neither.
  function transferShape(lin, curve, x) {
    var t, k, f;
    if (lin && lin.out.length) {
      var n = lin.out.length;
      if (n < 2) return lin.out[0];
      t = clampTo(((x + lin.xMax) / (2 * lin.xMax)) * (n - 1), 0, n - 1);
      k = Math.min(n - 2, Math.floor(t));
      f = t - k;
      return lin.out[k] * (1 - f) + lin.out[k + 1] * f;
    }
    if (!curve || curve.db.length < 2 || x === 0) return x;
    var m = curve.db.length;
    var d = 20 * Math.log10(Math.abs(x));
    t = ((clampTo(d, curve.lo, curve.hi) - curve.lo) / (curve.hi - curve.lo)) * (m - 1);
    k = Math.min(m - 2, Math.floor(t));
    f = t - k;
    var outDb = curve.db[k] * (1 - f) + curve.db[k + 1] * f;
    if (d < curve.lo) outDb += d - curve.lo;
    return (x < 0 ? -1 : 1) * Math.pow(10, outDb / 20);
  }

  function rmsOf(a) {
    var sum = 0;
    a.forEach(function (v) { sum += v * v; });
    return a.length ? Math.sqrt(sum / a.length) : 0;
  }
  function peakOf(a) {
    var top = 0;
    a.forEach(function (v) { top = Math.max(top, Math.abs(v)); });
    return top;
  }

  // The dirt dressing of output y drawn at k px per unit: a ripple of up to +-2.25 px on the points chopped flat
  // (above 0.86 of the peak) and a spark past the wave on long flat runs. The same every time: the jitter is a
  // hash of the point's index. Returns the dressed values and the sparks {cx, cy, r} in px.
  function dirtDress(y, k) {
    var top = peakOf(y);
    var out = y.slice();
    var sparks = [];
    var run = 0;
    var last = -99;
    for (var i = 0; i < y.length; i++) {
      var flat = top > 0 && Math.abs(y[i]) > 0.86 * top;
      if (!flat) {
        run = 0;
        continue;
      }
      run++;
      var r = Math.sin(12.9898 * i) * 43758.5453;
      var jit = r - Math.floor(r) - 0.5;
      out[i] = y[i] + jit * 4.5 / k;
      if (run > 3 && i - last > 8 && jit > 0.15) {
        last = i;
        var sign = out[i] < 0 ? -1 : 1;
        var yPx = MID - (out[i] + sign * 5 / k) * k;
        sparks.push({ cx: 3 * i + 4 * jit, cy: yPx - sign * (1 + 3 * jit), r: 1.1 + jit });
      }
    }
    return { y: out, sparks: sparks };
  }

  // How much the tops are squashed: 0 for a transfer that keeps the wave's shape at matched loudness.
  function flatness(v, y) {
    return Math.round(100 * (1 - (peakOf(y) / peakOf(v)) * (rmsOf(v) / Math.max(1e-9, rmsOf(y))))) / 100;
  }

  function wavePoints(values, scale) {
    return values.map(function (v, i) {
      return (3 * i).toFixed(1) + ',' + clampTo(MID - v * scale, 2, 142).toFixed(1);
    }).join(' ');
  }

  // Options: levelDb (-4), cycles (2.4), obrale (the dirt dressing), outPeakPx (0: the output at the input's
  // loudness, else drawn to that peak).
  function Transfer(display, win, opts) {
    Picture.call(this, display, win, { bloom: { sd: 4 } });
    opts = opts || {};
    this.levelDb = opts.levelDb !== undefined ? opts.levelDb : -4;
    this.cycles = opts.cycles !== undefined ? opts.cycles : 2.4;
    this.obrale = !!opts.obrale;
    this.outPeakPx = opts.outPeakPx || 0;
    this.wave = transferWave(this.levelDb, this.cycles);
    this.px = 38 / Math.pow(10, this.levelDb / 20);
    this.curve = null;
    this.lin = null;
    var line = { fill: 'none', 'stroke-linejoin': 'round', 'stroke-linecap': 'round', points: '' };
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    this.inEl = this.el('polyline', Object.assign({ id: 'fc-wave-in', stroke: '#5A5E68', 'stroke-width': 2 }, line));
    this.bloomEl = this.el('polyline', Object.assign({ id: 'fc-wave-bloom', stroke: '#FF6A3D', opacity: 0.6,
      'stroke-width': 7, filter: 'url(#' + this.bloomId + ')' }, line));
    this.outEl = this.el('polyline', Object.assign({ id: 'fc-wave-out', stroke: '#FF7A4D', 'stroke-width': 2.4 },
      line));
    this.sparksEl = this.obrale ? this.el('g', { id: 'fc-obrale-sparks' }) : null;
    this.draw();
  }
  Transfer.prototype = Object.create(Picture.prototype);
  Transfer.prototype.constructor = Transfer;

  Transfer.prototype.setCurve = function (lo, hi, db) {
    this.curve = { lo: lo, hi: hi, db: (db || []).slice() };
    this.frames++;
    this.kick();
  };
  Transfer.prototype.setLinear = function (xMax, out) {
    this.lin = { xMax: xMax, out: (out || []).slice() };
    this.frames++;
    this.kick();
  };
  Transfer.prototype.shape = function (x) {
    return transferShape(this.lin, this.curve, x);
  };

  Transfer.prototype.draw = function () {
    var self = this;
    var v = this.wave;
    setPoints(this.inEl, wavePoints(v, this.px));
    var sparks = [];
    var out = '';
    if (this.on) {
      var y = v.map(function (x) { return self.shape(x); });
      var k = this.outPeakPx ? this.outPeakPx / Math.max(1e-9, peakOf(y))
        : this.px * rmsOf(v) / Math.max(1e-9, rmsOf(y));
      this.svg.setAttribute('data-flat', String(flatness(v, y)));
      if (this.obrale) {
        var dressed = dirtDress(y, k);
        y = dressed.y;
        sparks = dressed.sparks;
      }
      out = wavePoints(y, k);
    }
    setPoints(this.outEl, out);
    setPoints(this.bloomEl, out);
    if (this.sparksEl) {
      this.sparksEl.textContent = '';
      sparks.forEach(function (s) {
        self.el('circle', { cx: s.cx.toFixed(1), cy: s.cy.toFixed(1), r: s.r.toFixed(1), fill: '#FFC3A6',
          filter: 'url(#' + self.bloomId + ')' }, self.sparksEl);
      });
      this.svg.setAttribute('data-sparks', String(sparks.length));
    }
  };

  // ---- IRVOLT: each sung word a grey block, the room ringing on behind it as an orange tail ----
  var FLOOR = 118;
  var irvoltCount = 0;

  // get: {decay (s), distance (0..1), bright (0..1)}, read at every draw.
  function Irvolt(display, win, get) {
    Picture.call(this, display, win, { bloom: { sd: 3 } });
    this.get = get || {};
    this.words = new Words();
    this.gradientId = 'nc-irvolt-tail-' + (++irvoltCount);
    var defs = this.el('defs');
    var g = this.el('linearGradient', { id: this.gradientId, x1: 0, y1: 0, x2: 1, y2: 0 }, defs);
    this.stops = [
      this.el('stop', { offset: 0, 'stop-color': '#FF6A3D', 'stop-opacity': 0.8 }, g),
      this.el('stop', { offset: 1, 'stop-color': '#FF6A3D', 'stop-opacity': 0 }, g)
    ];
    this.el('line', { x1: 0, y1: FLOOR + 0.5, x2: W, y2: FLOOR + 0.5, stroke: '#26282D', 'stroke-width': 1 });
    this.tailsEl = this.el('g', { id: 'nc-irvolt-tails' });
    this.wordsEl = this.el('g', { id: 'nc-irvolt-words' });
    this.svg.setAttribute('data-words', '0');
    this.svg.setAttribute('data-tail', '0');
  }
  Irvolt.prototype = Object.create(Picture.prototype);
  Irvolt.prototype.constructor = Irvolt;

  function readGetter(fn, fallback) {
    var v = typeof fn === 'function' ? Number(fn()) : NaN;
    return isFinite(v) ? v : fallback;
  }

  Irvolt.prototype.push = function (inDb, ms, scrolling) {
    if (!scrolling) return;
    this.words.push(inDb, ms);
    this.frames++;
    this.kick();
  };

  Irvolt.prototype.draw = function () {
    var self = this;
    var tail = clampTo(readGetter(this.get.decay, 1.8) * 75, 20, 400);
    var distance = clamp01(readGetter(this.get.distance, 0));
    var bright = clamp01(readGetter(this.get.bright, 0.5));
    var colour = bright < 0.5 ? '#E8835F' : '#FF6A3D';
    this.stops[0].setAttribute('stop-opacity', (0.6 + 0.4 * distance).toFixed(3));
    this.stops.forEach(function (stop) { stop.setAttribute('stop-color', colour); });
    this.tailsEl.setAttribute('opacity', (0.7 + 0.3 * bright).toFixed(3));
    this.tailsEl.textContent = '';
    this.wordsEl.textContent = '';
    var drawn = 0;
    this.words.list.forEach(function (w) {
      var x0 = self.words.x(w.t);
      var x1 = self.words.x(w.t + w.dur);
      if (x1 < -tail) return;
      var h = Words.h(w.db);
      if (self.on) {
        var th = 0.55 * h;
        self.el('rect', { x: (x1 - 2).toFixed(1), y: (FLOOR - th).toFixed(1), width: tail.toFixed(1),
          height: th.toFixed(1), rx: (th / 2).toFixed(1), fill: 'url(#' + self.gradientId + ')',
          filter: 'url(#' + self.bloomId + ')' }, self.tailsEl);
      }
      self.el('rect', { x: x0.toFixed(1), y: (FLOOR - h).toFixed(1), width: Math.max(6, x1 - x0).toFixed(1),
        height: h.toFixed(1), rx: 5, fill: '#3C3F46' }, self.wordsEl);
      drawn++;
    });
    this.svg.setAttribute('data-words', String(drawn));
    this.svg.setAttribute('data-tail', String(Math.round(tail)));
  };

  function setPoints(e, pts) {
    if (e.getAttribute('points') !== pts) e.setAttribute('points', pts);
  }
  // ---- KETHRA: the vocal's last seconds as two mirrored waves between the dashed ceiling lines, with a bright
  // mark on both lines wherever a peak was shaved ----
  var KETHRA_CEIL = 33;     // the ceiling's half-height
  var KETHRA_MAX_H = 64;    // a wave over the ceiling still fits the glass
  // Meter values arrive as 32-bit floats: a reduction of 0.2 dB comes as 0.2000000030, which must not count.
  var KETHRA_SHAVED_DB = Math.fround(0.2);

  function Kethra(display, win, opts) {
    Picture.call(this, display, win, { bloom: { sd: 4 } });
    opts = opts || {};
    this.ceilingFn = typeof opts.ceiling === 'function' ? opts.ceiling : null;
    this.history = new History(['in', 'out', 'shaved'], 3);
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    var self = this;
    [MID - KETHRA_CEIL, MID + KETHRA_CEIL].forEach(function (y) {
      self.el('line', { class: 'fc-kethra-ceiling', x1: 0, y1: y, x2: W, y2: y, stroke: '#FF7A4D', 'stroke-width': 1,
        opacity: 0.4, 'stroke-dasharray': '3 5' });
    });
    this.bloomEl = this.bloom({ id: 'fc-wave-bloom' });
    this.outEl = this.el('polygon', { id: 'fc-wave-out', fill: '#E85A30', points: '' });
    this.inEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', opacity: 0.92, points: '' });
    this.shavedEl = this.el('path', { id: 'fc-kethra-shaved', stroke: '#FFC3A6', 'stroke-width': 2.2,
      'stroke-linecap': 'round', fill: 'none', d: '' });
  }
  Kethra.prototype = Object.create(Picture.prototype);
  Kethra.prototype.constructor = Kethra;

  // The ceiling in dBFS (Ceiling plus Ceiling Lift as the page reads them).
  Kethra.prototype.ceiling = function () {
    var c = this.ceilingFn ? Number(this.ceilingFn()) : -0.3;
    return isFinite(c) ? c : -0.3;
  };
  // A level's half-height: a level at the ceiling lies on the dashed lines, for both waves alike.
  Kethra.prototype.h = function (db) {
    var wh = C.waveHeight;
    return Math.min(KETHRA_MAX_H, KETHRA_CEIL * wh(db) / Math.max(1e-6, wh(this.ceiling())));
  };
  Kethra.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on, frame) {
    if (!scrolling) return;
    var shaved = on && frame && frame.gr > KETHRA_SHAVED_DB ? 1 : 0;
    var hin = this.h(inPeakDb);
    this.history.push({ 'in': hin, out: on ? Math.min(KETHRA_CEIL, this.h(outPeakDb)) : hin, shaved: shaved }, ms);
    this.frames++;
    this.kick();
  };
  Kethra.prototype.draw = function () {
    var d = this.history.series();
    var outPts = mirrored(d.xs, d.out);
    setPoints(this.outEl, outPts);
    setPoints(this.bloomEl, outPts);
    setPoints(this.inEl, mirrored(d.xs, d['in']));
    var path = [];
    var top = MID - KETHRA_CEIL;
    var bottom = MID + KETHRA_CEIL;
    for (var k = 1; k < d.xs.length; k++) {
      if (!d.shaved[k]) continue;
      var x0 = d.xs[k - 1].toFixed(1);
      var x1 = d.xs[k].toFixed(1);
      path.push('M' + x0 + ' ' + top + 'L' + x1 + ' ' + top + 'M' + x0 + ' ' + bottom + 'L' + x1 + ' ' + bottom);
    }
    var dAttr = path.join('');
    if (this.shavedEl.getAttribute('d') !== dAttr) this.shavedEl.setAttribute('d', dAttr);
  };


  // ---- WENDAL: the vocal's spectrum as a grey mountain, the response in orange and the five band circles the
  // user drags ----
  var WD = { H: 240, MID: 120, PX_DB: 8, DB: 12, FLOOR: 232, MOUNT: 110, MOUNT_LO: -84, MOUNT_SPAN: 72, OFF_Y: 136,
    CUT_DB: -3 };
  var WD_CUT = 1;
  var WD_HIGH_CUT = 2;
  var WD_NOTCH = 5;
  function wdIsCut(shape) { return shape === WD_CUT || shape === WD_HIGH_CUT; }
  function wdHasAmount(shape) { return !wdIsCut(shape) && shape !== WD_NOTCH; }
  function wdY(db) { return WD.MID - WD.PX_DB * db; }
  function wdDbOfY(y) { return (WD.MID - y) / WD.PX_DB; }

  // The envelope of the mountain: the maximum over +-4 samples, then the mean over +-4.
  function wdEnvelope(values) {
    var n = values.length;
    var peak = new Array(n);
    var i, k;
    for (i = 0; i < n; i++) {
      var top = -Infinity;
      for (k = Math.max(0, i - 4); k <= Math.min(n - 1, i + 4); k++) top = Math.max(top, values[k]);
      peak[i] = top;
    }
    var out = new Array(n);
    for (i = 0; i < n; i++) {
      var sum = 0;
      var count = 0;
      for (k = Math.max(0, i - 4); k <= Math.min(n - 1, i + 4); k++) {
        sum += peak[k];
        count++;
      }
      out[i] = sum / count;
    }
    return out;
  }

  // A block's dB at hz, interpolated on the logarithmic frequency axis, clamped to its ends.
  function wdAt(block, values, hz) {
    return sample({ lo: block.lo, hi: block.hi, values: values }, hz);
  }

  function Wendal(display, win) {
    Picture.call(this, display, win, { h: WD.H, bloom: { x: '-5%', y: '-30%', w: '110%', h: '160%', sd: 3.5 } });
    var self = this;
    this.svg.id = 'fc-wendal';
    this.bands = [];
    this.mode = 1;
    this.spectrum = null;
    this.spectrumAt = -Infinity;
    this.curve = null;
    this.tip = null;
    ['onChoose', 'onDragStart', 'onDrag', 'onDragEnd', 'onWheel', 'onToggle', 'onAltClick'].forEach(function (k) {
      self[k] = null;
    });
    [24, 72, 168, 216].forEach(function (y) {
      self.el('line', { x1: 0, y1: y, x2: W, y2: y, stroke: '#1F2126', 'stroke-width': 1 });
    });
    this.el('line', { x1: 0, y1: WD.MID, x2: W, y2: WD.MID, stroke: '#2E3137', 'stroke-width': 1 });
    var label = { 'font-size': 9, 'font-weight': 600, fill: '#5C5F66' };
    this.el('text', Object.assign({ x: 664, y: 69, 'text-anchor': 'end' }, label)).textContent = '+6';
    this.el('text', Object.assign({ x: 664, y: 165, 'text-anchor': 'end' }, label)).textContent = '-6';
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (l) {
      self.el('text', Object.assign({ x: xOfHz(l[0]).toFixed(1), y: 36, 'text-anchor': 'middle' }, label))
        .textContent = l[1];
    });
    this.mountainEl = this.el('polygon', { id: 'fc-wendal-mountain', fill: '#3C3F46', 'fill-opacity': 0.75,
      points: '' });
    this.postEl = this.el('polyline', { id: 'fc-wendal-post', fill: 'none', stroke: '#6B6E75', 'stroke-width': 1.2,
      points: '' });
    var line = { fill: 'none', 'stroke-linejoin': 'round', 'stroke-linecap': 'round', points: '' };
    this.bloomEl = this.el('polyline', Object.assign({ id: 'fc-wendal-bloom', stroke: '#FF6A3D', opacity: 0.55,
      'stroke-width': 7, filter: 'url(#' + this.bloomId + ')' }, line));
    this.curveEl = this.el('polyline', Object.assign({ id: 'fc-wendal-curve', stroke: '#FF7A4D', 'stroke-width': 2.4 },
      line));
    this.circlesEl = this.el('g', { id: 'fc-wendal-circles', cursor: 'pointer' });
    this.circles = [];
    this.tipEl = this.el('g', { id: 'fc-wendal-tip', 'pointer-events': 'none' });
    this.tipEl.setAttribute('visibility', 'hidden');
    this.tipBox = this.el('rect', { rx: 6, ry: 6, height: 22, fill: '#1C1E23', 'fill-opacity': 0.94, stroke: '#FFFFFF',
      'stroke-opacity': 0.12, 'stroke-width': 1 }, this.tipEl);
    this.tipText = this.el('text', { 'font-size': 10, 'font-weight': 600, fill: '#E6E8EC' },
      this.tipEl);
    this.svg.setAttribute('data-audio', '0');
    this._bindPointer();
    this._staleTimer = root.setInterval(function () {
      if (self.spectrum && root.performance.now() - self.spectrumAt > 600) {
        self.spectrum = null;
        self.kick();
      }
    }, 200);
  }
  Wendal.prototype = Object.create(Picture.prototype);
  Wendal.prototype.constructor = Wendal;

  // [{n, on, shape, hz, db, chosen}] of the five bands.
  Wendal.prototype.setBands = function (list) {
    this.bands = (list || []).map(function (b) { return Object.assign({}, b); });
    this.kick();
  };
  Wendal.prototype.setMode = function (mode) {
    this.mode = Math.max(0, Math.min(3, Math.round(Number(mode)) || 0));
    this.kick();
  };
  Wendal.prototype.setSpectrum = function (lo, hi, pre, post) {
    this.spectrum = { lo: lo, hi: hi, pre: pre || [], post: post || [] };
    this.spectrumAt = root.performance.now();
    this.frames++;
    this.kick();
  };
  Wendal.prototype.setCurve = function (lo, hi, values) {
    this.curve = { lo: lo, hi: hi, values: values || [] };
    this.kick();
  };
  Wendal.prototype.setTooltip = function (band, text) {
    this.tip = band ? { band: band, text: String(text) } : null;
    this.kick();
  };

  // The response at hz in dB: 0 without a curve or while the plug-in is off; what is not finite is -300.
  Wendal.prototype.curveDb = function (hz) {
    if (!this.curve || !this.on || !this.curve.values.length) return 0;
    var v = wdAt(this.curve, this.curve.values, clampTo(hz, LO_HZ, HI_HZ));
    return isFinite(v) ? v : -300;
  };
  // Where a band's circle sits.
  Wendal.prototype.centre = function (b) {
    var y;
    if (!b.on) y = WD.OFF_Y;
    else if (wdIsCut(b.shape)) y = wdY(WD.CUT_DB);
    else if (b.shape === WD_NOTCH) y = wdY(-WD.DB);
    else y = wdY(b.db);
    return { x: clampTo(xOfHz(b.hz), 12, 660), y: clampTo(y, 12, 228) };
  };
  // The band (its n) whose circle is at (x, y): the chosen one within 13 px wins at 2 px less, others within 11.
  Wendal.prototype.hit = function (x, y) {
    var self = this;
    var best = null;
    var bestD = Infinity;
    this.bands.forEach(function (b) {
      var c = self.centre(b);
      var d = Math.hypot(x - c.x, y - c.y);
      if (d > (b.chosen ? 13 : 11)) return;
      var score = b.chosen ? d - 2 : d;
      if (score < bestD) {
        bestD = score;
        best = b.n;
      }
    });
    return best;
  };
  Wendal.prototype.band = function (n) {
    for (var i = 0; i < this.bands.length; i++) if (this.bands[i].n === n) return this.bands[i];
    return null;
  };

  Wendal.prototype._point = function (e) {
    var r = this.svg.getBoundingClientRect();
    var sx = r.width > 0 ? W / r.width : 1;
    var sy = r.height > 0 ? WD.H / r.height : 1;
    return { x: (e.clientX - r.left) * sx, y: (e.clientY - r.top) * sy, sx: sx, sy: sy };
  };
  Wendal.prototype._call = function (name) {
    var f = this[name];
    if (typeof f === 'function') return f.apply(null, Array.prototype.slice.call(arguments, 1));
    return undefined;
  };
  Wendal.prototype._bindPointer = function () {
    var self = this;
    var svg = this.svg;
    this._presses = new DoublePress();
    svg.addEventListener('pointerdown', function (e) {
      var p = self._point(e);
      if (e.altKey) {
        e.preventDefault();
        self._call('onAltClick', hzOfX(p.x), Math.round(wdDbOfY(clampTo(p.y, 24, 216)) * 10) / 10);
        return;
      }
      var n = self.hit(p.x, p.y);
      if (n === null) return;
      e.preventDefault();
      if (self._presses.press(n, e)) {
        self._call('onToggle', n);
        return;
      }
      self._call('onChoose', n);
      var b = self.band(n);
      var c = self.centre(b || { on: false, hz: 1000 });
      self.drag = { n: n, id: e.pointerId, startX: e.clientX, startY: e.clientY, lastX: e.clientX, lastY: e.clientY,
        vx: c.x, vy: c.y, started: false, moved: 0 };
      if (svg.setPointerCapture) {
        try { svg.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer has nothing to capture */ }
      }
    });
    svg.addEventListener('pointermove', function (e) {
      var d = self.drag;
      if (!d || e.pointerId !== d.id) return;
      var p = self._point(e);
      var dx = (e.clientX - d.lastX) * p.sx;
      var dy = (e.clientY - d.lastY) * p.sy;
      d.lastX = e.clientX;
      d.lastY = e.clientY;
      d.moved += Math.hypot(dx, dy);
      var k = e.shiftKey ? 0.1 : 1;
      d.vx = clampTo(d.vx + dx * k, 0, W);
      d.vy = clampTo(d.vy + dy * k, 24, 216);
      if (!d.started) {
        if (d.moved < 2) return;
        d.started = true;
        self._call('onDragStart', d.n);
      }
      var text = self._call('onDrag', d.n, hzOfX(d.vx), Math.round(wdDbOfY(d.vy) * 10) / 10);
      if (text !== undefined && text !== null) self.setTooltip(d.n, text);
    });
    var end = function (e) {
      var d = self.drag;
      if (!d || e.pointerId !== d.id) return;
      self.drag = null;
      if (d.started) self._call('onDragEnd', d.n);
      self.setTooltip(null);
    };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
    svg.addEventListener('wheel', function (e) {
      var p = self._point(e);
      var n = self.hit(p.x, p.y);
      if (n === null) return;
      e.preventDefault();
      self._call('onWheel', n, e.deltaY < 0 ? 1 : -1, !!e.shiftKey);
    }, { passive: false });
  };

  Wendal.prototype._circle = function (b) {
    var g = this.circles[b.n];
    if (!g) {
      g = this.el('g', { class: 'fc-wendal-band', 'data-band': b.n }, this.circlesEl);
      g.glow = this.el('circle', { r: 14, fill: '#FF6A3D', 'fill-opacity': 0.5, filter: 'url(#' + this.bloomId + ')' }, g);
      g.disc = this.el('circle', { r: 8 }, g);
      g.num = this.el('text', { x: 0, 'text-anchor': 'middle', 'font-weight': 700 }, g);
      g.num.textContent = String(b.n);
      this.circles[b.n] = g;
    }
    return g;
  };

  Wendal.prototype.draw = function () {
    var self = this;
    var x;
    var sp = this.spectrum;
    var showMountain = !!sp && this.mode !== 0;
    this.svg.setAttribute('data-audio', showMountain ? '1' : '0');
    var mountainY = function (db) {
      return WD.FLOOR - clamp01((db - WD.MOUNT_LO) / WD.MOUNT_SPAN) * WD.MOUNT;
    };
    var envelopeOf = function (values) {
      var dbs = [];
      for (x = 0; x <= W; x += 4) {
        var v = wdAt(sp, values, hzOfX(x));
        dbs.push(isFinite(v) ? v : -300);
      }
      return wdEnvelope(dbs);
    };
    if (showMountain) {
      var env = envelopeOf(this.mode === 2 ? sp.post : sp.pre);
      var pts = ['0,' + WD.FLOOR];
      env.forEach(function (db, i) { pts.push((4 * i).toFixed(1) + ',' + mountainY(db).toFixed(1)); });
      pts.push(W + ',' + WD.FLOOR);
      setPoints(this.mountainEl, pts.join(' '));
      if (this.mode === 3) {
        setPoints(this.postEl, envelopeOf(sp.post).map(function (db, i) {
          return (4 * i).toFixed(1) + ',' + mountainY(db).toFixed(1);
        }).join(' '));
      } else {
        setPoints(this.postEl, '');
      }
    } else {
      setPoints(this.mountainEl, '');
      setPoints(this.postEl, '');
    }

    var curve = [];
    for (x = 0; x <= W; x += 3) {
      curve.push(x.toFixed(1) + ',' + clampTo(wdY(this.curveDb(hzOfX(x))), -40, 400).toFixed(1));
    }
    curve = curve.join(' ');
    setPoints(this.curveEl, curve);
    setPoints(this.bloomEl, curve);

    // Off bands first, then on bands, the chosen one on top; the circles are only moved, never remade.
    var order = this.bands.filter(function (b) { return !b.on && !b.chosen; })
      .concat(this.bands.filter(function (b) { return b.on && !b.chosen; }))
      .concat(this.bands.filter(function (b) { return b.chosen; }));
    order.forEach(function (b) {
      var g = self._circle(b);
      var c = self.centre(b);
      g.setAttribute('transform', 'translate(' + c.x.toFixed(1) + ',' + c.y.toFixed(1) + ')');
      g.setAttribute('data-state', b.chosen ? 'chosen' : b.on ? 'on' : 'off');
      g.glow.setAttribute('visibility', b.chosen ? 'visible' : 'hidden');
      if (b.chosen) {
        g.disc.setAttribute('r', 10);
        g.disc.setAttribute('fill', '#F0603A');
        g.disc.setAttribute('stroke', '#FFFFFF');
        g.disc.setAttribute('stroke-opacity', 0.9);
        g.disc.setAttribute('stroke-width', 1.5);
        g.num.setAttribute('font-size', 10);
        g.num.setAttribute('fill', '#FFFFFF');
      } else {
        g.disc.setAttribute('r', b.on ? 8 : 7);
        g.disc.setAttribute('fill', '#15171B');
        g.disc.setAttribute('stroke', b.on ? '#FF7A4D' : '#4A4D55');
        g.disc.setAttribute('stroke-opacity', 1);
        g.disc.setAttribute('stroke-width', b.on ? 1.5 : 1.2);
        g.num.setAttribute('font-size', 9);
        g.num.setAttribute('fill', b.on ? '#FFB08E' : '#6B6E75');
      }
      g.num.setAttribute('y', b.chosen ? 3.5 : 3.2);
    });
    // Reordered only when the order changes: a node moved between the two clicks of a double-click loses it.
    var orderKey = order.map(function (b) { return b.n; }).join(',');
    if (orderKey !== this._orderKey) {
      this._orderKey = orderKey;
      order.forEach(function (b) { self.circlesEl.appendChild(self._circle(b)); });
    }

    var tip = this.tip && this.band(this.tip.band);
    if (tip) {
      var c = this.centre(tip);
      var width = Math.round(this.tip.text.length * 5.9 + 16);
      var left = c.x + 16 + width > 668 ? c.x - 16 - width : c.x + 16;
      var top = clampTo(c.y - 11, 4, 214);
      this.tipBox.setAttribute('x', left.toFixed(1));
      this.tipBox.setAttribute('y', top.toFixed(1));
      this.tipBox.setAttribute('width', width);
      this.tipText.setAttribute('x', (left + 8).toFixed(1));
      this.tipText.setAttribute('y', (top + 15).toFixed(1));
      this.tipText.textContent = this.tip.text;
      this.tipEl.setAttribute('visibility', 'visible');
      this.tipEl.setAttribute('data-text', this.tip.text);
    } else {
      this.tipEl.setAttribute('visibility', 'hidden');
      this.tipEl.setAttribute('data-text', '');
    }
  };


  // ---- ESKARI: twelve bars of the vocal's level per band, with what the equaliser adds in orange on top ----
  var ESK_BARS = 12;
  // Bar i's band: 20 x 1000^(i/12) .. 20 x 1000^((i+1)/12) Hz.
  function eskariBand(i) {
    return { lo: 20 * Math.pow(1000, i / ESK_BARS), hi: 20 * Math.pow(1000, (i + 1) / ESK_BARS) };
  }
  // The eight log-spaced points a bar's band is sampled at.
  function eskariPoints(i) {
    var b = eskariBand(i);
    var out = [];
    for (var k = 0; k < 8; k++) out.push(b.lo * Math.pow(b.hi / b.lo, (k + 0.5) / 8));
    return out;
  }
  // The orange cap over a bar for a mean boost of db: 4 + 2.5 px a dB from 0.1 dB up, else none (0).
  function eskariCap(db) {
    return db >= 0.1 ? 4 + 2.5 * db : 0;
  }

  function Eskari(display, win) {
    Picture.call(this, display, win, { bloom: { sd: 4 } });
    this.spectrum = null;
    this.curve = null;
    this.el('line', { x1: 0, y1: 120.5, x2: W, y2: 120.5, stroke: '#26282D', 'stroke-width': 1 });
    var label = { y: 36, 'font-size': 9, 'font-weight': 600, fill: '#5C5F66' };
    this.el('text', Object.assign({ x: 70, 'text-anchor': 'start' }, label)).textContent = 'Low';
    this.el('text', Object.assign({ x: 622, 'text-anchor': 'end' }, label)).textContent = 'High';
    this.bars = [];
    for (var i = 0; i < ESK_BARS; i++) {
      var g = this.el('g', { class: 'fc-eskari-bar', 'data-bar': i });
      var bar = { x: 70 + 48 * i };
      bar.bloom = this.el('rect', { x: bar.x, width: 24, rx: 4, ry: 4, fill: '#FF6A3D', 'fill-opacity': 0.55,
        filter: 'url(#' + this.bloomId + ')', visibility: 'hidden' }, g);
      bar.added = this.el('rect', { x: bar.x, width: 24, rx: 4, ry: 4, fill: '#E85A30', visibility: 'hidden' }, g);
      bar.level = this.el('rect', { x: bar.x, width: 24, rx: 4, ry: 4, fill: '#3C3F46' }, g);
      this.bars.push(bar);
    }
    this.svg.setAttribute('data-adding', '0');
    this.kick();
  }
  Eskari.prototype = Object.create(Picture.prototype);
  Eskari.prototype.constructor = Eskari;

  Eskari.prototype.setSpectrum = function (lo, hi, values) {
    this.spectrum = { lo: lo, hi: hi, values: values || [] };
    this.frames++;
    this.kick();
  };
  Eskari.prototype.setCurve = function (lo, hi, values) {
    this.curve = { lo: lo, hi: hi, values: values || [] };
    this.kick();
  };
  // Bar i's level in dB: the spectrum's power mean over its eight points; null without a spectrum.
  Eskari.prototype.level = function (i) {
    if (!this.spectrum || !this.spectrum.values.length) return null;
    var self = this;
    var sum = 0;
    eskariPoints(i).forEach(function (hz) { sum += Math.pow(10, sample(self.spectrum, hz) / 10); });
    return 10 * Math.log10(sum / 8 + 1e-30);
  };
  // Bar i's mean boost in dB over its points, cuts as 0; 0 without a curve or while the plug-in is off.
  Eskari.prototype.added = function (i) {
    if (!this.curve || !this.curve.values.length || !this.on) return 0;
    var self = this;
    var sum = 0;
    eskariPoints(i).forEach(function (hz) { sum += sample(self.curve, hz); });
    return Math.max(0, sum / 8);
  };
  Eskari.prototype.draw = function () {
    var adding = 0;
    for (var i = 0; i < ESK_BARS; i++) {
      var bar = this.bars[i];
      var level = this.level(i);
      var grey = level === null ? 4 : 4 + clamp01((level + 90) / 70) * 80;
      var cap = eskariCap(this.added(i));
      bar.level.setAttribute('y', (120 - grey).toFixed(2));
      bar.level.setAttribute('height', grey.toFixed(2));
      var shown = cap > 0 ? 'visible' : 'hidden';
      var top = Math.min(92, grey + cap);
      [bar.added, bar.bloom].forEach(function (r) {
        r.setAttribute('visibility', shown);
        r.setAttribute('y', (120 - top).toFixed(2));
        r.setAttribute('height', top.toFixed(2));
      });
      if (cap > 0) adding++;
    }
    this.svg.setAttribute('data-adding', String(adding));
  };

  C.readFeedBlock = readBlock;
  C.xOfHz = xOfHz;
  C.hzOfX = hzOfX;
  C.pictureKit = {
    W: W, H: H, MID: MID, LO_HZ: LO_HZ, HI_HZ: HI_HZ,
    xOfHz: xOfHz, hzOfX: hzOfX, smooth: smooth, mirrored: mirrored,
    Picture: Picture, History: History, Words: Words, DoublePress: DoublePress
  };
  C.pictures = C.pictures || {};
  C.pictureKit.sample = sample;
  C.pictureKit.vaskoY = vaskoY;
  C.pictureKit.VASKO_DB = VASKO_DB;
  C.pictureKit.VASKO_PX = VASKO_PX;
  C.pictures.Vasko = Vasko;
  C.pictureKit.transferWave = transferWave;
  C.pictureKit.transferShape = transferShape;
  C.pictureKit.dirtDress = dirtDress;
  C.pictureKit.flatness = flatness;
  C.pictures.Transfer = Transfer;
  C.pictures.Irvolt = Irvolt;
  C.pictures.Kethra = Kethra;
  C.pictureKit.WD = WD;
  C.pictureKit.wdEnvelope = wdEnvelope;
  C.pictures.Wendal = Wendal;
  C.pictureKit.eskariBand = eskariBand;
  C.pictureKit.eskariCap = eskariCap;
  C.pictures.Eskari = Eskari;
  C.pictureKit.setPoints = setPoints;
  C.pictureKit.clamp01 = clamp01;
})(typeof globalThis !== 'undefined' ? globalThis : this);
