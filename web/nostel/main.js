/* The NOSTEL page: SPEED, NOSTEL and LIFT over the three-zone picture, Advanced with the holds, loudnesses, splits
 * and times. Talks to the plug-in only through NuvelRack: gestures out; values, the macro links, the meter frames,
 * the band readings and the input spectrum in. Dragging a zone's line sets its hold; dragging a divider its
 * split. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelNostelMacros;

  // ---- The parameter mirror: mirrors EParams in NuvelNostel.h, and only ever grows at its end ----
  var P = {
    kNostel: 0, kSpeed: 1, kLift: 2, kLowHold: 3, kMidHold: 4, kHighHold: 5, kLowTrim: 6, kMidTrim: 7, kHighTrim: 8,
    kXoverLow: 9, kXoverHigh: 10, kLiftAmount: 11, kAttack: 12, kRelease: 13, kKnee: 14, kLookahead: 15, kMix: 16,
    kOutputDb: 17, kIn: 18, kTrack: 19
  };
  // Control tags: meter 0 (message 0), bands 1 (message 2) and spectrum 3 (message 4), read by the kit's zone
  // feeds; the macro links on 101.
  var CTRL_TAG_MACRO_LINKS = 101;
  var HOLDS = [P.kLowHold, P.kMidHold, P.kHighHold];

  var params = [
    { name: 'Nostel', min: 0, max: 100, default: 50 },
    { name: 'Speed', min: 0, max: 100, default: 50 },
    { name: 'Lift', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Low Hold', min: 0, max: 100, default: 50 },
    { name: 'Mid Hold', min: 0, max: 100, default: 50 },
    { name: 'High Hold', min: 0, max: 100, default: 50 },
    { name: 'Low Loudness', min: -12, max: 12, default: 0 },
    { name: 'Mid Loudness', min: -12, max: 12, default: 0 },
    { name: 'High Loudness', min: -12, max: 12, default: 0 },
    { name: 'Low-Mid Split', min: 60, max: 1000, default: 250, display: 1 },
    { name: 'Mid-High Split', min: 1000, max: 12000, default: 3000, display: 1 },
    { name: 'Lift Amount', min: 0, max: 12, default: 6 },
    { name: 'Attack', min: 0.3, max: 100, default: 10, display: 1 },
    { name: 'Let Go', min: 20, max: 1500, default: 150, display: 1 },
    { name: 'Knee', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Look Ahead', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Value formats: the three-zone pages' own, and the holds as a share of Nostel ----
  var FORMATS = Object.assign({}, C.pictureKit.zoneFormats, {
    hold: function (v) {
      return (v / 50).toFixed(2) + ' \u00d7 Nostel';
    }
  });

  var ADVANCED = M.ADVANCED.map(function (a) {
    var o = Object.assign({}, a, { idx: P[a.param] });
    delete o.param;
    if (typeof a.format === 'string') o.format = FORMATS[a.format];
    return o;
  });

  var picture = null;
  var status = Object.assign({}, M.STATUS, {
    bands: M.STATUS.bands.map(function (b, i) {
      return i < 3 ? b : [b[0], function () { return M.holdingText(picture ? picture.over() : []); }];
    })
  });

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: function (display, w) {
      picture = new C.pictures.Nostel(display, w);
      return picture;
    },
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    status: status,
    row: {
      gap: 48,
      items: [
        { type: 'small', id: 'nostel-speed', macro: 'kSpeed', linkBit: 0, name: 'SPEED' },
        { type: 'big', id: 'nostel-nostel', idx: P.kNostel, name: 'NOSTEL' },
        { type: 'switch', id: 'nostel-lift', idx: P.kLift, name: 'LIFT', text: 'Bring the quiet parts up too' }
      ]
    },
    advanced: ADVANCED
  });

  // ---- The lines follow Nostel and the holds ----
  function realOf(idx) {
    return R.valueReal(idx);
  }
  function setReal(idx, real) {
    R.setFromUI(idx, R.math.toNormalized(R.param(idx), real));
  }
  function refreshLines() {
    picture.setLineOffsets(HOLDS.map(function (idx) {
      return M.lineShowDb(M.bandAmount(realOf(P.kNostel), realOf(idx)));
    }));
  }
  [P.kNostel].concat(HOLDS).forEach(function (idx) { R.onParam(idx, refreshLines); });

  // ---- Dragging a line: its hold (Alt: all three by the same amount) ----
  var drag = null;
  picture.onLineStart = function (b, alt) {
    drag = { band: b, alt: !!alt, start: HOLDS.map(realOf) };
    (drag.alt ? HOLDS : [HOLDS[b]]).forEach(function (idx) { R.beginGesture(idx); });
    picture.setTip(b, M.COPY.zones[b] + ' \u00b7 line' + (drag.alt ? 's' : ''));
  };
  picture.onLine = function (b, db) {
    if (!drag) return;
    var start = drag.start[drag.band];
    var want = M.holdForLineMove(realOf(P.kNostel), start, db);
    var delta = want - start;
    HOLDS.forEach(function (idx, k) {
      if (drag.alt || k === drag.band) setReal(idx, Math.max(0, Math.min(100, drag.start[k] + delta)));
    });
    var n = Math.abs(Math.round(want - start));
    var tip = M.COPY.zones[drag.band] + ' \u00b7 line' + (drag.alt ? 's' : '');
    if (n !== 0) tip += ' ' + n + (want > start ? ' lower' : ' higher');
    picture.setTip(drag.band, tip);
  };
  picture.onLineEnd = function () {
    if (!drag) return;
    (drag.alt ? HOLDS : [HOLDS[drag.band]]).forEach(function (idx) { R.endGesture(idx); });
    drag = null;
    picture.setTip(0, null);
  };
  // The preset pill records normalised values.
  picture.onLineReset = function (b) {
    var ref = win.presetRef(HOLDS[b]);
    R.gesture(HOLDS[b], typeof ref === 'number' && isFinite(ref) ? ref : R.math.toNormalized(R.param(HOLDS[b]), 50));
  };

  // ---- Dragging a divider: the split, an octave from the other at least ----
  C.pictureKit.bindZoneDividers(picture, P.kXoverLow, P.kXoverHigh);

  // ---- The plug-in's display messages: meters to the status line, bands and spectrum to the picture ----
  C.pictureKit.listenZoneFeeds(win, picture, function () {
    return M.statusValue(R.value(P.kNostel), picture.over(), picture.lifting());
  });

  root.NOSTEL = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
