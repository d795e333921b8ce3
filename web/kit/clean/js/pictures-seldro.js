/* NUVEL pictures: SELDRO's gate picture. The vocal's level over the last three seconds as a grey line, what comes
 * out as an orange line, the dashed quiet line at the threshold, and the gaps the gate closed shaded. Registers
 * itself as NuvelClean.pictures.Seldro; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;
  var W = K.W;
  var clamp01 = K.clamp01;

  var FLOOR_Y = 118.5;
  var SHUT_DB = 6;      // a frame that takes more than this off counts as closed
  var OFFSET = 200;     // levels are kept positive: the history keeps each column's largest value from 0

  // -72 dBFS on the floor, -6 dBFS at y 34: under the legend and the window's info button (28 px from the glass's
  // top), which a loud voice's line ran through at y 13.
  function seldroY(db) {
    return 117 - clamp01((db + 72) / 66) * 83;
  }

  // opts.threshold: the threshold in dB, read at every draw (-45 without it).
  function Seldro(display, win, opts) {
    K.Picture.call(this, display, win, { bloom: { sd: 3.5 } });
    opts = opts || {};
    this.thresholdFn = typeof opts.threshold === 'function' ? opts.threshold : null;
    this.history = new K.History(['lvl', 'out', 'shut', 'seen'], 3);
    this.shadeEl = this.el('g', { id: 'fc-seldro-shade' });
    this.el('line', { x1: 0, y1: FLOOR_Y, x2: W, y2: FLOOR_Y, stroke: '#26282D', 'stroke-width': 1 });
    this.quietEl = this.el('line', { id: 'fc-seldro-quiet', x1: 0, x2: W, y1: seldroY(-45), y2: seldroY(-45),
      stroke: '#FF7A4D', 'stroke-width': 1, opacity: 0.45, 'stroke-dasharray': '3 5' });
    this.lines();
  }
  Seldro.prototype = Object.create(K.Picture.prototype);
  Seldro.prototype.constructor = Seldro;

  Seldro.prototype.threshold = function () {
    var t = this.thresholdFn ? Number(this.thresholdFn()) : -45;
    return isFinite(t) ? t : -45;
  };
  Seldro.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on, frame) {
    if (!scrolling || !frame) return;
    this.history.push({
      lvl: frame.inRms + OFFSET,
      out: (on ? frame.outRms : frame.inRms) + OFFSET,
      shut: on && frame.gr > SHUT_DB ? 1 : 0,
      seen: 1
    }, ms);
    this.frames++;
    this.kick();
  };
  Seldro.prototype.draw = function () {
    var d = this.history.series();
    var inPts = [];
    var outPts = [];
    var runs = [];
    var run = null;
    for (var i = 0; i < d.xs.length; i++) {
      var x = d.xs[i];
      if (!d.seen[i]) {
        run = null;
        continue;
      }
      inPts.push(x.toFixed(1) + ',' + seldroY(d.lvl[i] - OFFSET).toFixed(1));
      outPts.push(x.toFixed(1) + ',' + seldroY(d.out[i] - OFFSET).toFixed(1));
      if (!d.shut[i]) {
        run = null;
        continue;
      }
      if (run) run.last = x;
      else runs.push(run = { first: x, last: x });
    }
    this.setLines(inPts, outPts);
    var y = seldroY(this.threshold()).toFixed(1);
    this.quietEl.setAttribute('y1', y);
    this.quietEl.setAttribute('y2', y);
    var self = this;
    this.shadeEl.textContent = '';
    runs.forEach(function (r) {
      var x0 = Math.max(0, r.first - 3);
      self.el('rect', { x: x0.toFixed(1), y: 0, width: Math.max(1, r.last - x0).toFixed(1), height: 118,
        fill: '#FFFFFF', opacity: 0.035 }, self.shadeEl);
    });
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };

  C.pictures = C.pictures || {};
  C.pictures.Seldro = Seldro;
  C.pictureKit.seldroY = seldroY;
})(typeof globalThis !== 'undefined' ? globalThis : this);
