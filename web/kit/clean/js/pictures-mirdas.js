/* NUVEL pictures: MIRDAS's strip picture. The vocal's spectrum as a grey mountain over 20 Hz .. 20 kHz, the EQ
 * curve the strip lays on it in orange on top (flat while the plug-in is off), and the compressors' hold (their
 * total gain reduction) hanging from the top edge across the glass, falling back at 24 dB a second. Registers itself
 * as NuvelClean.pictures.Mirdas and its pure parts as NuvelClean.pictureKit.mirdas; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;
  var W = K.W;
  var MID = K.MID;

  // The scale ends at 0 dB: a voice peaking at -6 dBFS reaches -10 dB in the 0.75-octave bands, and a scale that
  // ended at -20 dB drew its mountain flat at the ceiling.
  var FOOT_Y = 136;      // the mountain's foot: -80 dB and below
  var RISE_PX = 104;     // -80 .. 0 dB rise over this many pixels
  var LOW_DB = -80;
  var SPAN_DB = 80;
  var HOLD_PX_PER_DB = 3; // the hold's depth, 48 px (16 dB) at the most
  var HOLD_MAX_PX = 48;

  function mountainY(db) {
    var t = (db - LOW_DB) / SPAN_DB;
    return FOOT_Y - (t > 0 ? K.clamp01(t) : 0) * RISE_PX;
  }
  function holdDepth(grDb) {
    return Math.min(HOLD_MAX_PX, Math.max(0, grDb) * HOLD_PX_PER_DB);
  }

  function Mirdas(display, win) {
    K.Picture.call(this, display, win, { bloom: { x: '-5%', y: '-30%', w: '110%', h: '160%', sd: 3.5 } });
    this.spectrum = null;
    this.curve = null;
    this.hold = new C.Follower(24);
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    this.mountainEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' });
    this.holdEl = this.el('rect', { id: 'fc-mirdas-hold', x: 0, y: 0, width: W, height: 0, fill: '#E85A30',
      'fill-opacity': 0.35 });
    var line = { fill: 'none', 'stroke-linejoin': 'round', 'stroke-linecap': 'round', points: '' };
    this.bloomEl = this.el('polyline', Object.assign({ id: 'fc-wave-bloom', stroke: '#FF6A3D', opacity: 0.6,
      'stroke-width': 7, filter: 'url(#' + this.bloomId + ')' }, line));
    this.curveEl = this.el('polyline', Object.assign({ id: 'fc-wave-out', stroke: '#FF7A4D', 'stroke-width': 2.4 },
      line));
  }
  Mirdas.prototype = Object.create(K.Picture.prototype);
  Mirdas.prototype.constructor = Mirdas;

  Mirdas.prototype.setSpectrum = function (lo, hi, values) {
    this.spectrum = { lo: lo, hi: hi, values: values || [] };
    this.frames++;
    this.kick();
  };
  Mirdas.prototype.setCurve = function (lo, hi, values) {
    this.curve = { lo: lo, hi: hi, values: values || [] };
    this.kick();
  };
  // A meter frame, as the window's feed hands it on: the hold follows the frame's gain reduction while on.
  Mirdas.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on, frame) {
    this.hold.push(this.on && frame ? Math.max(0, frame.gr) : 0, ms);
    this.kick();
  };
  Mirdas.prototype.setOn = function (on) {
    if (!on) this.hold.reset();
    K.Picture.prototype.setOn.call(this, on);
  };
  // The curve's height at hz; flat without a curve or while the plug-in is off.
  Mirdas.prototype.curveY = function (hz) {
    if (!this.curve || !this.on) return MID;
    return K.vaskoY(K.sample(this.curve, Math.min(K.HI_HZ, Math.max(K.LO_HZ, hz))));
  };

  Mirdas.prototype.draw = function () {
    var x;
    if (this.spectrum) {
      var pts = ['0,' + FOOT_Y];
      for (x = 0; x <= W; x += 4) pts.push(x.toFixed(1) + ',' + mountainY(K.sample(this.spectrum, K.hzOfX(x))).toFixed(1));
      pts.push(W + ',' + FOOT_Y);
      K.setPoints(this.mountainEl, pts.join(' '));
    }
    var curve = [];
    for (x = 0; x <= W; x += 4) curve.push(x.toFixed(1) + ',' + this.curveY(K.hzOfX(x)).toFixed(1));
    curve = curve.join(' ');
    K.setPoints(this.curveEl, curve);
    K.setPoints(this.bloomEl, curve);
    var depth = holdDepth(this.hold.v).toFixed(1);
    if (this.holdEl.getAttribute('height') !== depth) this.holdEl.setAttribute('height', depth);
    this.svg.setAttribute('data-hold', depth);
  };

  K.mirdas = { mountainY: mountainY, holdDepth: holdDepth };
  C.pictures = C.pictures || {};
  C.pictures.Mirdas = Mirdas;
})(typeof globalThis !== 'undefined' ? globalThis : this);
