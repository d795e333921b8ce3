/* NUVEL pictures framework: the SVG surface of a plug-in's picture behind the glass, its bloom filter, paced
 * redrawing, on/off state, a scrolling column history, a detector of sung words and the frequency axis of
 * the spectrum pictures. The plug-ins' pictures live in NuvelClean.pictures; the framework they are built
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

  C.xOfHz = xOfHz;
  C.hzOfX = hzOfX;
  C.pictureKit = {
    W: W, H: H, MID: MID, LO_HZ: LO_HZ, HI_HZ: HI_HZ,
    xOfHz: xOfHz, hzOfX: hzOfX, smooth: smooth, mirrored: mirrored,
    Picture: Picture, History: History, Words: Words
  };
  C.pictures = C.pictures || {};
})(typeof globalThis !== 'undefined' ? globalThis : this);
