/* NUVEL pictures: PARVEL's compressor picture. The vocal as a grey mirrored wave, the gain reduction hanging from
 * the top edge in orange, the deeper the harder it holds. Registers itself as NuvelClean.pictures.Parvel; loaded
 * after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;
  var W = K.W;
  var setPoints = K.setPoints;
  var MID = K.MID;

  // 3.2 px a dB, 64 px (20 dB) at the most.
  function parvelDepth(grDb) {
    return Math.min(64, Math.max(0, grDb) * 3.2);
  }

  function Parvel(display, win) {
    K.Picture.call(this, display, win, { bloom: { sd: 4 } });
    this.history = new K.History(['in', 'gr'], 3);
    this.el('line', { x1: 0, y1: MID, x2: W, y2: MID, stroke: '#26282D', 'stroke-width': 1 });
    this.inEl = this.el('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' });
    this.bloomEl = this.bloom({ id: 'fc-wave-bloom', 'fill-opacity': 0.5 });
    this.outEl = this.el('polygon', { id: 'fc-wave-out', fill: '#E85A30', 'fill-opacity': 0.85, points: '' });
  }
  Parvel.prototype = Object.create(K.Picture.prototype);
  Parvel.prototype.constructor = Parvel;

  Parvel.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on, frame) {
    if (!scrolling) return;
    this.history.push({ 'in': C.waveHeight(inPeakDb), gr: this.on && frame ? parvelDepth(frame.gr) : 0 }, ms);
    this.frames++;
    this.kick();
  };
  Parvel.prototype.draw = function () {
    var d = this.history.series();
    setPoints(this.inEl, K.mirrored(d.xs, d['in']));
    var pts = ['0,0', '0,' + (d.gr.length ? d.gr[0] : 0).toFixed(1)];
    for (var i = 0; i < d.xs.length; i++) pts.push(d.xs[i].toFixed(1) + ',' + d.gr[i].toFixed(1));
    pts.push(W + ',0');
    var shape = pts.join(' ');
    setPoints(this.outEl, shape);
    setPoints(this.bloomEl, shape);
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };

  C.pictures = C.pictures || {};
  C.pictures.Parvel = Parvel;
  C.pictureKit.parvelDepth = parvelDepth;
})(typeof globalThis !== 'undefined' ? globalThis : this);
