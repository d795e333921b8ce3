/* LORMEN's picture: the vocal's last three seconds as the grey input shape and, over it, the orange output shape
 * smoothed over five columns (about 60 ms) with its bloom, both mirrored around the centre line. Registers
 * itself as NuvelClean.pictures.Lormen on the picture kit; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;

  function Lormen(display, win) {
    K.Picture.call(this, display, win);
    this.history = new K.History(['in', 'out'], 3);
    this.el('line', { x1: 0, y1: K.MID, x2: K.W, y2: K.MID, stroke: '#26282D', 'stroke-width': 1 });
    this.inEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' });
    this.bloomEl = this.bloom({ id: 'fc-wave-bloom' });
    this.outEl = this.el('polygon', { id: 'fc-wave-out', fill: '#E85A30', points: '' });
  }
  Lormen.prototype = Object.create(K.Picture.prototype);
  Lormen.prototype.constructor = Lormen;

  // One meter frame; the output stays flat while the plug-in is off.
  Lormen.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on) {
    if (!scrolling) return;
    this.history.push({ 'in': C.waveHeight(inPeakDb), out: on ? C.waveHeight(outPeakDb) : 0 }, ms);
    this.frames++;
    this.kick();
  };
  Lormen.prototype.draw = function () {
    var d = this.history.series();
    var outPts = K.mirrored(d.xs, K.smooth(d.out, 5));
    this.inEl.setAttribute('points', K.mirrored(d.xs, d['in']));
    this.outEl.setAttribute('points', outPts);
    this.bloomEl.setAttribute('points', outPts);
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };

  C.pictures.Lormen = Lormen;
})(typeof globalThis !== 'undefined' ? globalThis : this);
