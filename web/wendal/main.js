/* The WENDAL page: the glass with the vocal's spectrum, the response and the five band circles to drag; under it
 * the chosen band's controls; Advanced holds the global settings. Talks to the plug-in only through NuvelRack:
 * gestures out; values, the curve and the spectra in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelWendalMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var BASE = 7;
  var NB = 5;
  var BP = 7;
  var F = { on: 0, shape: 1, freq: 2, gain: 3, width: 4, steep: 5, solo: 6 };
  function bi(b, f) {
    return BASE + b * BP + f;
  }
  var P = { kOutputGain: 0, kAutoGain: 1, kPhase: 2, kQuality: 3, kAnalyzer: 4, kEqIn: 5, kMix: 6, kTrack: BASE + NB * BP };
  var FIELD_KEYS = { on: 'On', shape: 'Shape', freq: 'Freq', gain: 'Gain', width: 'Width', steep: 'Steep', solo: 'Solo' };
  for (var pb = 0; pb < NB; pb++) {
    Object.keys(F).forEach(function (f) { P['kB' + (pb + 1) + FIELD_KEYS[f]] = bi(pb, F[f]); });
  }

  var CTRL_TAG_CURVE = 1;
  var MSG_TAG_CURVE = 2;
  var CTRL_TAG_SPECTRUM = 3;
  var MSG_TAG_SPECTRUM = 4;

  var params = [
    { name: 'Output', min: -24, max: 24, default: 0 },
    { name: 'Auto Gain', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Phase', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Quality', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Analyzer', type: 'enum', min: 0, max: 3, default: 1 },
    { name: 'EQ In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 }
  ];
  M.DEFAULTS.forEach(function (d, b) {
    var band = function (name, o) { params.push(Object.assign({ name: 'B' + (b + 1) + ' ' + name }, o)); };
    band('On', { type: 'bool', min: 0, max: 1, default: d[0] });
    band('Shape', { type: 'enum', min: 0, max: 5, default: d[1] });
    band('Freq', { min: 20, max: 20000, default: d[2], display: 1 });
    band('Gain', { min: -12, max: 12, default: 0 });
    band('Width', { min: 0.05, max: 4, default: d[3], display: 1 });
    band('Steepness', { type: 'enum', min: 0, max: 3, default: d[4] });
    band('Listen', { type: 'bool', min: 0, max: 1, default: 0 });
  });
  params.push({ name: 'Track', type: 'bool', min: 0, max: 1, default: 0 });

  function percent(v) {
    return Math.round(v) + ' %';
  }
  function real(b, f) {
    return R.valueReal(bi(b, f));
  }
  function shapeOf(b) {
    return Math.max(0, Math.min(5, Math.round(real(b, F.shape))));
  }
  function bandState(b) {
    return { n: b + 1, on: R.value(bi(b, F.on)) >= 0.5, shape: shapeOf(b), hz: real(b, F.freq), db: real(b, F.gain),
      chosen: b === chosen };
  }
  function bandsState() {
    var list = [];
    for (var b = 0; b < NB; b++) list.push(bandState(b));
    return list;
  }
  // A parameter to a real value as one gesture, only when it moves.
  function gestureReal(idx, value) {
    var p = R.param(idx);
    if (!p) return;
    var n = R.math.toNormalized(p, value);
    if (n !== R.value(idx)) R.gesture(idx, n);
  }

  var ADVANCED = [
    { id: 'wd-output', idx: P.kOutputGain, name: 'Output', format: M.dbText,
      info: 'The level after the EQ. Towards 0: quieter. Towards 100: louder. Use it to match the level with the ' +
        'EQ on and off.' },
    C.eqItems.autoGain('wd-autogain', P.kAutoGain),
    C.eqItems.phase('wd-phase', P.kPhase),
    { id: 'wd-mix', idx: P.kMix, name: 'Mix', format: percent,
      info: 'How much of your shape you hear. Towards 0: the vocal as it came in. Towards 100: all of your shape. ' +
        'Turn it down to blend a bold shape in gently.' },
    C.eqItems.quality('wd-quality', P.kQuality),
    { choice: ['Off', 'Before', 'After', 'Both'], id: 'wd-analyzer', idx: P.kAnalyzer, name: 'Analyser',
      info: 'What the window\'s grey mountain shows. Off: nothing. Before: the vocal before Wendal. After: the ' +
        'vocal after it. Both: the two together. Use Both to see what your settings change.' }
  ];

  var chosen = 3;
  var win = C.series({
    macros: M,
    P: P,
    params: params,
    bigGlass: true,
    picture: C.picture(C.pictures.Wendal),
    mix: P.kMix,
    power: P.kEqIn,
    track: P.kTrack,
    status: { always: true, holdMs: 0, hysteresis: 0,
      bands: [[Infinity, function () { return M.statusText(bandsState(), chosen); }]] },
    row: { gap: 36, items: [] },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- Row 1: the band buttons, LISTEN and Flat ----
  var split = win.splitRow();
  var bandHead = win.inlineName(split.left, 'fc-inline-name', 'BAND', { title: 'Band', text: M.COPY.BAND },
    'What the bands are');
  bandHead.id = 'wd-band';
  var buttons = new C.BandButtons({ id: 'wd-bands', count: NB, what: 'Band',
    onChoose: function (i) { setBand(i); },
    onToggle: function (i) { toggleBand(i); } });
  split.left.appendChild(buttons.el);
  var listenHead = win.inlineName(split.right, 'fc-inline-name', 'LISTEN', { title: 'Listen', text: M.COPY.LISTEN },
    'What Listen does');
  listenHead.id = 'wd-listen';
  var listenSwitch = new C.Switch({ id: 'wd-listen-switch', label: 'Hear only this band', small: true,
    onToggle: function (on) { setListen(on); } });
  split.right.appendChild(listenSwitch.el);
  var flat = root.document.createElement('button');
  flat.type = 'button';
  flat.id = 'wd-flat';
  flat.className = 'fc-key';
  flat.textContent = 'Flat';
  flat.setAttribute('aria-label', 'Every band to the middle: flat');
  flat.addEventListener('click', function () {
    for (var b = 0; b < NB; b++) if (real(b, F.gain) !== 0) gestureReal(bi(b, F.gain), 0);
  });
  split.right.appendChild(flat);

  // ---- Row 2: SHAPE and the chosen band's dials ----
  var shapePill = win.choicePill({ id: 'wd-shape', name: 'SHAPE', label: 'Shape: choose', options: M.SHAPES,
    idx: bi(chosen, F.shape), info: { title: 'Shape', text: M.COPY.SHAPE } });
  var freqDial = win.small({ id: 'wd-freq', name: 'FREQ', reading: true, idx: bi(chosen, F.freq), format: M.hzText,
    info: { title: 'Freq', text: M.COPY.FREQ } });
  var amountDial = win.small({ id: 'wd-amount', name: 'AMOUNT', reading: true, idx: bi(chosen, F.gain),
    format: M.dbText, info: { title: 'Amount', text: M.COPY.AMOUNT } });
  var widthDial = win.small({ id: 'wd-width', name: 'WIDTH', scale: '0 Narrow \u2192 100 Wide', idx: bi(chosen, F.width),
    info: { title: 'Width', text: M.COPY.WIDTH } });
  [shapePill.el, freqDial.el, amountDial.el].forEach(function (el) { el.setAttribute('data-reading', '1'); });

  function refreshAmount() {
    var shape = shapeOf(chosen);
    if (M.isCut(shape)) {
      amountDial.rebind(bi(chosen, F.steep), { format: function (v) {
        return M.STEEP[Math.max(0, Math.min(3, Math.round(v)))];
      } });
      amountDial.setInfo(M.COPY.AMOUNT_CUT);
      amountDial.setDim(false);
      amountDial.el.setAttribute('data-kind', 'steepness');
    } else if (shape === M.NOTCH) {
      amountDial.rebind(bi(chosen, F.gain), { format: function () { return 'full cut'; } });
      amountDial.setInfo(M.COPY.AMOUNT);
      amountDial.setDim(true);
      amountDial.el.setAttribute('data-kind', 'none');
    } else {
      amountDial.rebind(bi(chosen, F.gain), { format: M.dbText });
      amountDial.setInfo(M.COPY.AMOUNT);
      amountDial.setDim(false);
      amountDial.el.setAttribute('data-kind', 'amount');
    }
  }

  var pending = false;
  function refresh() {
    if (pending) return;
    pending = true;
    Promise.resolve().then(function () {
      pending = false;
      var states = bandsState();
      buttons.set(states);
      picture.setBands(states);
      shapePill.setText('Band ' + (chosen + 1) + ' \u00b7 ' + M.SHAPE_LINES[shapeOf(chosen)]);
      listenSwitch.update(listenOn() ? 1 : 0);
      win.statusLine.flush();
    });
  }
  function listenOn() {
    for (var b = 0; b < NB; b++) if (R.value(bi(b, F.solo)) >= 0.5) return true;
    return false;
  }
  // At most one band listens: the chosen one, while on is true.
  function setListen(on) {
    for (var b = 0; b < NB; b++) {
      var want = on && b === chosen ? 1 : 0;
      if (Math.round(R.value(bi(b, F.solo))) !== want) R.gesture(bi(b, F.solo), want);
    }
  }
  function setBand(b) {
    b = Math.max(0, Math.min(NB - 1, Math.round(Number(b)) || 0));
    var changed = b !== chosen;
    chosen = b;
    shapePill.rebind(bi(b, F.shape));
    freqDial.rebind(bi(b, F.freq), { format: M.hzText });
    refreshAmount();
    widthDial.rebind(bi(b, F.width), {});
    if (changed && listenOn()) setListen(true);
    refresh();
  }
  function toggleBand(b) {
    R.gesture(bi(b, F.on), R.value(bi(b, F.on)) >= 0.5 ? 0 : 1);
  }

  for (var rb = 0; rb < NB; rb++) {
    (function (b) {
      [F.on, F.freq, F.gain, F.solo, F.steep].forEach(function (f) {
        R.onParam(bi(b, f), function (n, source) { if (source !== 'init') refresh(); });
      });
      R.onParam(bi(b, F.shape), function (n, source) {
        if (source === 'init') return;
        if (b === chosen) refreshAmount();
        refresh();
      });
    })(rb);
  }
  R.onParam(P.kAnalyzer, function () { picture.setMode(Math.round(R.valueReal(P.kAnalyzer))); });

  // ---- The glass: dragging, the wheel, double-clicks and the Alt-press ----
  var dragging = [];
  function tooltipText(b) {
    var s = bandState(b);
    var text = M.hzText(s.hz);
    if (M.isCut(s.shape)) return text + ' \u00b7 ' + M.STEEP[Math.max(0, Math.min(3, Math.round(real(b, F.steep))))];
    if (s.shape === M.NOTCH) return text;
    return text + ' \u00b7 ' + M.dbText(s.db);
  }
  picture.onChoose = function (n) { setBand(n - 1); };
  picture.onDragStart = function (n) {
    var b = n - 1;
    dragging = [bi(b, F.freq)];
    if (M.hasAmount(shapeOf(b)) && R.value(bi(b, F.on)) >= 0.5) dragging.push(bi(b, F.gain));
    dragging.forEach(function (idx) { R.beginGesture(idx); });
  };
  picture.onDrag = function (n, hz, db) {
    var b = n - 1;
    dragging.forEach(function (idx) {
      var p = R.param(idx);
      R.setFromUI(idx, R.math.toNormalized(p, idx === bi(b, F.freq) ? hz : db));
    });
    return tooltipText(b);
  };
  picture.onDragEnd = function () {
    dragging.forEach(function (idx) { R.endGesture(idx); });
    dragging = [];
  };
  picture.onWheel = function (n, dir, fine) {
    setBand(n - 1);
    var idx = bi(n - 1, F.width);
    var v = R.math.clamp01(R.value(idx) + dir * (fine ? 0.001 : 0.01));
    if (v !== R.value(idx)) R.gesture(idx, v);
  };
  picture.onToggle = function (n) { toggleBand(n - 1); };
  // The band that is off and nearest in frequency moves to the pointer, switched on and chosen.
  picture.onAltClick = function (hz, db) {
    var best = -1;
    var bestD = Infinity;
    for (var b = 0; b < NB; b++) {
      if (R.value(bi(b, F.on)) >= 0.5) continue;
      var d = Math.abs(Math.log(real(b, F.freq) / hz));
      if (d < bestD) {
        bestD = d;
        best = b;
      }
    }
    if (best < 0) return;
    gestureReal(bi(best, F.freq), hz);
    if (M.hasAmount(shapeOf(best))) gestureReal(bi(best, F.gain), db);
    R.gesture(bi(best, F.on), 1);
    setBand(best);
  };

  R.afterParamsInfo(function () { setBand(3); });
  setBand(3);

  // ---- The plug-in's display messages ----
  C.onFeedBlock(CTRL_TAG_CURVE, MSG_TAG_CURVE, function (block) {
    picture.setCurve(block.lo, block.hi, block.values);
  });
  C.onMessage(CTRL_TAG_SPECTRUM, MSG_TAG_SPECTRUM, function (buffer) {
    // [n, lo, hi] then n values before and n after; never read past the payload, whatever n says.
    var floats = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    if (floats < 3) return;
    var dv = new DataView(buffer);
    var n = Math.trunc(dv.getFloat32(0, true));
    n = n > 0 ? Math.min(n, Math.floor((floats - 3) / 2)) : 0;
    var pre = new Array(n);
    var post = new Array(n);
    for (var i = 0; i < n; i++) {
      pre[i] = dv.getFloat32(4 * (3 + i), true);
      post[i] = dv.getFloat32(4 * (3 + n + i), true);
    }
    picture.setSpectrum(dv.getFloat32(4, true), dv.getFloat32(8, true), pre, post);
  });

  root.WENDAL = {
    app: win,
    P: P,
    F: F,
    bi: bi,
    picture: picture,
    status: win.statusLine,
    setBand: setBand,
    band: function () { return chosen; },
    bandsState: bandsState,
    listenOn: listenOn
  };
})(window);
