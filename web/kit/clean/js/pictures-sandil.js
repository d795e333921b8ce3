/* NUVEL pictures: SANDIL's envelope picture. The voice's smoothed spectral envelope from 20 Hz to 20 kHz as a grey
 * mountain and the same voice after the formant shift as an orange one over it, 1.2 px a dB below the input's
 * highest point, standing on the floor line. Registers itself as NuvelClean.pictures.Sandil; loaded after
 * pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;
  var W = K.W;
  var setPoints = K.setPoints;

  var FLOOR = 128;
  var TOP = 64;
  var PX_PER_DB = 1.2;

  function Sandil(display, win) {
    K.Picture.call(this, display, win, { bloom: { sd: 5 } });
    this.lo = 20;
    this.hi = 20000;
    this.before = [];
    this.after = [];
    this.el('line', { id: 'fc-sandil-floor', x1: 0, y1: FLOOR + 0.5, x2: W, y2: FLOOR + 0.5, stroke: '#26282D',
      'stroke-width': 1 });
    this.inEl = this.el('polygon', { id: 'fc-sandil-in', fill: '#3C3F46', points: '' });
    this.bloomEl = this.el('polygon', { id: 'fc-sandil-bloom', fill: '#FF6A3D', opacity: 0.45,
      filter: 'url(#' + this.bloomId + ')', points: '' });
    this.outEl = this.el('polygon', { id: 'fc-sandil-out', fill: '#E85A30', opacity: 0.8, points: '' });
  }
  Sandil.prototype = Object.create(K.Picture.prototype);
  Sandil.prototype.constructor = Sandil;

  // lo and hi: the frequencies of the first and last point of before and after (dB).
  Sandil.prototype.setEnvelopes = function (lo, hi, before, after) {
    this.lo = lo;
    this.hi = hi;
    this.before = before || [];
    this.after = after || [];
    this.frames++;
    this.kick();
  };

  // The envelope's value at hz, between its points on the message's logarithmic axis.
  function valueAt(values, lo, hi, hz) {
    var n = values.length;
    if (!n) return -Infinity;
    var t = Math.log(hz / lo) / Math.log(hi / lo);
    var at = Math.min(n - 1, Math.max(0, t * (n - 1)));
    var k = Math.min(n - 2, Math.floor(at));
    if (k < 0) return values[0];
    return values[k] + (values[k + 1] - values[k]) * (at - k);
  }

  Sandil.prototype.mountain = function (values, top) {
    if (!values.length || !(this.hi > this.lo && this.lo > 0)) return '';
    var pts = ['0,' + FLOOR];
    for (var x = 0; x <= W; x += 3) {
      var v = valueAt(values, this.lo, this.hi, 20 * Math.pow(10, 3 * x / W));
      var y = Math.min(FLOOR, Math.max(TOP, TOP + (top - v) * PX_PER_DB));
      if (!isFinite(y)) y = FLOOR;
      pts.push(x + ',' + y.toFixed(1));
    }
    pts.push(W + ',' + FLOOR);
    return pts.join(' ');
  };

  Sandil.prototype.draw = function () {
    var top = -Infinity;
    for (var i = 0; i < this.before.length; i++) if (this.before[i] > top) top = this.before[i];
    setPoints(this.inEl, this.mountain(this.before, top));
    var out = this.on ? this.mountain(this.after, top) : '';
    setPoints(this.outEl, out);
    setPoints(this.bloomEl, out);
  };

  C.pictures = C.pictures || {};
  C.pictures.Sandil = Sandil;
  C.pictures.Sandil.valueAt = valueAt;
})(typeof globalThis !== 'undefined' ? globalThis : this);
