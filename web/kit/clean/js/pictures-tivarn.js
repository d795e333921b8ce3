/* TIVARN's picture: the stage seen from above. The vocal a grey disc in the middle; the added singers orange
 * discs around it, further out as Spread (Width) opens, bigger and brighter with the TIVARN dial, drifting gently
 * with APART; the outer pair only with four voices. Registers NuvelClean.pictures.Tivarn; loaded after
 * pictures.js, whose framework it is built on. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var Picture = K.Picture;
  var CX = 336;
  var VOICE_Y = 70;
  var VOICE_R = 19;
  var STAGE_Y = 104;
  var FRAME_MS = 60;     // the animation's pace while the singers drift
  // Per disc: side, reach at full width, height, radius, opacity, phase. The last two sing only with four voices.
  var DISCS = [
    { side: -1, reach: 132, y0: 64, r0: 11, op: 0.95, phase: 0, inner: true },
    { side: 1, reach: 132, y0: 64, r0: 11, op: 0.95, phase: 1.7, inner: true },
    { side: -1, reach: 228, y0: 60, r0: 8.5, op: 0.75, phase: 3.1, inner: false },
    { side: 1, reach: 228, y0: 60, r0: 8.5, op: 0.75, phase: 4.4, inner: false }
  ];

  function readGetter(fn, fallback) {
    var v = typeof fn === 'function' ? Number(fn()) : NaN;
    return isFinite(v) ? v : fallback;
  }
  function clamp01(v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
  }

  // get: {tivarn (0..1), width (0..1), apart (0..1), voices (2 or 4)}, read at every draw.
  function Tivarn(display, win, get) {
    Picture.call(this, display, win, { bloom: { sd: 4 } });
    this.get = get || {};
    this.timer = null;
    this.startMs = null;
    this.t = 0;
    this.el('line', { x1: 80, y1: STAGE_Y, x2: 592, y2: STAGE_Y, stroke: '#26282D', 'stroke-width': 1 });
    var l = this.el('text', { x: 72, y: STAGE_Y + 4, fill: '#6B6F78', 'font-size': 11, 'text-anchor': 'end' });
    l.textContent = 'L';
    var r = this.el('text', { x: 600, y: STAGE_Y + 4, fill: '#6B6F78', 'font-size': 11 });
    r.textContent = 'R';
    this.discsEl = this.el('g', { id: 'nc-tivarn-discs' });
    this.voiceEl = this.el('circle', { id: 'nc-tivarn-voice', cx: CX, cy: VOICE_Y, r: VOICE_R, fill: '#3C3F46' });
  }
  Tivarn.prototype = Object.create(Picture.prototype);
  Tivarn.prototype.constructor = Tivarn;

  Tivarn.prototype.values = function () {
    return { d: clamp01(readGetter(this.get.tivarn, 0.6)), s: clamp01(readGetter(this.get.width, 0.8)),
      a: clamp01(readGetter(this.get.apart, 0.35)), voices: readGetter(this.get.voices, 2) >= 4 ? 4 : 2 };
  };

  // Disc k at time t (s): its centre, radius and opacity, and its glow's radius and opacity.
  Tivarn.prototype.disc = function (k, t) {
    var v = this.values();
    var c = DISCS[k];
    var full = Math.min(1, v.d / 0.6);
    var x = CX + c.side * (c.reach * v.s + 26 * (1 - v.s) * (c.inner ? 1 : 1.6)) + 4 * v.a * Math.sin(0.9 * t + c.phase);
    var y = c.y0 + 2.5 * v.a * Math.sin(0.7 * t + 2 * c.phase);
    var r = c.r0 * (0.75 + 0.25 * full) * (1 + 0.08 * v.a * Math.sin(1.3 * t + c.phase));
    var opacity = Math.min(1, c.op * (0.35 + 0.65 * full) + 0.1 * Math.max(0, v.d - 0.6));
    return { x: x, y: y, r: r, opacity: opacity, glowR: r + 6, glowOpacity: 0.2 + 0.25 * v.d };
  };
  // The discs that sing: none while off or with the dial at 0.001 or below; two, or four with four voices.
  Tivarn.prototype.count = function () {
    var v = this.values();
    if (!this.on || v.d <= 0.001) return 0;
    return v.voices;
  };
  Tivarn.prototype.isMoving = function () { return this.on && this.values().a > 0.01; };

  Tivarn.prototype.animate = function () {
    var self = this;
    if (this.timer !== null) return;
    var step = function () {
      self.timer = null;
      if (!self.isMoving()) return;
      var now = root.performance ? root.performance.now() : Date.now();
      if (self.startMs === null) self.startMs = now;
      self.t = (now - self.startMs) / 1000;
      Picture.prototype.kick.call(self);
      self.timer = root.setTimeout(step, FRAME_MS);
    };
    this.timer = root.setTimeout(step, FRAME_MS);
  };

  Tivarn.prototype.kick = function () {
    Picture.prototype.kick.call(this);
    if (this.get && this.isMoving()) this.animate();
  };

  Tivarn.prototype.draw = function () {
    var self = this;
    this.discsEl.textContent = '';
    var n = this.count();
    for (var k = 0; k < n; k++) {
      var p = this.disc(k, this.t);
      self.el('circle', { class: 'nc-tivarn-glow', cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: p.glowR.toFixed(1),
        fill: '#FF6A3D', opacity: p.glowOpacity.toFixed(3), filter: 'url(#' + self.bloomId + ')' }, this.discsEl);
      self.el('circle', { class: 'nc-tivarn-core', cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: p.r.toFixed(1),
        fill: '#E85A30', opacity: p.opacity.toFixed(3) }, this.discsEl);
      self.el('circle', { class: 'nc-tivarn-light', cx: (p.x - 0.3 * p.r).toFixed(1), cy: (p.y - 0.3 * p.r).toFixed(1),
        r: (0.35 * p.r).toFixed(1), fill: '#FFC3A6', opacity: (0.8 * p.opacity).toFixed(3) }, this.discsEl);
    }
  };

  C.pictures = C.pictures || {};
  C.pictures.Tivarn = Tivarn;
})(typeof globalThis !== 'undefined' ? globalThis : this);
