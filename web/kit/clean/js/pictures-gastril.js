/* GASTRIL's picture: each sung word a grey block and, after it, its predicted repeats as orange blocks, each as
 * far after the word's end as its time and as tall as its level. The window spans two bars at the plug-in's tempo.
 * Registers NuvelClean.pictures.Gastril; loaded after pictures.js, whose framework it is built on. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var W = K.W;
  var Words = K.Words;
  var Picture = K.Picture;
  var FLOOR = 118;
  var BARS_BEATS = 8;      // two bars of four beats across the window
  var SLOWEST_BPM = 30;    // a slower tempo draws as this
  var DEFAULT_BPM = 120;   // a missing tempo

  function Gastril(display, win) {
    Picture.call(this, display, win, { bloom: { sd: 3 } });
    this.words = new Words();
    this.span = BARS_BEATS * 60000 / DEFAULT_BPM;
    this.tempo = 0;        // none told yet
    this.repeats = [];
    this.el('line', { x1: 0, y1: FLOOR + 0.5, x2: W, y2: FLOOR + 0.5, stroke: '#26282D', 'stroke-width': 1 });
    this.repeatsEl = this.el('g', { id: 'nc-gastril-repeats' });
    this.wordsEl = this.el('g', { id: 'nc-gastril-words' });
    this.svg.setAttribute('data-words', '0');
    this.svg.setAttribute('data-repeats', '0');
  }
  Gastril.prototype = Object.create(Picture.prototype);
  Gastril.prototype.constructor = Gastril;

  // tempo in BPM (0 or missing: 120); list of {time ms, level dB}.
  Gastril.prototype.setRepeats = function (tempo, list) {
    var bpm = Number(tempo);
    if (!(bpm > 0)) bpm = DEFAULT_BPM;
    this.tempo = bpm;
    this.span = BARS_BEATS * 60000 / Math.max(SLOWEST_BPM, bpm);
    this.repeats = (list || []).slice();
    this.kick();
  };

  Gastril.prototype.push = function (inDb, ms, scrolling) {
    if (!scrolling) return;
    this.words.push(inDb, ms);
    this.frames++;
    this.kick();
  };

  Gastril.prototype.draw = function () {
    var self = this;
    var px = W / this.span;
    var now = this.words.t;
    var X = function (t) { return W - (now - t) * px; };
    this.repeatsEl.textContent = '';
    this.wordsEl.textContent = '';
    var words = 0;
    var repeats = 0;
    this.words.list.forEach(function (w) {
      var x0 = X(w.t);
      var wd = Math.max(6, w.dur * px);
      var h = Words.h(w.db);
      var gap = self.repeats.length ? self.repeats[0].time * px : wd;
      var rw = Math.max(4, Math.min(wd, gap - 8));
      // Each repeat is the echo of the word's last rw px, so it stands after the word: drawn from the word's start,
      // a word longer than the first repeat's time hid its repeats under itself (with a sung phrase nearly all of
      // them). For a word no longer than the gap it is the same place.
      var from = x0 + wd - rw;
      if (self.on) {
        self.repeats.forEach(function (r) {
          var x = from + r.time * px;
          var rh = Math.min(h, h * 2.7 * Math.pow(10, r.level / 20));
          if (x > W || x + rw < 0 || rh < 1.5) return;
          var k = rh / h;
          var box = { x: x.toFixed(1), y: (FLOOR - rh).toFixed(1), width: rw.toFixed(1), height: rh.toFixed(1), rx: 5 };
          self.el('rect', Object.assign({ fill: '#FF6A3D', 'fill-opacity': (0.12 + 0.35 * k).toFixed(3),
            filter: 'url(#' + self.bloomId + ')' }, box), self.repeatsEl);
          self.el('rect', Object.assign({ fill: '#E85A30', 'fill-opacity': (0.3 + 0.6 * k).toFixed(3) }, box),
            self.repeatsEl);
          repeats++;
        });
      }
      if (x0 + wd < 0) return;
      self.el('rect', { x: x0.toFixed(1), y: (FLOOR - h).toFixed(1), width: wd.toFixed(1), height: h.toFixed(1),
        rx: 5, fill: '#3C3F46' }, self.wordsEl);
      words++;
    });
    this.svg.setAttribute('data-words', String(words));
    this.svg.setAttribute('data-repeats', String(repeats));
  };

  C.pictures = C.pictures || {};
  C.pictures.Gastril = Gastril;
})(typeof globalThis !== 'undefined' ? globalThis : this);
