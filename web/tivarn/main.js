/* The TIVARN page: TIVARN, SPREAD and APART over the glass (the stage from above, the vocal in the middle and
 * the added singers around it), Advanced with every doubler parameter. Talks to the plug-in only through
 * NuvelRack: gestures out; values and the meter records in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelTivarnMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kMode: 0, kVoices: 1, kDetune: 2, kTime: 3, kHumanize: 4, kWidth: 5, kTone: 6, kDoubles: 7, kMix: 8,
    kTivarnIn: 9, kTrack: 10, kTivarn: 11, kApart: 12
  };

  var percentParam = root.NuvelCleanMacros.percentParam;
  var switchParam = root.NuvelCleanMacros.switchParam;
  var params = [
    { name: 'Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Voices', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Detune', min: 0, max: 30, default: 10 },
    { name: 'Time', min: 5, max: 40, default: 18 },
    percentParam('Humanize', 30),
    percentParam('Width', 80),
    { name: 'Tone', min: -6, max: 0, default: -2 },
    { name: 'Doubles', min: -36, max: 6, default: -6 },
    percentParam('Mix', 100),
    switchParam('Tivarn In', 1),
    switchParam('Track', 0),
    percentParam('Tivarn', 60),
    percentParam('Apart', 35)
  ];

  var CTRL_TAG_METERS = 0;
  var MSG_TAG_METERS = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var SIGNAL_DB = -60;   // an input above this is a voice
  var DOUBLES_OFF_DB = -35.95;

  // ---- Texts ----
  function percentText(v) {
    return Math.round(v) + ' %';
  }
  var I = M.COPY.INFO;
  var ADVANCED = [
    { id: 'tivarn-doubles', idx: P.kDoubles, name: 'Doubles',
      format: function (v) { return v <= DOUBLES_OFF_DB ? 'off' : M.dbText(v); }, info: I.doubles },
    { id: 'tivarn-detune', idx: P.kDetune, name: 'Detune', format: function (v) { return v.toFixed(1) + ' cents'; },
      info: I.detune },
    { id: 'tivarn-time', idx: P.kTime, name: 'Time', format: function (v) { return v.toFixed(1) + ' ms'; },
      info: I.time },
    { id: 'tivarn-humanize', idx: P.kHumanize, name: 'Humanize', format: percentText, info: I.humanize },
    { choice: ['2', '4'], aria: ['Two', 'Four'], id: 'tivarn-voices', idx: P.kVoices, name: 'Voices',
      info: I.voices },
    { id: 'tivarn-tone', idx: P.kTone, name: 'Tone', format: M.dbText, info: I.tone },
    { id: 'tivarn-mix', idx: P.kMix, name: 'Mix', format: percentText, info: I.mix },
    { choice: ['Insert', 'Send'], id: 'tivarn-send', idx: P.kMode, name: 'Send mode',
      text: 'Only the copies, for a send', info: I.send }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Tivarn, {
      tivarn: function () { return R.value(P.kTivarn); },
      width: function () { return R.value(P.kWidth); },
      apart: function () { return R.value(P.kApart); },
      voices: function () { return R.valueReal(P.kVoices) >= 0.5 ? 4 : 2; }
    }),
    mix: P.kMix,
    power: P.kTivarnIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 40,
      items: [
        { type: 'big', id: 'tivarn-tivarn', macro: 'kTivarn', linkBit: 0, name: 'TIVARN' },
        { type: 'small', id: 'tivarn-spread', idx: P.kWidth, name: 'SPREAD' },
        { type: 'small', id: 'tivarn-apart', macro: 'kApart', linkBit: 1, name: 'APART' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  [P.kTivarn, P.kWidth, P.kApart, P.kVoices].forEach(function (idx) {
    R.onParam(idx, function () { picture.kick(); });
  });

  // ---- The meter records: [frame ms, n, then n x {input dB, output dB, correlation, energy dB}] ----
  C.onRecords(win, CTRL_TAG_METERS, MSG_TAG_METERS, 4, function (records, i) {
    win.statusLine.push(100 * R.value(P.kTivarn), records.ms, records.at(i, 0) > SIGNAL_DB, false);
  });

  root.TIVARN = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
