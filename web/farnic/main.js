/* The FARNIC page: TIME, DEPTH and the LOW, MID and HIGH levels over the three-zone picture with two lines a
 * band (FarnicGlass: the kit's Nostel picture with a lower line per band and the orange it lifts), Advanced with
 * the amounts, ranges, lines, splits and switches. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the meter frames, the band readings and the input spectrum in. Dragging a line sets its parameter;
 * dragging a divider its split. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelFarnicMacros;
  var K = C.pictureKit;

  // ---- The parameter mirror: mirrors EParams in NuvelFarnic.h, and only ever grows at its end ----
  var P = {
    kDepth: 0, kTime: 1, kLowGain: 2, kMidGain: 3, kHighGain: 4, kUpAmount: 5, kDownAmount: 6, kLowDown: 7,
    kLowUp: 8, kMidDown: 9, kMidUp: 10, kHighDown: 11, kHighUp: 12, kXoverLow: 13, kXoverHigh: 14, kInDb: 15,
    kOutputDb: 16, kMix: 17, kIn: 18, kTrack: 19, kLookahead: 20, kDepthMode: 21, kUpRange: 22, kDownRange: 23,
    kAttack: 24, kAutoLevel: 25, kSplit: 26
  };
  var DOWNS = [P.kLowDown, P.kMidDown, P.kHighDown];  // the upper lines: pushed down above them
  var UPS = [P.kLowUp, P.kMidUp, P.kHighUp];          // the lower lines: lifted below them
  // Control tags: meter 0 (message 0), bands 1 (message 2) and spectrum 3 (message 4), read by the kit's zone
  // feeds; the macro links on 101.
  var CTRL_TAG_MACRO_LINKS = 101;

  var params = [
    { name: 'Depth', min: 0, max: 100, default: 30 },
    { name: 'Time', min: 0, max: 100, default: 50 },
    { name: 'Low', min: -12, max: 12, default: 0 },
    { name: 'Mid', min: -12, max: 12, default: 0 },
    { name: 'High', min: -12, max: 12, default: 0 },
    { name: 'Up Amount', min: 0, max: 100, default: 100 },
    { name: 'Down Amount', min: 0, max: 100, default: 100 },
    { name: 'Low Upper Line', min: -60, max: 0, default: -30 },
    { name: 'Low Lower Line', min: -80, max: -10, default: -42 },
    { name: 'Mid Upper Line', min: -60, max: 0, default: -30 },
    { name: 'Mid Lower Line', min: -80, max: -10, default: -42 },
    { name: 'High Upper Line', min: -60, max: 0, default: -32 },
    { name: 'High Lower Line', min: -80, max: -10, default: -42 },
    { name: 'Low-Mid Split', min: 40, max: 1000, default: 120, display: 1 },
    { name: 'Mid-High Split', min: 1000, max: 12000, default: 2500, display: 1 },
    { name: 'In Level', min: -24, max: 24, default: 0 },
    { name: 'Output', min: -24, max: 24, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Look Ahead', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Depth Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Up Range', min: 0, max: 36, default: 24 },
    { name: 'Down Range', min: 0, max: 48, default: 36 },
    { name: 'Attack', min: 5, max: 400, default: 100, display: 1 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Split', type: 'enum', min: 0, max: 1, default: 0 }
  ];

  var FORMATS = K.zoneFormats;
  var ADVANCED = M.ADVANCED.map(function (a) {
    var o = Object.assign({}, a, { idx: P[a.param] });
    delete o.param;
    if (typeof a.format === 'string') o.format = FORMATS[a.format];
    return o;
  });

  // ---- FarnicGlass: the three zones with a lower line each, and the orange a lifted part gains ----
  var Nostel = C.pictures.Nostel;
  function FarnicGlass(display, win) {
    Nostel.call(this, display, win);
    var self = this;
    this.lowerOffsets = [-2, -2, -2];
    this.addedBloomEl = this.el('polygon', { id: 'fc-farnic-added-bloom', fill: '#FF6A3D', 'fill-opacity': 0.4,
      filter: 'url(#' + this.bloomId + ')', points: '' });
    this.addedEl = this.el('polygon', { id: 'fc-farnic-added', fill: '#E85A30', 'fill-opacity': 0.75, points: '' });
    this.svg.insertBefore(this.addedBloomEl, this.outlineEl);
    this.svg.insertBefore(this.addedEl, this.outlineEl);
    this.lowerEls = [0, 1, 2].map(function (b) {
      var g = self.el('g', { class: 'fc-farnic-lower', 'data-band': b });
      self.svg.insertBefore(g, self.tipEl);
      return { g: g, line: self.el('line', {}, g), handle: self.el('circle', { r: 3.2 }, g) };
    });
  }
  FarnicGlass.prototype = Object.create(Nostel.prototype);
  FarnicGlass.prototype.constructor = FarnicGlass;

  FarnicGlass.prototype.setLowerOffsets = function (db) {
    this.lowerOffsets = [0, 1, 2].map(function (b) { return Number(db[b]); });
    this.kick();
  };
  // Lines 0 .. 2 are the upper lines, 3 .. 5 the lower lines of bands 0 .. 2, each in its band's zone.
  FarnicGlass.prototype.zones = function () {
    var z = this.bandZones();
    return z.concat(z);
  };
  FarnicGlass.prototype.lineY = function (i) {
    return i < 3 ? this.lineYFor(i, this.offsets[i]) : this.lineYFor(i - 3, this.lowerOffsets[i - 3]);
  };
  FarnicGlass.prototype.hitTest = function (x, y) {
    var hit = Nostel.prototype.hitTest.call(this, x, y);
    if (hit && hit.kind === 'divider') return hit;
    var zones = this.bandZones();
    for (var b = 0; b < 3; b++) {
      var z = zones[b];
      var lowerY = this.lineY(3 + b);
      var lowerDistance = Math.abs(y - lowerY);
      if (lowerDistance > K.NOS.HIT || x < z.x0 + 4 || x > z.x1 - 2) continue;
      var upperDistance = Math.abs(y - this.lineY(b));
      var isUpperHit = hit && hit.kind === 'line' && hit.i === b;
      if (!isUpperHit || lowerDistance < upperDistance || (lowerDistance === upperDistance && y > lowerY)) {
        return { kind: 'line', i: 3 + b };
      }
    }
    return hit;
  };
  FarnicGlass.prototype.draw = function () {
    Nostel.prototype.draw.call(this);
    var self = this;
    var zones = this.bandZones();
    zones.forEach(function (z, b) {
      var lit = self.on && self.shown[b] < -0.5;
      var y = self.lineY(3 + b);
      var x0 = z.x0 + K.NOS.INSET;
      var x1 = Math.max(x0, z.x1 - K.NOS.INSET);
      var l = self.lowerEls[b];
      K.setAttrs(l.line, { x1: x0.toFixed(1), x2: x1.toFixed(1), y1: y.toFixed(1), y2: y.toFixed(1),
        stroke: lit ? '#FF7A4D' : '#7D8087', 'stroke-width': lit ? 1.6 : 1.1, 'stroke-dasharray': lit ? 'none' : '2 4' });
      K.setAttrs(l.handle, { cx: x1.toFixed(1), cy: K.nosHandleY(y).toFixed(1), fill: lit ? '#FF7A4D' : '#1E2025',
        stroke: lit ? '#FF7A4D' : '#7D8087' });
      l.g.setAttribute('data-lit', lit ? '1' : '0');
    });
    var added = this.addedArea();
    K.setAttrs(this.addedEl, { points: added });
    K.setAttrs(this.addedBloomEl, { points: added });
    this.svg.setAttribute('data-added', added ? '1' : '0');
  };
  // The added area: every run of columns where the outline lies more than 0.3 px over the mountain, widened by a
  // column each side, between the mountain's top and the outline.
  FarnicGlass.prototype.addedArea = function () {
    var cols = this.cols;
    var isAdded = cols.map(function (c) { return K.nosY(c.env) - K.nosY(c.out) > 0.3; });
    var wide = isAdded.map(function (a, k) { return a || !!isAdded[k - 1] || !!isAdded[k + 1]; });
    var runs = [];
    var run = null;
    cols.forEach(function (c, k) {
      if (wide[k]) {
        if (!run) runs.push(run = []);
        run.push(c);
      } else {
        run = null;
      }
    });
    return runs.map(function (r) {
      var top = r.map(function (c) { return c.x + ',' + K.nosY(c.env).toFixed(1); });
      var outline = r.slice().reverse().map(function (c) { return c.x + ',' + K.nosY(Math.max(c.env, c.out)).toFixed(1); });
      return top.concat(outline).join(' ');
    }).join(' ');
  };

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(FarnicGlass),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 10,
      items: [
        { type: 'small', id: 'farnic-time', idx: P.kTime, name: 'TIME' },
        { type: 'big', id: 'farnic-depth', idx: P.kDepth, name: 'DEPTH' },
        { type: 'small', id: 'farnic-low', idx: P.kLowGain, name: 'LOW', reading: true, format: FORMATS.db,
          cls: 'fc-unit-snug' },
        { type: 'small', id: 'farnic-mid', idx: P.kMidGain, name: 'MID', reading: true, format: FORMATS.db,
          cls: 'fc-unit-snug' },
        { type: 'small', id: 'farnic-high', idx: P.kHighGain, name: 'HIGH', reading: true, format: FORMATS.db,
          cls: 'fc-unit-snug' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The lines follow their parameters ----
  function realOf(idx) {
    return R.valueReal(idx);
  }
  function setReal(idx, real) {
    R.setFromUI(idx, R.math.toNormalized(R.param(idx), real));
  }
  function refreshLines() {
    picture.setLineOffsets(DOWNS.map(function (idx) { return M.lineShow(realOf(idx)); }));
    picture.setLowerOffsets(UPS.map(function (idx) { return M.lineShow(realOf(idx)); }));
  }
  DOWNS.concat(UPS).forEach(function (idx) { R.onParam(idx, refreshLines); });

  // ---- Dragging a line: its parameter, two dB a drawn dB (Alt: the same line of all three bands) ----
  var DEFAULTS = [-30, -30, -32, -42, -42, -42];
  var lineParam = function (i) { return i < 3 ? DOWNS[i] : UPS[i - 3]; };
  var drag = null;
  function tipOf(i) {
    return M.COPY.zones[i % 3] + ' \u00b7 ' + (i < 3 ? 'upper' : 'lower') + ' line ' + FORMATS.db(realOf(lineParam(i)));
  }
  function dragged(i) {
    var set = i < 3 ? [0, 1, 2] : [3, 4, 5];
    return drag.alt ? set : [i];
  }
  picture.onLineStart = function (i, alt) {
    drag = { i: i, alt: !!alt, start: [0, 1, 2, 3, 4, 5].map(function (k) { return realOf(lineParam(k)); }) };
    dragged(i).forEach(function (k) { R.beginGesture(lineParam(k)); });
    picture.setTip(i, tipOf(i));
  };
  picture.onLine = function (i, db) {
    if (!drag) return;
    dragged(drag.i).forEach(function (k) {
      var want = drag.start[k] + 2 * db;
      if (k < 3) setReal(DOWNS[k], Math.max(-60, Math.min(0, want)));
      else setReal(UPS[k - 3], Math.max(-80, Math.min(Math.min(-10, realOf(DOWNS[k - 3]) - 1), want)));
    });
    picture.setTip(drag.i, tipOf(drag.i));
  };
  picture.onLineEnd = function () {
    if (!drag) return;
    dragged(drag.i).forEach(function (k) { R.endGesture(lineParam(k)); });
    drag = null;
    picture.setTip(0, null);
  };
  // The preset pill records normalised values.
  picture.onLineReset = function (i) {
    var idx = lineParam(i);
    var ref = win.presetRef(idx);
    R.gesture(idx, typeof ref === 'number' && isFinite(ref) ? ref : R.math.toNormalized(R.param(idx), DEFAULTS[i]));
  };

  // ---- Dragging a divider: the split, an octave from the other at least ----
  C.pictureKit.bindZoneDividers(picture, P.kXoverLow, P.kXoverHigh);

  // ---- The plug-in's display messages: meters to the status line, bands and spectrum to the picture ----
  C.pictureKit.listenZoneFeeds(win, picture, function () {
    return M.statusValue(R.value(P.kDepth), picture.over(), picture.lifting());
  });

  root.FARNIC = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
