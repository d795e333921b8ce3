/* The KALVIR page: LISTEN, KALVIR and FOCUS over the glass (a bar per detected S, grey as sung and orange as
 * left, under the dashed held line), Advanced with the de-esser's real parameters. Talks to the plug-in only
 * through NuvelRack: gestures out; values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelKalvirMacros;
  var F = M.FORMAT;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kFrequency: 0, kWidth: 1, kThreshold: 2, kAuto: 3, kRange: 4, kMode: 5, kListen: 6, kTrack: 7, kDetection: 8,
    kAudition: 9, kKalvir: 10, kPower: 11, kMix: 12, kSLevel: 13, kAutoLevel: 14
  };
  var S_LEVEL_OFF = -61;
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;
  var LOG = 1;

  var params = [
    { name: 'Frequency', min: 2000, max: 12000, default: 6300, display: LOG },
    { name: 'Width', min: 0.5, max: 3, default: 1.3 },
    { name: 'Threshold', min: -30, max: 10, default: 2 },
    { name: 'Legacy (unused)', type: 'enum', min: 0, max: 1, default: 1 },
    { name: 'Range', min: 0, max: 24, default: 10 },
    { name: 'Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Detection', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Audition', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Kalvir', min: 0, max: 100, default: 40 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'S Level', min: S_LEVEL_OFF, max: 0, default: S_LEVEL_OFF },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  var ADVANCED = [
    { id: 'kalvir-frequency', idx: P.kFrequency, name: 'Frequency', format: F.hz,
      info: 'Where the S\'s are looked for (Focus on the main screen). Towards 0: lower, for deep voices. Towards ' +
        '100: higher, for bright voices. Set it with Listen on, until you hear only S\'s.' },
    { id: 'kalvir-width', idx: P.kWidth, name: 'Width', format: F.oct,
      info: 'How wide a band of S sounds it listens to. Towards 0: narrow, only the exact S. Towards 100: wide, ' +
        'every hiss and T too. Widen it when some S\'s slip through; narrow it when words get dull.' },
    { id: 'kalvir-threshold', idx: P.kThreshold, name: 'Threshold', format: F.db,
      info: 'How loud an S must be (next to the vocal) before it is softened. Towards 0: even quiet S\'s are ' +
        'softened. Towards 100: only the loudest ones. Kalvir sets it for you; touch it when it catches too many ' +
        'or too few.' },
    { id: 'kalvir-range', idx: P.kRange, name: 'Range', format: F.db,
      info: 'The most an S is turned down. Towards 0: a light touch. Towards 100: deep cuts on the worst S\'s. ' +
        'Kalvir sets it for you; lower it if the singer starts to lisp.' },
    { id: 'kalvir-slevel', idx: P.kSLevel, name: 'S level', format: F.sLevel,
      info: 'Lets each S\'s own loudness decide how deep the cut goes: loud S\'s are cut hard, quiet ones only ' +
        'lightly (2 dB less cut for every 3 dB quieter). Towards 0: off - every S is cut by how much it stands ' +
        'out from the vocal, as before. Towards 100: only S\'s louder than this level get the full cut. Use it ' +
        'when the quiet S\'s start to lisp while the loud ones still need taming.' },
    { choice: ['Wide', 'Split'], id: 'kalvir-mode', idx: P.kMode, name: 'Mode',
      info: 'How an S is turned down. Wide: the whole vocal dips for a moment, the most natural. Split: only the ' +
        'S band dips, the rest stays. Use Split when Wide makes the vocal pump.' },
    { choice: ['Single vocal', 'Allround'], id: 'kalvir-detection', idx: P.kDetection, name: 'Detection',
      info: 'What it expects to hear. Single vocal: tuned for one voice, the most precise. Allround: anything ' +
        'else \u2014 groups, mixes, instruments. Leave it on Single vocal for a lead or a double.' },
    { 'switch': true, id: 'kalvir-audition', idx: P.kAudition, name: 'Audition', format: F.onOff,
      text: 'Hear only what the S\'s lose',
      info: 'Hear only what is removed from the S\'s. On: just the part taken away. Off: the vocal as normal. ' +
        'Use it to check that only S\'s go, not words.' },
    C.autoLevelItem('kalvir-autolevel', P.kAutoLevel),
    { id: 'kalvir-mix', idx: P.kMix, name: 'Mix', format: F.mix,
      info: 'How much of the de-essed sound you hear against the original. Towards 0: only the original vocal. ' +
        'Towards 100: only the de-essed one. Turn it down to let a little of the S\'s back; the MIX in the top ' +
        'bar is the same control.' }
  ];

  var picture = null;
  // Between two S's the reduction is back under 0.5 dB: "No S's yet" only while the window shows none softened.
  var status = Object.assign({}, M.STATUS, {
    bands: M.STATUS.bands.map(function (band, i) {
      if (i > 0) return band;
      return [band[0], function () { return picture && picture.showsBars() ? M.STATUS.bands[1][1] : band[1]; }];
    })
  });
  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: function (display, w) {
      picture = new C.pictures.Kalvir(display, w, { amount: function () { return R.value(P.kKalvir); } });
      return picture;
    },
    mix: P.kMix,
    power: P.kPower,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    status: status,
    row: {
      gap: 64,
      items: [
        { type: 'switch', id: 'kalvir-listen', idx: P.kListen, name: 'LISTEN', label: 'Hear only the S\'s' },
        { type: 'big', id: 'kalvir-kalvir', macro: 'kKalvir', linkBit: 0, name: 'KALVIR' },
        { type: 'small', id: 'kalvir-focus', idx: P.kFrequency, name: 'FOCUS', format: F.hz }
      ]
    },
    advanced: ADVANCED
  });

  // The held line follows the Kalvir dial.
  R.onParam(P.kKalvir, function () { if (picture) picture.kick(); });

  // ---- The plug-in's meter frames ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });

  root.KALVIR = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
