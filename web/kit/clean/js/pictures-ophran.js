/* OPHRAN's picture: the vocal as recorded in grey, the learned noise as a dim band over it, and the cleaned
 * output in orange on top, each a mirrored envelope of the last 3 seconds. Built on the kit's picture framework
 * (NuvelClean.pictureKit); registers as NuvelClean.pictures.Ophran. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var Picture = K.Picture;
  var W = K.W;
  var MID = K.MID;

  var FLOOR_DB = -84;        // on the centre line ...
  var HALF_PX = 50;          // ... and 0 dBFS this far from it
  var SPREAD = 1.6;          // spreads the low levels, so a floor near -60 dBFS and its cleaning stay visible
  var NOISE_PEAK_DB = 9;     // the noise's peaks sit about this far over its RMS level

  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }

  // A level's half-height.
  function halfHeight(db) {
    return HALF_PX * Math.pow(clamp01((db - FLOOR_DB) / -FLOOR_DB), SPREAD);
  }

  function setPoints(el, pts) {
    if (el.getAttribute('points') !== pts) el.setAttribute('points', pts);
  }

  function Ophran(display, win, opts) {
    Picture.call(this, display, win, opts);
    this.history = new K.History(['in', 'out', 'noise'], 3);
    this.learned = false;
    this.noiseDb = -120;
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    this.inEl = this.el('polygon', { id: 'fc-ophran-in', fill: '#3C3F46', points: '' });
    this.noiseEl = this.el('polygon', { id: 'fc-ophran-noise', fill: '#C3C8D1', opacity: 0.3, points: '' });
    this.bloomEl = this.bloom({ id: 'fc-ophran-bloom' });
    this.outEl = this.el('polygon', { id: 'fc-ophran-out', fill: '#E85A30', opacity: 0.9, points: '' });
    this.svg.setAttribute('data-learned', '0');
    this.svg.setAttribute('data-noise', '-120.0');
  }
  Ophran.prototype = Object.create(Picture.prototype);
  Ophran.prototype.constructor = Ophran;

  Ophran.prototype.setNoise = function (learned, noiseDb) {
    this.learned = !!learned;
    this.noiseDb = isFinite(noiseDb) ? Number(noiseDb) : -120;
    this.svg.setAttribute('data-learned', this.learned ? '1' : '0');
    this.svg.setAttribute('data-noise', this.noiseDb.toFixed(1));
    this.kick();
  };
  Ophran.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on) {
    if (!scrolling) return;
    this.history.push({
      'in': halfHeight(inPeakDb),
      out: on ? halfHeight(outPeakDb) : 0,
      noise: this.learned ? halfHeight(this.noiseDb + NOISE_PEAK_DB) : 0
    }, ms);
    this.frames++;
    this.kick();
  };
  Ophran.prototype.draw = function () {
    var d = this.history.series();
    var outPts = K.mirrored(d.xs, d.out);
    setPoints(this.inEl, K.mirrored(d.xs, d['in']));
    setPoints(this.noiseEl, K.mirrored(d.xs, d.noise));
    setPoints(this.bloomEl, outPts);
    setPoints(this.outEl, outPts);
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };

  Ophran.halfHeight = halfHeight;
  C.pictures = C.pictures || {};
  C.pictures.Ophran = Ophran;
})(typeof globalThis !== 'undefined' ? globalThis : this);
