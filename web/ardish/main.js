/* The ARDISH page: the voice's spectrum as a mountain in the big glass with up to six numbered zones on it (the
 * kit's Hembra picture, no dividers), the zone buttons and the chosen zone's Listen, then the chosen zone's Mode,
 * Line, Range, Strength and Speed, and Advanced. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the meter frames, the zone block and the spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelArdishMacros;
  var H = C.hembraPage;
  var NZ = M.NZ;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var FIELDS = ['On', 'Freq', 'Width', 'Mode', 'Line', 'Range', 'Ratio', 'Knee', 'Attack', 'Release', 'Speed',
    'Listen'];
  var F = {};
  FIELDS.forEach(function (f, i) { F[f] = i; });
  var P = { kLookahead: 0, kMix: 1, kOutputDb: 2, kIn: 3, kTrack: 76, kPhase: 77, kLiftFloor: 78, kAutoLevel: 79 };
  function zi(z, field) {
    return 4 + 12 * z + F[field];
  }
  for (var zn = 0; zn < NZ; zn++) FIELDS.forEach(function (f) { P['kR' + (zn + 1) + f] = zi(zn, f); });

  var FREQ_RANGE = [30, 18000];
  var LINE_RANGE = [-60, 0];

  // The plug-in's names (Strength and Let Go are the fields Ratio and Release of the map).
  var ZONE_ROWS = [
    { name: 'On', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Freq', min: 30, max: 18000, display: 1 },
    { name: 'Width', min: 0.2, max: 6, default: 1, display: 1 },
    { name: 'Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Line', min: -60, max: 0, default: -24 },
    { name: 'Range', min: -24, max: 24, default: -6 },
    { name: 'Strength', min: 1, max: 20, default: 3, display: 1 },
    { name: 'Knee', min: 0, max: 24, default: 6 },
    { name: 'Attack', min: 0.1, max: 300, default: 10, display: 1 },
    { name: 'Let Go', min: 5, max: 3000, default: 120, display: 1 },
    { name: 'Speed', min: 0, max: 100, default: 50 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 }
  ];
  var params = [
    { name: 'Look Ahead', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 }
  ];
  for (var z0 = 0; z0 < NZ; z0++) {
    ZONE_ROWS.forEach(function (row) {
      var p = Object.assign({}, row, { name: 'R' + (z0 + 1) + ' ' + row.name });
      if (row.name === 'Freq') p['default'] = M.DEFAULT_HZ[z0];
      params.push(p);
    });
  }
  params.push({ name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Phase', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Lift Floor', min: -110, max: -30, default: -110 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 });

  var ms = H.formats.ms;
  var onOff = H.formats.onOff;

  var ADVANCED = [
    { id: 'ardish-attack', idx: zi(0, 'Attack'), name: 'Attack', format: ms, info: M.COPY.attack },
    { id: 'ardish-release', idx: zi(0, 'Release'), name: 'Let go', format: ms, info: M.COPY.release },
    { id: 'ardish-knee', idx: zi(0, 'Knee'), name: 'Knee', format: M.rangeText, info: M.COPY.knee },
    { 'switch': true, id: 'ardish-lookahead', idx: P.kLookahead, name: 'Look ahead', format: onOff,
      text: 'Catches every word\'s start', info: M.COPY.lookahead },
    { choice: ['Transparent', 'Classic', 'Linear'], id: 'ardish-phase', idx: P.kPhase, name: 'Phase', format: H.formats.choice,
      info: M.COPY.phase },
    { id: 'ardish-liftfloor', idx: P.kLiftFloor, name: 'Lift floor', format: M.rangeText, info: M.COPY.liftFloor },
    C.autoLevelItem('ardish-autolevel', P.kAutoLevel),
    { id: 'ardish-mix', idx: P.kMix, name: 'Mix', format: H.formats.percent, info: M.COPY.mix },
    { id: 'ardish-output', idx: P.kOutputDb, name: 'Output', format: M.rangeText, info: M.COPY.output }
  ];

  // ---- State ----
  var chosen = 0;
  var parts = H.parts(NZ, zi);
  var live = parts.live;
  var real = parts.real;
  var isOn = parts.isOn;
  var clampTo = H.clampTo;
  var norm = H.norm;

  // The zones as the picture and the status read them; a line is drawn where its parameter stands.
  function zonesState() {
    var out = [];
    for (var z = 0; z < NZ; z++) {
      var on = isOn(z);
      var cut = live[z].cut;
      var moving = Math.abs(cut) > 0.5;
      out.push({ n: z + 1, on: on, hz: real(z, 'Freq'), width: real(z, 'Width'), mode: Math.round(real(z, 'Mode')),
        line: real(z, 'Line'), cut: cut, cutting: moving, moving: moving,
        chosen: z === chosen && on });
    }
    return out;
  }
  function statusNow() { return M.statusText(zonesState(), chosen); }

  // ---- The page ----
  var status = Object.assign({}, M.STATUS, { always: true, bands: [[Infinity, statusNow]] });
  var win = C.series({
    macros: M,
    P: P,
    params: params,
    bigGlass: true,
    picture: C.picture(C.pictures.Hembra),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    status: status,
    row: { gap: 24, items: [] },
    advanced: ADVANCED
  });
  var picture = win.picture;
  if (win.statusLine && win.statusLine.el) win.statusLine.el.classList.add('fc-show-units');
  var adv = win.series.adv;

  // Row 1: the zone buttons and the chosen zone's Listen.
  var chooser = H.chooserRow(win, { id: 'ardish', part: 'zone', name: 'ZONE',
    info: { title: 'Zone', text: M.COPY.ZONE }, about: 'What the zones are', count: NZ, label: 'Zones', what: 'Zone',
    onChoose: function (z) {
      if (isOn(z)) setZone(z);
      else addZone(z, M.DEFAULT_HZ[z]);
    },
    onToggle: function (z) { if (isOn(z)) removeZone(z); },
    listen: zi(0, 'Listen'), listenLabel: 'Hear only this zone', listenInfo: M.COPY.LISTEN });
  var split = chooser.split;
  var buttons = chooser.buttons;

  // Row 2: the chosen zone.
  var mode = win.choicePill({ id: 'ardish-mode', idx: zi(0, 'Mode'), name: 'MODE', options: M.MODES,
    label: 'Mode: choose', info: { title: 'Mode', text: M.COPY.MODE } });
  var line = win.small({ id: 'ardish-line', idx: zi(0, 'Line'), name: 'LINE', format: M.lineText, reading: true,
    info: { title: 'Line', text: M.COPY.LINE } });
  var range = win.small({ id: 'ardish-range', idx: zi(0, 'Range'), name: 'RANGE', format: M.rangeText,
    reading: true, info: { title: 'Range', text: M.COPY.RANGE } });
  var strength = win.small({ id: 'ardish-strength', idx: zi(0, 'Ratio'), name: 'STRENGTH', format: M.ratioText,
    reading: true, info: { title: 'Strength', text: M.COPY.STRENGTH } });
  var speed = win.small({ id: 'ardish-speed', idx: zi(0, 'Speed'), name: 'SPEED', scale: M.COPY.SPEED_SCALE,
    info: { title: 'Speed', text: M.COPY.SPEED } });
  [mode, line, range, strength].forEach(function (c) { c.el.classList.add('fc-show-units'); });
  // The mode sentence is long: it wraps under the pill instead of pushing the dials out of the window.
  mode.el.style.width = '170px';
  mode.lineEl.style.whiteSpace = 'normal';
  mode.lineEl.style.textAlign = 'center';
  var zoneDials = [line, range, strength, speed];
  var zoneControls = [[mode, 'Mode'], [line, 'Line'], [range, 'Range'], [strength, 'Ratio'], [speed, 'Speed'],
    [chooser.listen, 'Listen'], [adv[0], 'Attack'], [adv[1], 'Release'], [adv[2], 'Knee']];

  // ---- Refresh, coalesced: any number of triggers in one task give one refresh ----
  var refresh = H.coalesce(refreshNow);
  function refreshNow() {
    var state = zonesState();
    buttons.set(state.map(function (s, z) { return { on: s.on, chosen: z === chosen, free: !s.on }; }));
    if (picture) picture.setSpots(state);
    var isChosenOn = state[chosen].on;
    mode.setText(isChosenOn ? M.modeSentence(chosen + 1, state[chosen].mode) : 'Choose a zone, or add one');
    mode.el.classList.toggle('fc-dim', !isChosenOn);
    zoneDials.forEach(function (d) { d.setDim(!isChosenOn); });
    split.el.setAttribute('data-chosen', String(chosen + 1));
    if (win.statusLine) win.statusLine.flush();
  }

  // ---- Choosing, adding and removing zones ----
  function setZone(z) {
    chosen = clampTo(Math.round(Number(z)) || 0, 0, NZ - 1);
    H.rebind(zoneControls, zi, chosen);
    refresh();
  }
  function addZone(z, hz, lineDb) {
    R.gesture(zi(z, 'Freq'), norm(zi(z, 'Freq'), clampTo(hz, FREQ_RANGE[0], FREQ_RANGE[1])));
    if (lineDb !== undefined && lineDb !== null && isFinite(lineDb)) {
      var lineIdx = zi(z, 'Line');
      R.gesture(lineIdx, norm(lineIdx, clampTo(Math.round(lineDb * 2) / 2, LINE_RANGE[0], LINE_RANGE[1])));
    }
    R.gesture(zi(z, 'On'), 1);
    setZone(z);
  }
  function removeZone(z) {
    R.gesture(zi(z, 'On'), 0);
    if (z !== chosen) {
      refresh();
      return;
    }
    for (var k = 0; k < NZ; k++) {
      if (k !== z && isOn(k)) {
        setZone(k);
        return;
      }
    }
    refresh();
  }

  // ---- The picture's pointer ----
  function tipOf(z) {
    var s = zonesState()[z];
    return M.hzText(s.hz) + ' \u00b7 ' + M.lineText(s.line);
  }
  if (picture) {
    picture.onChoose = function (z) { if (z !== chosen) setZone(z); };
    picture.onAdd = function (hz, lineDb) {
      for (var z = 0; z < NZ; z++) {
        if (!isOn(z)) {
          addZone(z, hz, lineDb);
          return;
        }
      }
    };
    picture.onFreqStart = function (z) { R.beginGesture(zi(z, 'Freq')); };
    picture.onFreq = function (z, hz) {
      var idx = zi(z, 'Freq');
      R.setFromUI(idx, norm(idx, clampTo(hz, FREQ_RANGE[0], FREQ_RANGE[1])));
      picture.setTip(z, tipOf(z));
    };
    picture.onFreqEnd = function (z) {
      R.endGesture(zi(z, 'Freq'));
      picture.setTip(z, null);
    };
    H.dragLines(picture, function (z, alt) {
      var lines = [];
      for (var k = 0; k < NZ; k++) if (k === z || (alt && isOn(k))) lines.push([k, zi(k, 'Line')]);
      return lines;
    }, tipOf, false);
    picture.onWheel = function (z, direction, fine) {
      if (z !== chosen) setZone(z);
      var idx = zi(z, 'Width');
      R.gesture(idx, clampTo(R.value(idx) + direction * (fine ? 0.002 : 0.02), 0, 1));
    };
    picture.onRemove = function (z) { removeZone(z); };
  }

  // ---- Parameter changes ----
  for (var zp = 0; zp < NZ; zp++) {
    FIELDS.forEach(function (f) {
      var z = zp;
      R.onParam(zi(z, f), function (n, source) {
        if (source === 'init') return;
        if (f === 'Mode' && z === chosen) setZone(z);
        else refresh();
      });
    });
  }
  R.afterParamsInfo(function () {
    for (var z = 0; z < NZ; z++) {
      if (isOn(z)) {
        setZone(z);
        return;
      }
    }
    setZone(0);
  });

  // ---- The plug-in's messages: the zone block is two unused floats, then four per zone ----
  H.listen(win, picture, function (view, floats) {
    for (var z = 0; z < NZ; z++) {
      if (!H.readBand(view, floats, 2 + 4 * z, live[z])) break;
    }
    refresh();
  });

  setZone(0);
  root.ARDISH = { app: win, P: P, F: F, zi: zi, picture: picture, status: win.statusLine, setZone: setZone,
    zone: function () { return chosen; }, zonesState: zonesState };
})(window);
