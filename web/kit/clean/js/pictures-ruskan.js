/* RUSKAN's picture: one voice as a grey line in the middle that opens, over the first 150 px, into the two sides
 * after the chorus, orange lines above (L) and below (R): further apart is wider (RUSKAN), wavier is more motion
 * (MOTION), and the waves travel at the rate. Registers NuvelClean.pictures.Ruskan; loaded after pictures.js,
 * whose framework it is built on. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var W = K.W;
  var MID = K.MID;
  var Picture = K.Picture;
  var OPEN_PX = 150;        // the single voice opens into two over this width
  var WAVE_PX = 168;        // the wobble's wavelength
  var R_OFFSET = 1.3;       // the right side's phase against the left, rad
  var FRAME_MS = 40;        // the animation's pace while the lines move
  var MAX_STEP_S = 0.2;     // a late frame moves the waves at most this far
  var STEP_PX = 4;

  function smoothstep(t) {
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
  }
  function readGetter(fn, fallback) {
    var v = typeof fn === 'function' ? Number(fn()) : NaN;
    return isFinite(v) ? v : fallback;
  }

  // get: {ruskan (0..1), motion (0..1), rate (Hz)}, read at every draw.
  function Ruskan(display, win, get) {
    Picture.call(this, display, win, { bloom: { sd: 3 } });
    this.get = get || {};
    this.phase = 0;
    this.lastMs = null;
    this.timer = null;
    this.voiceEl = this.el('polyline', { id: 'nc-ruskan-voice', fill: 'none', stroke: '#3C3F46', 'stroke-width': 3,
      'stroke-linecap': 'round', points: '' });
    this.glowEl = this.el('g', { filter: 'url(#' + this.bloomId + ')', opacity: 0.6 });
    this.glowL = this.el('polyline', { fill: 'none', stroke: '#FF6A3D', 'stroke-width': 4, points: '' }, this.glowEl);
    this.glowR = this.el('polyline', { fill: 'none', stroke: '#FF6A3D', 'stroke-width': 4, points: '' }, this.glowEl);
    this.leftEl = this.el('polyline', { id: 'nc-ruskan-left', fill: 'none', stroke: '#FF6A3D', 'stroke-width': 2,
      points: '' });
    this.rightEl = this.el('polyline', { id: 'nc-ruskan-right', fill: 'none', stroke: '#FF6A3D', 'stroke-width': 2,
      points: '' });
    // The labels end 8 px short of the window's info button (18 px at 12 from the right), which the L reached with
    // the lines spread wide.
    this.labelL = this.el('text', { x: W - 44, y: 0, fill: '#FF6A3D', 'font-size': 11 });
    this.labelL.textContent = 'L';
    this.labelR = this.el('text', { x: W - 44, y: 0, fill: '#FF6A3D', 'font-size': 11 });
    this.labelR.textContent = 'R';
  }
  Ruskan.prototype = Object.create(Picture.prototype);
  Ruskan.prototype.constructor = Ruskan;

  Ruskan.prototype.values = function () {
    var clamp01 = function (v) { return v < 0 ? 0 : v > 1 ? 1 : v; };
    return { ruskan: clamp01(readGetter(this.get.ruskan, 0.6)), motion: clamp01(readGetter(this.get.motion, 0.3)),
      rate: Math.max(0, readGetter(this.get.rate, 0.8)) };
  };
  // The distance of each side from the centre line, and how far it wobbles, in px.
  Ruskan.prototype.offset = function () { return 8 + 37 * this.values().ruskan; };
  Ruskan.prototype.wobble = function () { return 1 + 9 * this.values().motion; };
  Ruskan.prototype.isMoving = function () { return this.on && this.values().motion > 0.01; };

  // Advances the waves by the time since the last frame (at most MAX_STEP_S) while they move.
  Ruskan.prototype.advance = function (nowMs) {
    var v = this.values();
    if (this.lastMs !== null && v.motion > 0.01) {
      var s = Math.min(MAX_STEP_S, Math.max(0, (nowMs - this.lastMs) / 1000));
      this.phase = (this.phase + 2 * Math.PI * v.rate * s) % (2 * Math.PI);
    }
    this.lastMs = nowMs;
  };

  Ruskan.prototype.animate = function () {
    var self = this;
    if (this.timer !== null) return;
    var step = function () {
      self.timer = null;
      if (!self.isMoving()) {
        self.lastMs = null;
        return;
      }
      self.advance(root.performance ? root.performance.now() : Date.now());
      self.kick();
      self.timer = root.setTimeout(step, FRAME_MS);
    };
    this.timer = root.setTimeout(step, FRAME_MS);
  };

  Ruskan.prototype.kick = function () {
    Picture.prototype.kick.call(this);
    if (this.get && this.isMoving()) this.animate();
  };

  Ruskan.prototype.draw = function () {
    var offset = this.offset();
    var wobble = this.wobble();
    var left = [];
    var right = [];
    var voice = [];
    for (var x = 0; x <= W; x += STEP_PX) {
      var s = smoothstep(x / OPEN_PX);
      var a = 2 * Math.PI * x / WAVE_PX + this.phase;
      left.push(x + ',' + (MID - s * (offset + wobble * Math.sin(a))).toFixed(1));
      right.push(x + ',' + (MID + s * (offset + wobble * Math.sin(a + R_OFFSET))).toFixed(1));
      if (x <= OPEN_PX) voice.push(x + ',' + MID);
    }
    this.voiceEl.setAttribute('points', voice.join(' '));
    var shown = this.on ? left.join(' ') : '';
    var shownR = this.on ? right.join(' ') : '';
    this.leftEl.setAttribute('points', shown);
    this.rightEl.setAttribute('points', shownR);
    this.glowL.setAttribute('points', shown);
    this.glowR.setAttribute('points', shownR);
    this.labelL.setAttribute('y', (MID - offset - wobble - 6).toFixed(1));
    this.labelR.setAttribute('y', (MID + offset + wobble + 14).toFixed(1));
    this.labelL.setAttribute('visibility', this.on ? 'visible' : 'hidden');
    this.labelR.setAttribute('visibility', this.on ? 'visible' : 'hidden');
  };

  C.pictures = C.pictures || {};
  C.pictures.Ruskan = Ruskan;
})(typeof globalThis !== 'undefined' ? globalThis : this);
