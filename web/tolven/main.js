/* The TOLVEN page: the voice's spectrum as a mountain in the big glass, split by three draggable dividers into
 * four bands, each a numbered circle with its line (the kit's Hembra picture with its dividers); the band buttons
 * and the chosen band's Listen, then the chosen band's Line, Range, Level and Speed beside the Tolven amount, and
 * Advanced. Talks to the plug-in only through NuvelRack: gestures out; values, the meter frames, the band block
 * and the spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelTolvenMacros;
  var H = C.hembraPage;
  var NB = M.NB;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var FIELDS = ['On', 'Line', 'Range', 'Attack', 'Release', 'Gain', 'Speed', 'Listen'];
  var F = {};
  FIELDS.forEach(function (f, i) { F[f] = i; });
  var P = { kTolven: 0, kLookahead: 1, kMix: 2, kOutputDb: 3, kIn: 4, kKnee: 5, kReleaseMode: 6, kCharacter: 7,
    kDiv1: 8, kDiv2: 9, kDiv3: 10, kTrack: 43, kCrossover: 44, kCrossoverQ: 45, kRatio: 46, kAutoLevel: 47,
    kSplit: 48 };
  function bi(b, field) {
    return 11 + 8 * b + F[field];
  }
  for (var bn = 0; bn < NB; bn++) FIELDS.forEach(function (f) { P['kB' + (bn + 1) + f] = bi(bn, f); });
  var DIVIDERS = [P.kDiv1, P.kDiv2, P.kDiv3];
  var DIVIDER_RANGES = [[40, 1000], [200, 6000], [1500, 16000]];
  var DIVIDER_NAMES = ['Low | Low-mid', 'Low-mid | High-mid', 'High-mid | High'];
  var SPACING = 1.5;

  var params = [
    { name: 'Tolven', min: 0, max: 100, default: 100 },
    { name: 'Look Ahead', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Knee', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Release Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Character', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Low Divider', min: 40, max: 1000, default: 150, display: 1 },
    { name: 'Mid Divider', min: 200, max: 6000, default: 1000, display: 1 },
    { name: 'High Divider', min: 1500, max: 16000, default: 5000, display: 1 }
  ];
  var BAND_ROWS = [
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Line', min: -60, max: 0, default: -24 },
    { name: 'Range', min: -24, max: 24, default: 0 },
    { name: 'Attack', min: 0.5, max: 300, default: 10, display: 1 },
    { name: 'Release', min: 5, max: 3000, default: 150, display: 1 },
    { name: 'Gain', min: -12, max: 12, default: 0 },
    { name: 'Speed', min: 0, max: 100, default: 50 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 }
  ];
  for (var b0 = 0; b0 < NB; b0++) {
    BAND_ROWS.forEach(function (row) { params.push(Object.assign({}, row, { name: 'B' + (b0 + 1) + ' ' + row.name })); });
  }
  params.push({ name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Crossover', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Crossover Q', min: 0.5, max: 1, default: 0.7071, display: 1 },
    { name: 'Ratio', min: 0, max: 10, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Split', type: 'enum', min: 0, max: 1, default: 0 });

  var ms = H.formats.ms;
  var onOff = H.formats.onOff;
  var choice = H.formats.choice;
  function twoDecimals(v) { return Number(v).toFixed(2); }

  var ADVANCED = [
    { id: 'tolven-attack', idx: bi(0, 'Attack'), name: 'Attack', format: ms, info: M.COPY.attack },
    { id: 'tolven-release', idx: bi(0, 'Release'), name: 'Release', format: ms, info: M.COPY.release },
    { choice: ['Soft', 'Hard'], id: 'tolven-knee', idx: P.kKnee, name: 'Knee', format: choice, info: M.COPY.knee },
    { choice: ['Auto', 'Manual'], id: 'tolven-releasemode', idx: P.kReleaseMode, name: 'Release mode', format: choice,
      info: M.COPY.releaseMode },
    { choice: ['Smooth', 'Punchy'], id: 'tolven-character', idx: P.kCharacter, name: 'Character', format: choice,
      info: M.COPY.character },
    { choice: ['Steep', 'Gentle'], id: 'tolven-crossover', idx: P.kCrossover, name: 'Crossover', format: choice,
      info: M.COPY.crossover },
    { choice: ['Classic', 'Transparent'], id: 'tolven-split', idx: P.kSplit, name: 'Split', format: choice,
      info: M.COPY.split },
    { id: 'tolven-crossover-q', idx: P.kCrossoverQ, name: 'Crossover Q', format: twoDecimals, info: M.COPY.crossoverQ },
    { id: 'tolven-ratio', idx: P.kRatio, name: 'Ratio', format: M.ratioText, info: M.COPY.ratio },
    { id: 'tolven-div1', idx: P.kDiv1, name: 'Low divider', format: M.hzText, info: M.COPY.div1 },
    { id: 'tolven-div2', idx: P.kDiv2, name: 'Mid divider', format: M.hzText, info: M.COPY.div2 },
    { id: 'tolven-div3', idx: P.kDiv3, name: 'High divider', format: M.hzText, info: M.COPY.div3 },
    { 'switch': true, id: 'tolven-lookahead', idx: P.kLookahead, name: 'Look ahead', format: onOff,
      text: 'Catches every word\'s start', info: M.COPY.lookahead },
    C.autoLevelItem('tolven-autolevel', P.kAutoLevel),
    { id: 'tolven-mix', idx: P.kMix, name: 'Mix', format: H.formats.percent, info: M.COPY.mix },
    { id: 'tolven-output', idx: P.kOutputDb, name: 'Output', format: M.signed, info: M.COPY.output }
  ];

  // ---- State ----
  var chosen = 0;
  var parts = H.parts(NB, bi);
  var live = parts.live;
  var real = parts.real;
  var isOn = parts.isOn;
  // The dividers as drawn: the parameters spaced by the plug-in's own rule (each at least 1.5 times the one
  // below); the band block's dividers are not read.
  function dividers() {
    var d = DIVIDERS.map(function (idx) { return R.valueReal(idx); });
    d[1] = Math.max(SPACING * d[0], d[1]);
    d[2] = Math.max(SPACING * d[1], d[2]);
    return d;
  }

  // The bands as the picture and the status read them; a line is drawn where its parameter stands.
  function bandsState() {
    var edges = [20].concat(dividers(), [20000]);
    var out = [];
    for (var b = 0; b < NB; b++) {
      var lo = edges[b];
      var hi = Math.max(edges[b + 1], lo);
      var cut = live[b].cut;
      out.push({ n: b + 1, on: isOn(b), hz: Math.sqrt(lo * hi), width: Math.log(hi / lo) / Math.LN2, mode: 0,
        line: real(b, 'Line'), cut: cut, cutting: Math.abs(cut) > 0.5, moving: Math.abs(cut) > 0.5,
        chosen: b === chosen });
    }
    return out;
  }
  function statusNow() { return M.statusText(bandsState(), chosen, R.value(P.kTolven)); }

  // ---- The page ----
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
    row: { gap: 30, items: [] },
    advanced: ADVANCED
  });
  var picture = win.picture;
  var adv = win.series.adv;

  // Row 1: the band buttons and the chosen band's Listen.
  var chooser = H.chooserRow(win, { id: 'tolven', part: 'band', name: 'BAND',
    info: { title: 'Band', text: M.COPY.BAND }, about: 'What the bands are', count: NB, label: 'Bands', what: 'Band',
    onChoose: function (b) { setBand(b); },
    onToggle: function (b) { R.gesture(bi(b, 'On'), isOn(b) ? 0 : 1); },
    listen: bi(0, 'Listen'), listenLabel: 'Hear only this band', listenInfo: M.COPY.LISTEN });
  var split = chooser.split;
  var buttons = chooser.buttons;

  // Row 2: the chosen band and the amount.
  var line = win.small({ id: 'tolven-line', idx: bi(0, 'Line'), name: 'LINE', format: M.lineText, reading: true,
    info: { title: 'Line', text: M.COPY.LINE } });
  var range = win.small({ id: 'tolven-range', idx: bi(0, 'Range'), name: 'RANGE', format: M.signed, reading: true,
    info: { title: 'Range', text: M.COPY.RANGE } });
  var level = win.small({ id: 'tolven-gain', idx: bi(0, 'Gain'), name: 'LEVEL', format: M.signed, reading: true,
    info: { title: 'Level', text: M.COPY.LEVEL } });
  var speed = win.small({ id: 'tolven-speed', idx: bi(0, 'Speed'), name: 'SPEED', scale: M.COPY.SPEED_SCALE,
    info: { title: 'Speed', text: M.COPY.SPEED } });
  win.small({ id: 'tolven-tolven', idx: P.kTolven, name: 'TOLVEN', scale: M.COPY.TOLVEN_SCALE,
    info: { title: 'Tolven', text: M.COPY.TOLVEN } });
  [line, range, level].forEach(function (c) { c.el.classList.add('fc-show-units'); });
  var bandDials = [line, range, level, speed];
  var bandControls = [[line, 'Line'], [range, 'Range'], [level, 'Gain'], [speed, 'Speed'],
    [chooser.listen, 'Listen'], [adv[0], 'Attack'], [adv[1], 'Release']];

  // ---- Refresh, coalesced: any number of triggers in one task give one refresh ----
  var refresh = H.coalesce(refreshNow);
  function refreshNow() {
    var state = bandsState();
    buttons.set(state.map(function (s, b) { return { on: s.on, chosen: b === chosen, free: false }; }));
    if (picture) {
      picture.setSpots(state);
      picture.setDividers(dividers());
    }
    bandDials.forEach(function (d) { d.setDim(!state[chosen].on); });
    split.el.setAttribute('data-chosen', String(chosen + 1));
    if (win.statusLine) win.statusLine.flush();
  }

  function setBand(b) {
    chosen = H.clampTo(Math.round(Number(b)) || 0, 0, NB - 1);
    H.rebind(bandControls, bi, chosen);
    refresh();
  }

  // ---- The picture's pointer: dividers, lines and choosing; nothing else changes anything here ----
  // A divider's limits: its range, at least 1.5 times the divider below, at most the one above / 1.5.
  function dividerLimits(i) {
    var d = DIVIDERS.map(function (idx) { return R.valueReal(idx); });
    var lo = DIVIDER_RANGES[i][0];
    var hi = DIVIDER_RANGES[i][1];
    if (i > 0) lo = Math.max(lo, SPACING * d[i - 1]);
    if (i < 2) hi = Math.min(hi, d[i + 1] / SPACING);
    return [lo, Math.max(lo, hi)];
  }
  function dividerTip(i) {
    var band = i + 1;
    picture.setTip(band, isOn(band) ? DIVIDER_NAMES[i] + ' \u00b7 ' + M.hzText(R.valueReal(DIVIDERS[i])) : null);
  }
  function lineTip(b) {
    return M.BAND_NAMES[b] + ' \u00b7 line ' + M.lineText(real(b, 'Line'));
  }
  if (picture) {
    picture.onChoose = function (b) { setBand(b); };
    picture.onDividerStart = function (i) {
      R.beginGesture(DIVIDERS[i]);
      dividerTip(i);
    };
    picture.onDivider = function (i, hz) {
      var limits = dividerLimits(i);
      R.setFromUI(DIVIDERS[i], H.norm(DIVIDERS[i], H.clampTo(hz, limits[0], limits[1])));
      dividerTip(i);
      refresh();
    };
    picture.onDividerEnd = function (i) {
      R.endGesture(DIVIDERS[i]);
      picture.setTip(i + 1, null);
      refresh();
    };
    H.dragLines(picture, function (b, alt) {
      var lines = [];
      for (var k = 0; k < NB; k++) if (k === b || alt) lines.push([k, bi(k, 'Line')]);
      return lines;
    }, lineTip, true);
  }

  // ---- Parameter changes ----
  for (var bp = 0; bp < NB; bp++) {
    FIELDS.forEach(function (f) {
      R.onParam(bi(bp, f), function (n, source) { if (source !== 'init') refresh(); });
    });
  }
  DIVIDERS.concat([P.kTolven]).forEach(function (idx) {
    R.onParam(idx, function (n, source) { if (source !== 'init') refresh(); });
  });
  R.afterParamsInfo(function () { setBand(0); });

  // ---- The plug-in's messages: the band block is the three dividers, then four floats per band ----
  H.listen(win, picture, function (view, floats) {
    for (var b = 0; b < NB; b++) {
      if (!H.readBand(view, floats, 3 + 4 * b, live[b])) break;
    }
    refresh();
  });

  setBand(0);
  root.TOLVEN = { app: win, P: P, F: F, bi: bi, picture: picture, status: win.statusLine, setBand: setBand,
    band: function () { return chosen; }, bandsState: bandsState };
})(window);
