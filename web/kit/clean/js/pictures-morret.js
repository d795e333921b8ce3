/* MORRET's picture: the pitch of the last three seconds as sung (grey) and as corrected (orange, over its glow)
 * against the note lines of the chosen key, in a view that follows the voice. Registers NuvelClean.pictures.Morret
 * on the pictures framework (pictures.js, loaded before it); its pure rules are NuvelClean.pictureKit.morret. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;
  var W = K.W;

  var PLOT_TOP = 36;
  var PLOT_BOTTOM = 108;
  var MIN_SPAN = 7;
  var SPARE = 0.05;
  var GLIDE_S = 0.6;
  var MAX_LINES = 32;
  var DEFAULT_VIEW = { lo: 56.5, hi: 63.5 };

  // The view the pitches ask for: centred on them, max(7, range + 1) semitones; null without pitches.
  function viewTarget(pitches) {
    var lo = Infinity;
    var hi = -Infinity;
    pitches.forEach(function (p) {
      if (p > 0) {
        lo = Math.min(lo, p);
        hi = Math.max(hi, p);
      }
    });
    if (!(hi >= lo)) return null;
    var span = Math.max(MIN_SPAN, hi - lo + 1);
    var mid = (lo + hi) / 2;
    return { lo: mid - span / 2, hi: mid + span / 2 };
  }

  // One redraw's step of the view towards the target after dt seconds: a glide with a time constant of 0.6 s that
  // widens at once to hold every pitch with 0.05 to spare, never narrower than 7 semitones.
  function glideView(view, pitches, dt) {
    var prev = view || DEFAULT_VIEW;
    var target = viewTarget(pitches);
    if (!target) return { lo: prev.lo, hi: prev.hi };
    var a = 1 - Math.exp(-Math.max(0, dt) / GLIDE_S);
    var lo = prev.lo + (target.lo - prev.lo) * a;
    var hi = prev.hi + (target.hi - prev.hi) * a;
    pitches.forEach(function (p) {
      if (p > 0) {
        lo = Math.min(lo, p - SPARE);
        hi = Math.max(hi, p + SPARE);
      }
    });
    if (hi - lo < MIN_SPAN) {
      var mid = (lo + hi) / 2;
      lo = mid - MIN_SPAN / 2;
      hi = mid + MIN_SPAN / 2;
    }
    return { lo: lo, hi: hi };
  }

  function yOf(m, view) {
    return PLOT_BOTTOM - (m - view.lo) / (view.hi - view.lo) * (PLOT_BOTTOM - PLOT_TOP);
  }

  // The note lines of a view: the scale's notes inside it (classes empty: all twelve), every step-th drawn and
  // every label-th labelled, counted from the line nearest the anchor pitch, which is always drawn and labelled.
  function noteLines(view, classes, anchor) {
    var all = classes && classes.length ? classes : [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11];
    var notes = [];
    for (var m = Math.ceil(view.lo); m <= Math.floor(view.hi); m++) {
      if (all.indexOf(((m % 12) + 12) % 12) >= 0) notes.push(m);
    }
    if (!notes.length) return [];
    var g = Infinity;
    for (var i = 1; i < notes.length; i++) g = Math.min(g, yOf(notes[i - 1], view) - yOf(notes[i], view));
    var step = isFinite(g) ? Math.max(1, Math.ceil(8 / g)) : 1;
    var label = isFinite(g) ? step * Math.max(1, Math.ceil(11 / (g * step))) : 1;
    var at = anchor > 0 ? anchor : (view.lo + view.hi) / 2;
    var home = 0;
    notes.forEach(function (n, k) { if (Math.abs(n - at) < Math.abs(notes[home] - at)) home = k; });
    var lines = [];
    notes.forEach(function (n, k) {
      var d = Math.abs(k - home);
      if (d % step !== 0) return;
      lines.push({ note: n, y: yOf(n, view), labelled: d % label === 0 });
    });
    return lines.slice(0, MAX_LINES);
  }

  // A history's values as a path; a 0 breaks the line into phrases.
  function pathOf(xs, values, view) {
    var d = [];
    var open = false;
    for (var i = 0; i < xs.length; i++) {
      var v = values[i];
      if (!(v > 0)) {
        open = false;
        continue;
      }
      d.push((open ? 'L' : 'M') + xs[i].toFixed(1) + ' ' + yOf(v, view).toFixed(1));
      open = true;
    }
    return d.join('');
  }

  function Morret(display, win) {
    K.Picture.call(this, display, win);
    this.history = new K.History(['sung', 'tuned'], 3);
    this.view = { lo: DEFAULT_VIEW.lo, hi: DEFAULT_VIEW.hi };
    this.classes = [];
    this.nameOf = function (m) { return String(m); };
    this.lastSung = 0;
    this.lastDraw = null;
    this.linesEl = this.el('g', { id: 'fc-morret-lines' });
    this.sungEl = this.el('path', { id: 'fc-morret-sung', stroke: '#5A5E68', 'stroke-width': 2, fill: 'none',
      'stroke-linejoin': 'round', d: '' });
    var blur = this.el('filter', { id: this.bloomId + '-glow', x: '-10%', y: '-50%', width: '120%', height: '200%' },
      this.svg.querySelector('defs'));
    this.el('feGaussianBlur', { stdDeviation: 3.5 }, blur);
    this.glowEl = this.el('path', { id: 'fc-morret-glow', stroke: '#FF6A3D', 'stroke-opacity': 0.6, 'stroke-width': 7,
      fill: 'none', filter: 'url(#' + this.bloomId + '-glow)', d: '' });
    this.tunedEl = this.el('path', { id: 'fc-morret-tuned', stroke: '#FF7A4D', 'stroke-width': 2.4, fill: 'none',
      'stroke-linejoin': 'round', d: '' });
  }
  Morret.prototype = Object.create(K.Picture.prototype);
  Morret.prototype.constructor = Morret;

  // The scale's pitch classes (none: all twelve) and the label of a MIDI note, spelled as the key spells it.
  Morret.prototype.setScale = function (classes, nameOf) {
    this.classes = (classes || []).slice();
    if (typeof nameOf === 'function') this.nameOf = nameOf;
    this.kick();
  };
  // One pitch record: sung and tuned pitch in MIDI (0 when not voiced), ms since the previous one.
  Morret.prototype.push = function (sung, tuned, ms) {
    this.history.push({ sung: sung, tuned: tuned }, ms);
    if (sung > 0) this.lastSung = sung;
    this.frames++;
    this.kick();
  };
  Morret.prototype.draw = function () {
    var t = root.performance ? root.performance.now() : Date.now();
    var dt = this.lastDraw === null ? 0 : (t - this.lastDraw) / 1000;
    this.lastDraw = t;
    var d = this.history.series();
    var pitches = d.sung.concat(this.on ? d.tuned : []);
    this.view = glideView(this.view, pitches, dt);
    var view = this.view;

    while (this.linesEl.firstChild) this.linesEl.removeChild(this.linesEl.firstChild);
    var self = this;
    noteLines(view, this.classes, this.lastSung).forEach(function (line) {
      self.el('line', { x1: 0, y1: line.y.toFixed(1), x2: W, y2: line.y.toFixed(1), stroke: '#26282D',
        'stroke-width': 1, 'data-note': line.note }, self.linesEl);
      if (line.labelled) {
        var label = self.el('text', { x: 10, y: (line.y - 3).toFixed(1), fill: '#5C5F66',
          'font-size': 9, 'font-weight': 600, class: 'fc-morret-label' }, self.linesEl);
        label.textContent = self.nameOf(line.note);
      }
    });
    var sung = pathOf(d.xs, d.sung, view);
    var tuned = this.on ? pathOf(d.xs, d.tuned, view) : '';
    this.sungEl.setAttribute('d', sung);
    this.tunedEl.setAttribute('d', tuned);
    this.glowEl.setAttribute('d', tuned);
    this.svg.setAttribute('data-view', view.lo.toFixed(2) + ' ' + view.hi.toFixed(2));
  };

  K.morret = { viewTarget: viewTarget, glideView: glideView, noteLines: noteLines, pathOf: pathOf, yOf: yOf,
    DEFAULT_VIEW: DEFAULT_VIEW };
  C.pictures = C.pictures || {};
  C.pictures.Morret = Morret;
})(typeof globalThis !== 'undefined' ? globalThis : this);
