/* The RUSKAN page: RUSKAN and MOTION over the glass (one voice opening into the two moving sides), Advanced with
 * every chorus parameter. Talks to the plug-in only through NuvelRack: gestures out; values and the meter records
 * in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelRuskanMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kMode: 0, kRate: 1, kDepth: 2, kVoices: 3, kSpread: 4, kTone: 5, kMix: 6, kIn: 7, kTrack: 8, kRuskan: 9,
    kMotion: 10
  };
  var LOG = 1;

  var percentParam = root.NuvelCleanMacros.percentParam;
  var switchParam = root.NuvelCleanMacros.switchParam;
  var params = [
    { name: 'Mode', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Rate', min: 0.05, max: 10, default: 0.8, display: LOG },
    percentParam('Depth', 35),
    { name: 'Voices', type: 'enum', min: 0, max: 2, default: 1 },
    percentParam('Spread', 70),
    { name: 'Tone', min: 0, max: 100, default: 40 },
    percentParam('Mix', 35),
    switchParam('In', 1),
    switchParam('Track', 0),
    percentParam('Ruskan', 60),
    percentParam('Motion', 30)
  ];

  var CTRL_TAG_METERS = 0;
  var MSG_TAG_METERS = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var SIGNAL_DB = -60;   // an input above this is a voice

  // ---- Texts ----
  function percentText(v) {
    return Math.round(v) + ' %';
  }
  var I = M.COPY.INFO;
  var ADVANCED = [
    { choice: ['Chorus', 'Ensemble', 'Vibrato'], id: 'chorus-mode', idx: P.kMode, name: 'Mode', info: I.mode },
    { id: 'chorus-rate', idx: P.kRate, name: 'Rate', format: function (v) { return v.toFixed(2) + ' Hz'; },
      info: I.rate },
    { id: 'chorus-depth', idx: P.kDepth, name: 'Depth', format: percentText, info: I.depth },
    { id: 'chorus-spread', idx: P.kSpread, name: 'Spread', format: percentText, info: I.spread },
    { choice: ['1', '2', '3'], aria: ['One', 'Two', 'Three'], id: 'chorus-voices', idx: P.kVoices, name: 'Voices',
      info: I.voices },
    { id: 'chorus-tone', idx: P.kTone, name: 'Tone', format: function (v) { return v <= 0.05 ? 'off' : percentText(v); },
      info: I.tone },
    { id: 'chorus-mix', idx: P.kMix, name: 'Mix', format: percentText, info: I.mix }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Ruskan, {
      ruskan: function () { return R.value(P.kRuskan); },
      motion: function () { return R.value(P.kMotion); },
      rate: function () { return R.valueReal(P.kRate); }
    }),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 64,
      items: [
        { type: 'big', id: 'ruskan-ruskan', macro: 'kRuskan', linkBit: 0, name: 'RUSKAN' },
        { type: 'small', id: 'ruskan-motion', macro: 'kMotion', linkBit: 1, name: 'MOTION' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  [P.kRuskan, P.kMotion, P.kRate].forEach(function (idx) {
    R.onParam(idx, function () { picture.kick(); });
  });

  // ---- The meter records: [frame ms, n, then n x {input dB, output dB, LFO phase}] ----
  C.onRecords(win, CTRL_TAG_METERS, MSG_TAG_METERS, 3, function (records, i) {
    var state = M.ruskanState(R.value(P.kRuskan), R.value(P.kMotion));
    win.statusLine.push(state, records.ms, records.at(i, 0) > SIGNAL_DB, false);
  });

  root.RUSKAN = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
