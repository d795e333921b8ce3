/* NUVEL pictures: the three-zone picture of the level balancers. The vocal's spectrum as a grey mountain split
 * into low, middle and top at the two crossovers; each zone has its line, drawn over the zone's average height,
 * and what the plug-in takes off (or lifts) shows as the orange outline of what comes out. Lines and dividers
 * are dragged. Registers NuvelClean.pictures.Nostel (FARNIC's picture extends it) and its geometry on
 * NuvelClean.pictureKit; loaded after pictures.js. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};
  var K = C.pictureKit;

  var W = K.W;
  var H = K.H;
  // 104 px of the glass for 84 dB, from -84 dB at the floor to 0 dB: the half-octave bands of a voice peaking at
  // -6 dBFS reach -10 dB, and a scale that ended at -12 dB cut their tops flat over the zone labels.
  var NOS = {
    FLOOR: 134, PX: 104, DB: 84, LOW_DB: -84, DIVIDER_TOP: 14, LABEL_Y: 44, INSET: 6, HIT: 6,
    PEAKS: [-38, -46, -50], HANDLE_LOW: 114, LINE_TOP: 18, LINE_BOTTOM: 132
  };
  var HEARD_DB = -90;
  var FALL_DB_PER_S = 20;
  var OVER_MS = 200;
  var ZONE_WORDS = ['LOW', 'MID', 'HIGH'];

  function clamp(v, lo, hi) {
    return v < lo ? lo : v > hi ? hi : v;
  }
  function nosY(db) {
    return NOS.FLOOR - clamp((db - NOS.LOW_DB) / NOS.DB, 0, 1) * NOS.PX;
  }
  function nosHandleY(y) {
    return Math.min(NOS.HANDLE_LOW, y);
  }
  // The largest value within +-half points of each point.
  function runningMax(values, half) {
    var out = new Array(values.length);
    for (var i = 0; i < values.length; i++) {
      var top = -Infinity;
      for (var k = Math.max(0, i - half); k <= Math.min(values.length - 1, i + half); k++) top = Math.max(top, values[k]);
      out[i] = top;
    }
    return out;
  }
  // The spectrum envelope of the 4-px samples: the maximum over +-4 points, then the mean over +-4.
  function envelope(values) {
    return K.smooth(runningMax(values, 4), 9);
  }
  var now = C.now;

  function Nostel(display, win) {
    K.Picture.call(this, display, win, { bloom: { sd: 4 } });
    var self = this;
    this.svg.setAttribute('id', 'fc-nostel');
    this.spectrum = null;        // {lo, hi, values}: smoothed per point
    this.heard = false;
    this.heights = NOS.PEAKS.slice();
    this.f1 = 250;
    this.f2 = 3000;
    this.offsets = [4, 4, 4];
    this.shown = [0, 0, 0];      // the reductions as drawn (dB, negative = lift)
    this.overUntil = [-Infinity, -Infinity, -Infinity];
    this.bandsAt = null;
    this.tip = null;             // {i, text}
    this.cols = [];              // the last drawing's columns {x, env, out} (dB)
    this.onLineStart = null;     // (i, alt)
    this.onLine = null;          // (i, dB moved up)
    this.onLineEnd = null;       // (i)
    this.onLineReset = null;     // (i): a double-click on a line
    this.onDividerStart = null;  // (i)
    this.onDivider = null;       // (i, hz)
    this.onDividerEnd = null;    // (i)
    this.mountainEl = this.el('polygon', { id: 'fc-nostel-mountain', fill: '#3C3F46', points: '' });
    this.heldBloomEl = this.bloom({ id: 'fc-nostel-held-bloom' });
    this.heldEl = this.el('polygon', { id: 'fc-nostel-held', fill: '#E85A30', points: '' });
    this.dividerEls = [0, 1].map(function (i) {
      return self.el('line', { class: 'fc-nostel-divider', 'data-divider': i, y1: NOS.DIVIDER_TOP, y2: NOS.FLOOR,
        stroke: '#5C5F66', 'stroke-width': 1, 'stroke-dasharray': '3 4' });
    });
    this.labelEls = ZONE_WORDS.map(function (w, b) {
      var t = self.el('text', { class: 'fc-nostel-label', 'data-band': b, y: NOS.LABEL_Y, 'text-anchor': 'middle',
        'font-size': 9, 'font-weight': 700, 'letter-spacing': '0.08em', fill: '#5C5F66' });
      t.textContent = w;
      return t;
    });
    this.lineEls = [0, 1, 2].map(function (b) {
      var g = self.el('g', { class: 'fc-nostel-line', 'data-band': b });
      return { g: g, line: self.el('line', { 'stroke-width': 1.2 }, g), handle: self.el('circle', { r: 3.2 }, g) };
    });
    this.outlineEl = this.el('polyline', { id: 'fc-nostel-outline', fill: 'none', stroke: '#FF7A4D',
      'stroke-width': 1.2, 'stroke-linejoin': 'round', points: '' });
    this.buildTip();
    this.listen();
  }
  Nostel.prototype = Object.create(K.Picture.prototype);
  Nostel.prototype.constructor = Nostel;

  Nostel.prototype.buildTip = function () {
    this.tipEl = this.el('g', { id: 'fc-nostel-tip', visibility: 'hidden' });
    this.tipBox = this.el('rect', { height: 18, rx: 4, fill: '#1E2025', stroke: '#5C5F66', 'stroke-width': 1 },
      this.tipEl);
    this.tipText = this.el('text', { 'font-size': 10, fill: '#FFFFFF' }, this.tipEl);
  };

  // ---- What the page feeds ----
  Nostel.prototype.setSpectrum = function (lo, hi, db) {
    var values = (db || []).map(Number);
    var old = this.spectrum;
    if (old && old.values.length === values.length) {
      for (var i = 0; i < values.length; i++) values[i] = old.values[i] + (values[i] - old.values[i]) * 0.35;
    }
    this.spectrum = { lo: lo, hi: hi, values: values };
    var maxima = this.zoneMaxima();
    var heardNow = this.heard;
    for (var b = 0; b < 3; b++) {
      if (!(maxima[b] > HEARD_DB)) continue;
      this.heights[b] = this.heard ? this.heights[b] + (maxima[b] - this.heights[b]) * 0.03 : maxima[b];
      heardNow = true;
    }
    this.heard = heardNow;
    this.frames++;
    this.kick();
  };
  Nostel.prototype.setBands = function (f1, f2, bands) {
    var t = now();
    var dt = this.bandsAt === null ? 0 : Math.max(0, t - this.bandsAt) / 1000;
    this.bandsAt = t;
    if (isFinite(f1) && f1 > 0) this.f1 = f1;
    if (isFinite(f2) && f2 > 0) this.f2 = f2;
    for (var b = 0; b < 3; b++) {
      var band = (bands || [])[b] || {};
      var live = this.on && !!band.active;
      var g = live && isFinite(band.gr) ? band.gr : 0;
      this.shown[b] = g >= this.shown[b] || g < 0 ? g : Math.max(g, this.shown[b] - FALL_DB_PER_S * dt);
      if (live && band.gr > 0.5) this.overUntil[b] = t + OVER_MS;
    }
    this.kick();
  };
  Nostel.prototype.setLineOffsets = function (db) {
    this.offsets = [0, 1, 2].map(function (b) { return Number(db[b]); });
    this.kick();
  };
  Nostel.prototype.over = function () {
    var t = now();
    var self = this;
    return [0, 1, 2].map(function (b) { return self.on && t < self.overUntil[b]; });
  };
  Nostel.prototype.lifting = function () {
    return this.on && this.shown.some(function (g) { return g < -0.5; });
  };
  Nostel.prototype.setTip = function (i, text) {
    this.tip = text === null || text === undefined ? null : { i: i, text: String(text) };
    this.kick();
  };

  // ---- Geometry ----
  // The three zones {band, x0, x1} between the crossovers; FARNIC reports each twice for its lower lines.
  Nostel.prototype.bandZones = function () {
    var a = K.xOfHz(this.f1);
    var b = K.xOfHz(this.f2);
    return [{ band: 0, x0: 0, x1: a }, { band: 1, x0: a, x1: b }, { band: 2, x0: b, x1: W }];
  };
  Nostel.prototype.zones = function () {
    return this.bandZones();
  };
  Nostel.prototype.lineYFor = function (band, offsetDb) {
    return clamp(nosY(this.heights[band] + offsetDb), NOS.LINE_TOP, NOS.LINE_BOTTOM);
  };
  // The y of line i (a zone of zones()).
  Nostel.prototype.lineY = function (i) {
    return this.lineYFor(i, this.offsets[i]);
  };
  Nostel.prototype.lineDb = function (band) {
    return this.heights[band] + this.offsets[band];
  };
  Nostel.prototype.zoneMaxima = function () {
    var maxima = [-Infinity, -Infinity, -Infinity];
    if (!this.spectrum || !this.spectrum.values.length) return maxima;
    var zones = this.bandZones();
    for (var x = 0; x <= W; x += 4) {
      var v = K.sample(this.spectrum, K.hzOfX(x));
      var b = x < zones[0].x1 ? 0 : x < zones[1].x1 ? 1 : 2;
      if (v > maxima[b]) maxima[b] = v;
    }
    return maxima;
  };

  // What lies under the pointer: {kind: 'line', i} (a band's line) or {kind: 'divider', i}, or null.
  Nostel.prototype.hitTest = function (x, y) {
    var zones = this.bandZones();
    for (var i = 0; i < zones.length; i++) {
      var z = zones[i];
      if (x >= z.x0 + 4 && x <= z.x1 - 2 && Math.abs(y - this.lineY(i)) <= NOS.HIT) return { kind: 'line', i: i };
    }
    var dividers = [K.xOfHz(this.f1), K.xOfHz(this.f2)];
    for (var d = 0; d < 2; d++) {
      if (Math.abs(x - dividers[d]) <= 5 && y >= 10 && y <= 138) return { kind: 'divider', i: d };
    }
    return null;
  };

  // ---- Pointer ----
  Nostel.prototype.pointOf = function (e) {
    var r = this.svg.getBoundingClientRect();
    var sx = r.width > 0 ? W / r.width : 1;
    var sy = r.height > 0 ? this.height / r.height : 1;
    return { x: (e.clientX - r.left) * sx, y: (e.clientY - r.top) * sy };
  };
  Nostel.prototype.listen = function () {
    var self = this;
    var svg = this.svg;
    var drag = null;
    var presses = new K.DoublePress();
    var call = function (fn) {
      if (typeof fn === 'function') fn.apply(null, Array.prototype.slice.call(arguments, 1));
    };
    svg.style.pointerEvents = 'auto';
    svg.style.touchAction = 'none';
    svg.addEventListener('pointermove', function (e) {
      var p = self.pointOf(e);
      if (!drag) {
        var hit = self.hitTest(p.x, p.y);
        svg.style.cursor = !hit ? '' : hit.kind === 'line' ? 'ns-resize' : 'ew-resize';
        return;
      }
      var dx = p.x - drag.x;
      var dy = p.y - drag.y;
      if (!drag.started) {
        if (Math.abs(dx) < 2 && Math.abs(dy) < 2) return;
        drag.started = true;
        if (drag.hit.kind === 'line') call(self.onLineStart, drag.hit.i, drag.alt);
        else call(self.onDividerStart, drag.hit.i);
      }
      if (drag.hit.kind === 'line') call(self.onLine, drag.hit.i, -dy / (NOS.PX / NOS.DB));
      else call(self.onDivider, drag.hit.i, K.hzOfX(p.x));
    });
    svg.addEventListener('pointerdown', function (e) {
      var p = self.pointOf(e);
      var hit = self.hitTest(p.x, p.y);
      if (!hit) return;
      e.preventDefault();
      var line = hit.kind === 'line' ? hit.i : null;
      if (presses.press(line, e) && line !== null) {
        drag = null;
        call(self.onLineReset, hit.i);
        return;
      }
      if (svg.setPointerCapture && e.pointerId !== undefined) {
        try { svg.setPointerCapture(e.pointerId); } catch (err) { /* a synthetic pointer */ }
      }
      drag = { hit: hit, x: p.x, y: p.y, alt: !!e.altKey, started: false };
    });
    var end = function () {
      if (drag && drag.started) {
        if (drag.hit.kind === 'line') call(self.onLineEnd, drag.hit.i);
        else call(self.onDividerEnd, drag.hit.i);
      }
      drag = null;
    };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
  };

  // ---- Drawing ----
  // The outline's lift or cut at one column of the envelope (dB), from each band's share there.
  Nostel.prototype.outlineDb = function (hz, env) {
    var wLow = 1 / (1 + Math.pow(hz / this.f1, 4));
    var wMid = (1 - wLow) / (1 + Math.pow(hz / this.f2, 4));
    var weights = [wLow, wMid, 1 - wLow - wMid];
    var out = env;
    for (var b = 0; b < 3; b++) {
      var gr = this.shown[b];
      var change = 0;
      var line = this.lineDb(b);
      if (gr < 0) {
        change = -gr;
      } else if (env > line) {
        var top = this.heights[b];
        var keep = gr > 0 && top > line ? Math.max(0, 1 - gr / (top - line)) : 1;
        change = -(env - line) * (1 - keep);
      }
      out += weights[b] * change;
    }
    return out;
  };
  Nostel.prototype.draw = function () {
    var self = this;
    var x;
    var zones = this.bandZones();
    var over = this.over();
    var xs = [];
    var raw = [];
    for (x = 0; x <= W; x += 4) {
      xs.push(x);
      raw.push(this.spectrum && this.spectrum.values.length ? K.sample(this.spectrum, K.hzOfX(x)) : NOS.LOW_DB);
    }
    var env = envelope(raw);
    var mountain = ['0,' + NOS.FLOOR];
    for (var k = 0; k < xs.length; k++) mountain.push(xs[k] + ',' + nosY(env[k]).toFixed(1));
    mountain.push(W + ',' + NOS.FLOOR);
    setPoints(this.mountainEl, mountain.join(' '));

    [zones[0].x1, zones[1].x1].forEach(function (dx, i) {
      self.dividerEls[i].setAttribute('x1', dx.toFixed(1));
      self.dividerEls[i].setAttribute('x2', dx.toFixed(1));
    });
    zones.forEach(function (z, b) {
      var lit = over[b];
      var y = self.lineY(b);
      var l = self.lineEls[b];
      var x0 = z.x0 + NOS.INSET;
      var x1 = Math.max(x0, z.x1 - NOS.INSET);
      setAttrs(l.line, { x1: x0.toFixed(1), x2: x1.toFixed(1), y1: y.toFixed(1), y2: y.toFixed(1),
        stroke: lit ? '#FF7A4D' : '#7D8087', 'stroke-dasharray': lit ? 'none' : '4 4' });
      setAttrs(l.handle, { cx: x1.toFixed(1), cy: nosHandleY(y).toFixed(1), fill: lit ? '#FF7A4D' : '#1E2025',
        stroke: lit ? '#FF7A4D' : '#7D8087' });
      l.g.setAttribute('data-over', lit ? '1' : '0');
      setAttrs(self.labelEls[b], { x: ((z.x0 + z.x1) / 2).toFixed(1), fill: lit ? '#FF7A4D' : '#5C5F66' });
    });

    this.cols = [];
    var outline = [];
    var held = [];
    if (this.on) {
      for (k = 0; k < xs.length; k++) {
        var out = this.outlineDb(K.hzOfX(xs[k]), env[k]);
        this.cols.push({ x: xs[k], env: env[k], out: out });
        outline.push(xs[k] + ',' + nosY(out).toFixed(1));
      }
      held = this.heldArea();
    }
    setPoints(this.outlineEl, outline.join(' '));
    setPoints(this.heldEl, held);
    setPoints(this.heldBloomEl, held);
    this.svg.setAttribute('data-held', held ? '1' : '0');
    this.drawTip();
  };
  // The held area: every run of columns where the outline lies more than 0.3 px under the mountain, between the
  // two.
  Nostel.prototype.heldArea = function () {
    var runs = [];
    var run = null;
    this.cols.forEach(function (c) {
      var isHeld = nosY(c.out) - nosY(c.env) > 0.3;
      if (isHeld) {
        if (!run) runs.push(run = []);
        run.push(c);
      } else {
        run = null;
      }
    });
    return runs.map(function (r) {
      var top = r.map(function (c) { return c.x + ',' + nosY(c.env).toFixed(1); });
      var bottom = r.slice().reverse().map(function (c) { return c.x + ',' + nosY(c.out).toFixed(1); });
      return top.concat(bottom).join(' ');
    }).join(' ');
  };
  Nostel.prototype.drawTip = function () {
    if (!this.tip) {
      this.tipEl.setAttribute('visibility', 'hidden');
      return;
    }
    var zones = this.zones();
    var z = zones[this.tip.i] || zones[0];
    var hx = Math.max(z.x0 + NOS.INSET, z.x1 - NOS.INSET);
    var hy = nosHandleY(this.lineY(this.tip.i));
    var w = 5.9 * this.tip.text.length + 16;
    var left = hx + 10 + w > W ? hx - 10 - w : hx + 10;
    var top = clamp(hy - 9, 2, H - 20);
    setAttrs(this.tipBox, { x: left.toFixed(1), y: top.toFixed(1), width: w.toFixed(1) });
    setAttrs(this.tipText, { x: (left + 8).toFixed(1), y: (top + 12.5).toFixed(1) });
    this.tipText.textContent = this.tip.text;
    this.tipEl.setAttribute('visibility', 'visible');
  };

  function setPoints(e, pts) {
    if (e.getAttribute('points') !== pts) e.setAttribute('points', pts);
  }
  function setAttrs(e, attrs) {
    Object.keys(attrs).forEach(function (k) {
      var v = String(attrs[k]);
      if (e.getAttribute(k) !== v) e.setAttribute(k, v);
    });
  }

  // The value texts of the three-zone pages' dials.
  var ZONE_FORMATS = {
    db: function (v) {
      var r = Math.round(v * 10) / 10;
      return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + Math.abs(r).toFixed(1) + ' dB';
    },
    ms: function (v) {
      return (v < 10 ? (Math.round(v * 10) / 10).toFixed(1) : String(Math.round(v))) + ' ms';
    },
    pct: function (v) {
      return Math.round(v) + ' %';
    },
    hz: function (v) {
      if (v < 1000) return Math.round(v) + ' Hz';
      return (v / 1000).toFixed(v < 10000 ? 2 : 1) + ' kHz';
    },
    onoff: root.NuvelCleanMacros.formatOnOff
  };

  // The three-zone pages' messages: the meter frames (control tag 0) feed the status line with statusValue() per
  // frame; the band message (control tag 1, message tag 2: both splits, then per band reduction, line, average,
  // level and active) and the input spectrum (control tag 3, message tag 4) go to the picture.
  function listenZoneFeeds(win, picture, statusValue) {
    var R = root.NuvelRack;
    R.onControlMessage(0, function (msgTag, buffer) {
      if (msgTag !== 0) return;
      var m = C.parseMeter(buffer);
      if (!m || !m.frames) return;
      var value = statusValue();
      m.frames.forEach(function (f) {
        var signal = f.inRms > -60;
        if (signal) win.lastSignal = now();
        win.statusLine.push(value, m.frameMs, signal, f.outPeak > 0);
      });
      win.statusLine.flush();
    });
    R.onControlMessage(1, function (msgTag, buffer) {
      if (msgTag !== 2 || ((buffer && buffer.byteLength) || 0) < 17 * 4) return;
      var dv = new DataView(buffer);
      var f = function (i) { return dv.getFloat32(4 * i, true); };
      var bands = [0, 1, 2].map(function (b) {
        return { gr: f(2 + 5 * b), line: f(3 + 5 * b), avg: f(4 + 5 * b), level: f(5 + 5 * b), active: f(6 + 5 * b) >= 0.5 };
      });
      picture.setBands(f(0), f(1), bands);
    });
    R.onControlMessage(3, function (msgTag, buffer) {
      if (msgTag !== 4) return;
      var block = C.readFeedBlock(buffer, 3);
      if (block) picture.setSpectrum(block.lo, block.hi, block.values);
    });
  }

  // The picture's dividers drag the two split parameters, each inside its range and an octave from the other at
  // least: divider 0 the lower split (at most half the upper one), divider 1 the upper (at least twice the lower).
  function bindZoneDividers(picture, lowIdx, highIdx) {
    var R = root.NuvelRack;
    var real = function (idx) { return R.valueReal(idx); };
    var set = function (idx, hz) {
      var p = R.param(idx);
      R.setFromUI(idx, R.math.toNormalized(p, clamp(hz, p.min, p.max)));
    };
    var dividers = [lowIdx, highIdx];
    picture.onDividerStart = function (i) { R.beginGesture(dividers[i]); };
    picture.onDivider = function (i, hz) {
      if (i === 0) set(lowIdx, Math.min(hz, real(highIdx) / 2));
      else set(highIdx, Math.max(hz, 2 * real(lowIdx)));
    };
    picture.onDividerEnd = function (i) { R.endGesture(dividers[i]); };
  }

  K.NOS = NOS;
  K.bindZoneDividers = bindZoneDividers;
  K.listenZoneFeeds = listenZoneFeeds;
  K.zoneFormats = ZONE_FORMATS;
  K.NOS_HANDLE_LOW = NOS.HANDLE_LOW;
  K.nosY = nosY;
  K.nosHandleY = nosHandleY;
  K.envelope = envelope;
  K.setAttrs = setAttrs;
  C.pictures = C.pictures || {};
  C.pictures.Nostel = Nostel;
})(typeof globalThis !== 'undefined' ? globalThis : this);
