/* NUVEL pictures: URVANE's rider picture. The vocal's phrase loudness over the last three seconds as a grey line
 * and the same after the ride as an orange line, around the dashed target line through the middle. Registers
 * itself as NuvelClean.pictures.Urvane; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;
  var W = K.W;
  var MID = K.MID;

  var OFFSET = 200; // levels are kept positive: the history keeps each column's largest value from 0

  // opts.target: the target in dB, read at every draw (-18 without it).
  function Urvane(display, win, opts) {
    K.Picture.call(this, display, win, { bloom: { sd: 3.5 } });
    opts = opts || {};
    this.targetFn = typeof opts.target === 'function' ? opts.target : null;
    this.history = new K.History(['lvl', 'out', 'seen'], 3);
    this.el('line', { id: 'fc-urvane-target', x1: 0, y1: MID, x2: W, y2: MID, stroke: '#FF7A4D', 'stroke-width': 1,
      'stroke-opacity': 0.45, 'stroke-dasharray': '3 5' });
    this.lines();
  }
  Urvane.prototype = Object.create(K.Picture.prototype);
  Urvane.prototype.constructor = Urvane;

  Urvane.prototype.target = function () {
    var t = this.targetFn ? Number(this.targetFn()) : -18;
    return isFinite(t) ? t : -18;
  };
  // 2.6 px a dB from the target on the middle line, kept inside the glass.
  Urvane.prototype.y = function (db) {
    return Math.min(138, Math.max(6, MID - (db - this.target()) * 2.6));
  };
  // The frame's fields as the rider sends them: gr the fader, inPeak the phrase level.
  Urvane.prototype.push = function (a, b, ms, scrolling, on, frame) {
    if (!scrolling || !frame || !(frame.inPeak >= -100)) return;
    var phrase = frame.inPeak;
    this.history.push({ lvl: phrase + OFFSET, out: phrase + (this.on ? frame.gr : 0) + OFFSET, seen: 1 }, ms);
    this.frames++;
    this.kick();
  };
  Urvane.prototype.draw = function () {
    var d = this.history.series();
    var inPts = [];
    var outPts = [];
    for (var i = 0; i < d.xs.length; i++) {
      if (!d.seen[i]) continue;
      var x = d.xs[i].toFixed(1);
      inPts.push(x + ',' + this.y(d.lvl[i] - OFFSET).toFixed(1));
      outPts.push(x + ',' + this.y(d.out[i] - OFFSET).toFixed(1));
    }
    this.setLines(inPts, outPts);
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };

  C.pictures = C.pictures || {};
  C.pictures.Urvane = Urvane;
})(typeof globalThis !== 'undefined' ? globalThis : this);
