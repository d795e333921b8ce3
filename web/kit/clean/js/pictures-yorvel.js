/* YORVEL's picture: twelve bars, C to B, of how much the song uses each note. Once a key is found (and the plug-in
 * is on) its seven notes light up orange with a glow, the home note brighter with a white dot near its top; the
 * other five, and every bar before a key is found or while off, stay grey. Only changed attributes are written.
 * Registers itself as NuvelClean.pictures.Yorvel on the picture kit; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean;
  var K = C.pictureKit;

  var NOTES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  var MAJOR = [0, 2, 4, 5, 7, 9, 11];
  var MINOR = [0, 2, 3, 5, 7, 8, 10];
  var X0 = 38;
  var STEP = 52;
  var BAR_W = 30;
  var FLOOR = 118.5;
  var TOP = 74;
  var GREY = '#3C3F46';
  var ORANGE = '#E85A30';
  var HOME = '#FF8A5C';

  // The height of a bar: at least 4 px once lit or above 0, at most 74.
  function barHeight(value, lit) {
    var v = typeof value === 'number' && isFinite(value) ? value : 0;
    return Math.round(Math.max(lit || v > 0 ? 4 : 0, Math.min(TOP, TOP * v)));
  }
  // Which notes are in the key (root and mode), as twelve booleans; none when there is no key.
  function litNotes(found, rootNote, minor) {
    var lit = [];
    for (var i = 0; i < 12; i++) lit.push(false);
    if (!found) return lit;
    (minor ? MINOR : MAJOR).forEach(function (d) { lit[(rootNote + d) % 12] = true; });
    return lit;
  }

  function Yorvel(display, win) {
    K.Picture.call(this, display, win);
    var self = this;
    this.profile = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    this.found = false;
    this.root = 0;
    this.minor = false;
    this.el('line', { x1: X0 - 14, y1: FLOOR, x2: X0 + 11 * STEP + BAR_W + 14, y2: FLOOR, stroke: '#26282D',
      'stroke-width': 1 });
    this.bars = NOTES.map(function (name, i) {
      var x = X0 + STEP * i;
      var label = self.el('text', { x: x + BAR_W / 2, y: 34, 'text-anchor': 'middle', fill: '#5C5F66',
        'font-size': 10, 'font-weight': 600, class: 'fc-yorvel-note' });
      label.textContent = name;
      return {
        glow: self.el('rect', { x: x, width: BAR_W, y: FLOOR, height: 0, rx: 3, fill: ORANGE, 'fill-opacity': 0,
          filter: 'url(#' + self.bloomId + ')' }),
        bar: self.el('rect', { id: 'fc-yorvel-bar-' + i, x: x, width: BAR_W, y: FLOOR, height: 0, rx: 3, fill: GREY,
          'data-lit': '0', 'data-home': '0' }),
        dot: self.el('circle', { cx: x + BAR_W / 2, cy: FLOOR, r: 2.5, fill: '#FFFFFF', 'fill-opacity': 0 }),
        shown: {}
      };
    });
  }
  Yorvel.prototype = Object.create(K.Picture.prototype);
  Yorvel.prototype.constructor = Yorvel;

  // The profile (twelve values 0..1, C first) and the key found (root 0..11, mode), or found false.
  Yorvel.prototype.set = function (profile, found, rootNote, minor) {
    for (var i = 0; i < 12; i++) this.profile[i] = profile && profile[i] !== undefined ? profile[i] : 0;
    this.found = !!found;
    this.root = ((rootNote % 12) + 12) % 12;
    this.minor = !!minor;
    this.frames++;
    this.kick();
  };

  function put(b, el, key, name, value) {
    var k = key + ':' + name;
    var s = String(value);
    if (b.shown[k] === s) return;
    b.shown[k] = s;
    el.setAttribute(name, s);
  }

  Yorvel.prototype.draw = function () {
    var lit = litNotes(this.found && this.on, this.root, this.minor);
    for (var i = 0; i < 12; i++) {
      var b = this.bars[i];
      var h = barHeight(this.profile[i], lit[i]);
      var home = lit[i] && i === this.root;
      var y = FLOOR - 0.5 - h;
      put(b, b.bar, 'bar', 'y', y);
      put(b, b.bar, 'bar', 'height', h);
      put(b, b.bar, 'bar', 'fill', home ? HOME : lit[i] ? ORANGE : GREY);
      put(b, b.bar, 'bar', 'data-lit', lit[i] ? '1' : '0');
      put(b, b.bar, 'bar', 'data-home', home ? '1' : '0');
      put(b, b.glow, 'glow', 'y', y);
      put(b, b.glow, 'glow', 'height', h);
      put(b, b.glow, 'glow', 'fill-opacity', lit[i] ? (home ? 0.75 : 0.5) : 0);
      put(b, b.dot, 'dot', 'cy', y + 6);
      put(b, b.dot, 'dot', 'fill-opacity', home && h > 12 ? 1 : 0);
    }
    this.svg.setAttribute('data-found', lit.some(Boolean) ? '1' : '0');
  };

  Yorvel.barHeight = barHeight;
  Yorvel.litNotes = litNotes;
  C.pictures.Yorvel = Yorvel;
})(typeof globalThis !== 'undefined' ? globalThis : this);
