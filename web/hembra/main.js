/* The HEMBRA page: the vocal's spectrum in the big glass with the eight cuts as numbered circles over their lines
 * (the kit's Hembra picture), FIND, SPEED, DEPTH and LISTEN under it, Advanced with Find's sensitivity, Quality,
 * Mix and Output. Talks to the plug-in only through NuvelRack: gestures out; values, the meter frames, the cut
 * state and the spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelHembraMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kSpeed: 0, kDepth: 1, kFindSens: 2, kQuality: 3, kMix: 4, kOutputDb: 5, kIn: 6, kFind: 7, kListen: 8
  };
  var FIRST_CUT = 9;
  var F = { on: 0, freq: 1, width: 2, mode: 3, line: 4, above: 5 };
  // Cut s (0..7), field f: its parameter index.
  function ci(s, f) {
    return FIRST_CUT + 6 * s + f;
  }
  for (var s = 0; s < M.NUM_CUTS; s++) for (var f = 0; f < 6; f++) P[M.cutKey(s, f)] = ci(s, f);
  P.kTrack = FIRST_CUT + 6 * M.NUM_CUTS;

  var CTRL_TAG_METER = 0;
  var CTRL_TAG_HEMBRAS = 1;
  var CTRL_TAG_SPECTRUM = 3;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_HEMBRAS = 2;
  var MSG_TAG_SPECTRUM = 4;

  var params = [
    { name: 'Speed', min: 0, max: 100, default: 60 },
    { name: 'Depth Limit', min: 6, max: 30, default: 12 },
    { name: 'Find Sensitivity', min: 0, max: 100, default: 50 },
    { name: 'Quality', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Find', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 }
  ];
  M.DEFAULT_HZ.forEach(function (hz, c) {
    var n = 'S' + (c + 1) + ' ';
    params.push(
      { name: n + 'On', type: 'bool', min: 0, max: 1, default: 0 },
      { name: n + 'Freq', min: 200, max: 20000, default: hz, display: 1 },
      { name: n + 'Width', min: 0.1, max: 2, default: 0.25, display: 1 },
      { name: n + 'Line', type: 'enum', min: 0, max: 1, default: 0 },
      { name: n + 'Level', min: -36, max: 0, default: -20 },
      { name: n + 'Above', min: 0, max: 24, default: 6 });
  });
  params.push({ name: 'Track', type: 'bool', min: 0, max: 1, default: 0 });

  // ---- Texts ----
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  function pct(v) {
    return Math.round(v) + ' %';
  }

  var ADVANCED = [
    { id: 'cut-find-sens', idx: P.kFindSens, name: 'Find sensitivity', format: pct,
      info: 'How readily Find marks a spot. Towards 0: only the clearest ring, one cut at most. Towards 100: fainter ' +
        'rings too, up to five cuts.' },
    { choice: ['Normal', 'High'], id: 'cut-quality', idx: P.kQuality, name: 'Quality',
      info: 'How narrowly each cut listens. Normal: suits most vocals. High: a sharper ear for rings close to other ' +
        'sound.' },
    { id: 'cut-mix', idx: P.kMix, name: 'Mix', format: pct,
      info: 'Mixes the cut vocal with the original. Towards 0: only the original. Towards 100: only the cut one. ' +
        'The MIX in the top bar is the same control.' },
    { id: 'cut-output', idx: P.kOutputDb, name: 'Output', format: db,
      info: 'The level after the cuts. Use it to match the level with the plugin on and off.' }
  ];

  // ---- The cuts as the picture draws them ----
  var state = null;
  var chosen = -1;
  function real(idx) { return R.valueReal(idx); }
  function isOn(c) { return R.value(ci(c, F.on)) >= 0.5; }
  function lineOf(c) {
    if (real(ci(c, F.mode)) >= 0.5) {
      var reading = state ? state.cuts[c].surround : -120;
      return M.sticksOutLine(reading, real(ci(c, F.above)));
    }
    return real(ci(c, F.line));
  }
  function spots() {
    var list = [];
    for (var c = 0; c < M.NUM_CUTS; c++) {
      list.push({ n: c + 1, hz: real(ci(c, F.freq)), width: real(ci(c, F.width)), line: lineOf(c),
        cut: state ? state.cuts[c].cut : 0, on: isOn(c), chosen: c === chosen });
    }
    return list;
  }
  function deepestCut() {
    var deepest = 0;
    if (state) state.cuts.forEach(function (c) { if (c.cut > deepest) deepest = c.cut; });
    return deepest;
  }
  function statusNow() { return M.statusText(state ? state.find : 0, deepestCut()); }

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    bigGlass: true,
    picture: C.picture(C.pictures.Hembra),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    status: Object.assign({}, M.STATUS, { bands: [[Infinity, statusNow]] }),
    row: {
      gap: 48,
      items: [
        { type: 'switch', id: 'hembra-find', idx: P.kFind, name: 'FIND' },
        { type: 'small', id: 'hembra-speed', idx: P.kSpeed, name: 'SPEED', format: pct },
        { type: 'small', id: 'hembra-depth', idx: P.kDepth, name: 'DEPTH', format: db },
        { type: 'switch', id: 'hembra-listen', idx: P.kListen, name: 'LISTEN' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  function redraw() {
    if (picture) picture.setSpots(spots());
  }
  for (var c = 0; c < M.NUM_CUTS; c++) for (var k = 0; k < 6; k++) R.onParam(ci(c, k), redraw);

  // ---- Editing on the picture: gestures on the cut parameters ----
  function setReal(idx, value) {
    R.setFromUI(idx, R.math.toNormalized(R.param(idx), value));
  }
  function once(idx, value) {
    R.beginGesture(idx);
    setReal(idx, value);
    R.endGesture(idx);
  }
  // The line's own parameter: Level for "Fixed", Above for "Sticks out".
  function lineParam(c) {
    return real(ci(c, F.mode)) >= 0.5 ? ci(c, F.above) : ci(c, F.line);
  }
  var lineDrag = null;
  if (picture) {
    picture.onChoose = function (c) {
      chosen = c;
      redraw();
    };
    // A click on the spectrum: the first free cut there, "Fixed", its line in half decibels.
    picture.onAdd = function (hz, lineDb) {
      var on = [];
      for (var i = 0; i < M.NUM_CUTS; i++) on.push(isOn(i));
      var c = M.firstFreeCut(on);
      if (c < 0) return;
      once(ci(c, F.freq), hz);
      once(ci(c, F.mode), 0);
      once(ci(c, F.line), M.addedLevel(lineDb));
      once(ci(c, F.on), 1);
      chosen = c;
      redraw();
    };
    picture.onFreqStart = function (c) { R.beginGesture(ci(c, F.freq)); };
    picture.onFreq = function (c, hz) { setReal(ci(c, F.freq), hz); };
    picture.onFreqEnd = function (c) { R.endGesture(ci(c, F.freq)); };
    // Up or down by dbUp from where the drag began; with Alt every line that is on moves alike.
    picture.onLineStart = function (c, isAll) {
      var moved = [];
      for (var i = 0; i < M.NUM_CUTS; i++) if (i === c || (isAll && isOn(i))) moved.push(i);
      lineDrag = moved.map(function (i) { return { idx: lineParam(i), from: real(lineParam(i)) }; });
      lineDrag.forEach(function (d) { R.beginGesture(d.idx); });
    };
    picture.onLine = function (c, dbUp) {
      (lineDrag || []).forEach(function (d) { setReal(d.idx, d.from + dbUp); });
    };
    picture.onLineEnd = function () {
      (lineDrag || []).forEach(function (d) { R.endGesture(d.idx); });
      lineDrag = null;
    };
    picture.onWheel = function (c, direction, isFine) {
      var idx = ci(c, F.width);
      R.beginGesture(idx);
      R.setFromUI(idx, M.wheelWidth(R.value(idx), direction, isFine));
      R.endGesture(idx);
    };
    picture.onRemove = function (c) { once(ci(c, F.on), 0); };
  }

  // ---- The plug-in's messages ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });
  // The find state and the eight cuts' readings, every idle tick.
  C.onMessage(CTRL_TAG_HEMBRAS, MSG_TAG_HEMBRAS, function (buffer) {
    var count = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    var next = M.readState(new Float32Array(buffer, 0, count));
    if (!next) return;
    state = next;
    redraw();
    if (win.statusLine) win.statusLine.flush();
  });
  // [512, 10, 30000, 512 dB values of the dry input].
  C.onMessage(CTRL_TAG_SPECTRUM, MSG_TAG_SPECTRUM, function (buffer) {
    var block = C.readFeedBlock(buffer, 3);
    if (block && picture) picture.setSpectrum(block.lo, block.hi, block.values);
  });
  redraw();

  root.HEMBRA = { app: win, P: P, ci: ci, picture: picture, status: win.statusLine };
})(window);
