/* BIRSEL's picture: the vocal's spectrum as a grey mountain over 20 Hz .. 20 kHz, each spot the suppressor
 * tames filled orange from the spectrum down to the tamed outline, and that outline drawn as a thin orange line
 * while the plug-in is on. Fed one picture frame at a time (band centres from lo to hi Hz, input dB and reduction
 * dB per band), smoothed across bands (1, 2, 1) and in time (0.35 of the way per frame). Loaded after pictures.js;
 * registers NuvelClean.pictures.Birsel and its pure parts as NuvelClean.pictureKit.birsel. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;

  // The scale ends at 0 dB: a voice peaking at -6 dBFS has bands well over -35 dB, where the scale ended before and
  // drew its mountain flat at the ceiling.
  var FLOOR_Y = 130;     // the mountain's foot: -60 dB and below
  var RANGE_PX = 95;     // -60 .. 0 dB rise over this many pixels
  var LOW_DB = -60;
  var SPAN_DB = 60;
  var TIME_FACTOR = 0.35;
  var TAMED_DB = 0.5;    // a reduction shown as a tamed spot

  function mountainY(db) {
    var t = (db - LOW_DB) / SPAN_DB;
    return FLOOR_Y - (t < 0 ? 0 : t > 1 ? 1 : t) * RANGE_PX;
  }

  // Weights 1, 2, 1 across neighbouring bands; an end band weighs itself 3 and its one neighbour 1.
  function smoothBands(values) {
    var n = values.length;
    var out = new Array(n);
    for (var i = 0; i < n; i++) {
      var left = values[i > 0 ? i - 1 : i];
      var right = values[i < n - 1 ? i + 1 : i];
      out[i] = (left + 2 * values[i] + right) / 4;
    }
    return out;
  }

  // The next smoothed frame: `previous` moved 0.35 of the way to `next` (next itself when there is none or the
  // band count changed).
  function smoothTime(previous, next) {
    if (!previous || previous.length !== next.length) return next.slice();
    return next.map(function (v, i) { return previous[i] + TIME_FACTOR * (v - previous[i]); });
  }

  // The runs of bands reduced by more than 0.5 dB, as [first, last] band index pairs.
  function tamedRuns(reduction) {
    var runs = [];
    var start = -1;
    for (var i = 0; i <= reduction.length; i++) {
      var isTamed = i < reduction.length && reduction[i] > TAMED_DB;
      if (isTamed && start < 0) start = i;
      if (!isTamed && start >= 0) {
        runs.push([start, i - 1]);
        start = -1;
      }
    }
    return runs;
  }

  // Band i's centre: lo .. hi Hz, evenly spaced in log frequency.
  function bandHz(lo, hi, i, n) {
    return n > 1 ? lo * Math.pow(hi / lo, i / (n - 1)) : lo;
  }

  function Birsel(display, win) {
    K.Picture.call(this, display, win, { bloom: { sd: 4 } });
    this.input = null;
    this.reduction = null;
    this.lo = K.LO_HZ;
    this.hi = K.HI_HZ;
    this.mountainEl = this.el('polygon', { id: 'fc-birsel-input', fill: '#3C3F46', opacity: 0.92, points: '' });
    this.bloomEl = this.bloom({ id: 'fc-birsel-bloom', points: '' });
    this.tamedEl = this.el('path', { id: 'fc-birsel-tamed', fill: '#E85A30', d: '' });
    this.outlineEl = this.el('polyline', { id: 'fc-birsel-outline', fill: 'none', stroke: '#FF7A4D',
      'stroke-width': 1.2, points: '' });
  }
  Birsel.prototype = Object.create(K.Picture.prototype);
  Birsel.prototype.constructor = Birsel;

  // One picture frame: band centres from lo to hi Hz, the bands' input levels and reductions in dB.
  Birsel.prototype.push = function (lo, hi, input, reduction) {
    var n = Math.min(input.length, reduction.length);
    if (!(n > 0) || !(lo > 0) || !(hi > lo)) return;
    this.lo = lo;
    this.hi = hi;
    this.input = smoothTime(this.input, smoothBands(Array.prototype.slice.call(input, 0, n)));
    this.reduction = smoothTime(this.reduction, smoothBands(Array.prototype.slice.call(reduction, 0, n)));
    this.frames++;
    this.kick();
  };

  Birsel.prototype.draw = function () {
    var input = this.input;
    if (!input) return;
    var n = input.length;
    var xs = new Array(n);
    var inY = new Array(n);
    var outY = new Array(n);
    for (var i = 0; i < n; i++) {
      xs[i] = K.xOfHz(bandHz(this.lo, this.hi, i, n)).toFixed(1);
      inY[i] = mountainY(input[i]);
      outY[i] = mountainY(input[i] - Math.max(0, this.reduction[i]));
    }
    var pts = ['0,' + FLOOR_Y];
    for (i = 0; i < n; i++) pts.push(xs[i] + ',' + inY[i].toFixed(1));
    pts.push(K.W + ',' + FLOOR_Y);
    this.mountainEl.setAttribute('points', pts.join(' '));

    var path = '';
    var outline = '';
    var bloom = '';
    if (this.on) {
      tamedRuns(this.reduction).forEach(function (run) {
        var top = [];
        var bottom = [];
        for (var k = run[0]; k <= run[1]; k++) {
          top.push(xs[k] + ' ' + inY[k].toFixed(1));
          bottom.unshift(xs[k] + ' ' + outY[k].toFixed(1));
        }
        path += 'M' + top.join('L') + 'L' + bottom.join('L') + 'Z';
        if (!bloom) bloom = top.concat(bottom).map(function (p) { return p.replace(' ', ','); }).join(' ');
      });
      var line = [];
      for (i = 0; i < n; i++) line.push(xs[i] + ',' + outY[i].toFixed(1));
      outline = line.join(' ');
    }
    this.tamedEl.setAttribute('d', path);
    this.bloomEl.setAttribute('points', bloom);
    this.outlineEl.setAttribute('points', outline);
    this.svg.setAttribute('data-tamed', String(this.on ? tamedRuns(this.reduction).length : 0));
  };

  K.birsel = { mountainY: mountainY, smoothBands: smoothBands, smoothTime: smoothTime, tamedRuns: tamedRuns,
    bandHz: bandHz };
  C.pictures = C.pictures || {};
  C.pictures.Birsel = Birsel;
})(typeof globalThis !== 'undefined' ? globalThis : this);
