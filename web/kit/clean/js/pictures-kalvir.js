/* KALVIR's picture: one bar per detected S over the floor line, grey for how hard it hit as sung and orange for
 * what is left of it, and the dashed held line that sinks as the Kalvir dial goes up. Built on the kit's picture
 * framework (NuvelClean.pictureKit); registers as NuvelClean.pictures.Kalvir. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var Picture = K.Picture;
  var W = K.W;

  var FLOOR_Y = 118;        // bars stand on this line ...
  var BAR_MAX_PX = 90;      // ... at most this high, for 0 dBFS
  var BAR_FLOOR_DB = -54;   // a level this low has no height
  var BAR_W = 14;
  var LABEL_HALF_W = 4.5;   // half an em of the bars' 9 px "S", wider than the letter
  var SHOWN_MS = 3000;      // the width of the window
  var KEPT_MS = 3200;       // bars older than this are dropped
  var S_ON_DB = 0.5;        // a reduction above this is an S in progress
  var HELD_TOP_Y = 48;      // the held line at Kalvir 0 ...
  var HELD_SPAN_PX = 50;    // ... and how far it sinks at 100 %

  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }

  // A level's bar height above the floor.
  function barHeight(db) {
    return clamp01((db + 54) / 54) * BAR_MAX_PX;
  }

  function Kalvir(display, win, opts) {
    Picture.call(this, display, win, { bloom: { sd: 4 } });
    this.amountFn = opts && typeof opts.amount === 'function' ? opts.amount : null;
    this.el('line', { x1: 0, y1: FLOOR_Y + 0.5, x2: W, y2: FLOOR_Y + 0.5, stroke: '#26282D', 'stroke-width': 1 });
    this.heldEl = this.el('line', { id: 'fc-kalvir-held', x1: 0, x2: W, y1: HELD_TOP_Y, y2: HELD_TOP_Y,
      stroke: '#FF7A4D', 'stroke-opacity': 0.5, 'stroke-width': 1, 'stroke-dasharray': '3 5' });
    this.barsEl = this.el('g', { id: 'fc-kalvir-bars' });
    this.bars = [];
    this.time = 0;
    this.current = null;
    this.kick();
  }
  Kalvir.prototype = Object.create(Picture.prototype);
  Kalvir.prototype.constructor = Kalvir;

  // The Kalvir dial 0..1 (0.5 without one).
  Kalvir.prototype.amount = function () {
    var a = this.amountFn ? Number(this.amountFn()) : 0.5;
    return isFinite(a) ? clamp01(a) : 0.5;
  };
  Kalvir.prototype.heldY = function () {
    return HELD_TOP_Y + HELD_SPAN_PX * this.amount();
  };
  Kalvir.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on, frame) {
    if (!scrolling) return;
    this.time += ms;
    var gr = on && frame ? frame.gr : 0;
    if (gr > S_ON_DB) {
      if (!this.current) this.current = { start: this.time, input: -120, reduction: 0 };
      if (inPeakDb > this.current.input) this.current.input = inPeakDb;
      if (gr > this.current.reduction) this.current.reduction = gr;
    } else if (this.current) {
      var s = this.current;
      this.bars.push({ start: s.start, input: s.input, output: s.input - s.reduction });
      this.current = null;
    }
    var t = this.time;
    this.bars = this.bars.filter(function (b) { return t - b.start <= KEPT_MS; });
    this.frames++;
    this.kick();
  };
  // Whether an S softened within the window's three seconds is in view.
  Kalvir.prototype.showsBars = function () {
    var t = this.time;
    return this.bars.some(function (b) { return t - b.start <= SHOWN_MS; });
  };
  Kalvir.prototype.draw = function () {
    var self = this;
    var y = this.heldY().toFixed(1);
    this.heldEl.setAttribute('y1', y);
    this.heldEl.setAttribute('y2', y);
    while (this.barsEl.firstChild) this.barsEl.removeChild(this.barsEl.firstChild);
    var drawn = 0;
    this.bars.forEach(function (b) {
      var x = W - (self.time - b.start) * W / SHOWN_MS - BAR_W / 2;
      if (x < -BAR_W) return;
      var hIn = barHeight(b.input);
      var hOut = Math.min(hIn, barHeight(b.output));
      var g = self.el('g', { class: 'fc-kalvir-bar' }, self.barsEl);
      self.el('rect', { class: 'fc-kalvir-in', x: x.toFixed(1), y: (FLOOR_Y - hIn).toFixed(1), width: BAR_W,
        height: hIn.toFixed(1), rx: 3, fill: '#3C3F46' }, g);
      var out = { x: x.toFixed(1), y: (FLOOR_Y - hOut).toFixed(1), width: BAR_W, height: hOut.toFixed(1), rx: 3 };
      self.el('rect', Object.assign({ class: 'fc-kalvir-glow', fill: '#FF6A3D', opacity: 0.6,
        filter: 'url(#' + self.bloomId + ')' }, out), g);
      self.el('rect', Object.assign({ class: 'fc-kalvir-out', fill: '#E85A30' }, out), g);
      // The letter goes while its bar passes under an edge of the glass: a cut "S" reads as some other mark.
      var mid = x + BAR_W / 2;
      if (mid >= LABEL_HALF_W && mid <= W - LABEL_HALF_W) {
        var label = self.el('text', { x: mid.toFixed(1), y: 113, 'text-anchor': 'middle', fill: '#FFFFFF',
          'font-size': 9, 'font-weight': 'bold', opacity: 0.9 }, g);
        label.textContent = 'S';
      }
      drawn++;
    });
    this.svg.setAttribute('data-bars', String(drawn));
  };

  Kalvir.barHeight = barHeight;
  C.pictures = C.pictures || {};
  C.pictures.Kalvir = Kalvir;
})(typeof globalThis !== 'undefined' ? globalThis : this);
