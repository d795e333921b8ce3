/* The IRVOLT page: DISTANCE, IRVOLT and BRIGHT over the glass (each sung word a grey block, the room's tail
 * behind it in orange), Advanced with every reverb parameter. Talks to the plug-in only through NuvelRack:
 * gestures out; values and the meter records in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelIrvoltMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kAlgorithm: 0, kPreDelay: 1, kPreDelaySync: 2, kPreDelayNote: 3, kDecay: 4, kSize: 5, kDamping: 6,
    kLowDamp: 7, kDiffusion: 8, kModulation: 9, kBalance: 10, kLowCut: 11, kHighCut: 12, kWidth: 13, kDuck: 14,
    kDuckRelease: 15, kMix: 16, kIn: 17, kTrack: 18, kDistance: 19, kIrvolt: 20, kBright: 21, kSend: 22
  };
  var NOTES = ['1/64', '1/32T', '1/32', '1/32D', '1/16T', '1/16', '1/16D', '1/8T', '1/8', '1/8D', '1/4'];
  var LOG = 1;

  var percentParam = root.NuvelCleanMacros.percentParam;
  var switchParam = root.NuvelCleanMacros.switchParam;
  var params = [
    { name: 'Algorithm', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Pre-Delay', min: 0, max: 250, default: 20 },
    switchParam('Pre-Delay Sync', 0),
    { name: 'Pre-Delay Note', type: 'enum', min: 0, max: NOTES.length - 1, default: 5 },
    { name: 'Decay', min: 0.2, max: 20, default: 1.8, display: LOG },
    percentParam('Size', 50),
    percentParam('Damping', 40),
    percentParam('Low Damp', 20),
    percentParam('Diffusion', 70),
    percentParam('Modulation', 30),
    percentParam('Early/Late', 60),
    { name: 'Low Cut', min: 20, max: 1000, default: 120, display: LOG },
    { name: 'High Cut', min: 1000, max: 20000, default: 10000, display: LOG },
    percentParam('Width', 100),
    percentParam('Duck', 0),
    { name: 'Duck Release', min: 50, max: 2000, default: 300, display: LOG },
    percentParam('Mix', 25),
    switchParam('In', 1),
    switchParam('Track', 0),
    percentParam('Distance', 30),
    percentParam('Irvolt', 45),
    percentParam('Bright', 50),
    switchParam('Send', 0)
  ];

  var CTRL_TAG_METERS = 0;
  var MSG_TAG_METERS = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var SIGNAL_DB = -60;   // an input above this is a voice
  var SCROLL_MS = 1500;  // the words keep moving this long after the last voice

  // ---- Texts ----
  function rounded(unit) {
    return function (v) { return Math.round(v) + unit; };
  }
  function hzText(v) {
    return v < 1000 ? Math.round(v) + ' Hz' : (v / 1000).toFixed(1) + ' kHz';
  }

  var ADVANCED = [
    { choice: ['Plate', 'Hall', 'Room'], id: 'verb-algorithm', idx: P.kAlgorithm, name: 'Algorithm',
      info: 'The kind of reverb. Plate: smooth and bright, the classic vocal sound. Hall: big and spacious. Room: ' +
        'small and natural. Plate suits most vocals.' },
    { id: 'verb-decay', idx: P.kDecay, name: 'Decay', format: function (v) { return v.toFixed(2) + ' s'; },
      info: 'How long the room rings (to \u221260 dB). Towards 0: short. Towards 100: very long. Irvolt sets it ' +
        'for you.' },
    { id: 'verb-size', idx: P.kSize, name: 'Size', format: rounded(' %'),
      info: 'The size of the room\'s pattern. Towards 0: small and dense. Towards 100: large and spacious. Irvolt ' +
        'sets it for you.' },
    { id: 'verb-mix', idx: P.kMix, name: 'Mix', format: rounded(' %'),
      info: 'How much of the room you hear against the vocal. Towards 0: only the dry vocal. Towards 100: only ' +
        'the room. Distance sets it for you; the MIX in the top bar is the same control.' },
    { id: 'verb-predelay', idx: P.kPreDelay, name: 'Pre-delay', format: rounded(' ms'),
      info: 'The gap before the room starts. Towards 0: the room starts at once. Towards 100: a long gap, the ' +
        'voice clear in front. Distance sets it for you.' },
    { id: 'verb-damping', idx: P.kDamping, name: 'Damping', format: rounded(' %'),
      info: 'How quickly the top dies away in the room. Towards 0: the top rings on, bright. Towards 100: it dies ' +
        'away fast, dark. Bright sets it for you.' },
    { id: 'verb-lowdamp', idx: P.kLowDamp, name: 'Low damp', format: rounded(' %'),
      info: 'How quickly the low end dies away. Towards 0: the lows ring on, warm. Towards 100: they die away ' +
        'fast, clean. Raise it if the room gets muddy.' },
    { id: 'verb-diffusion', idx: P.kDiffusion, name: 'Diffusion', format: rounded(' %'),
      info: 'How smooth the room is. Towards 0: grainy, separate echoes. Towards 100: dense and smooth. Keep it ' +
        'high on a vocal.' },
    { id: 'verb-modulation', idx: P.kModulation, name: 'Modulation', format: rounded(' %'),
      info: 'A slow movement in the tail that keeps it from ringing metallic. Towards 0: still, it can ring ' +
        'metallic. Towards 100: lush and moving. Raise it if the tail sounds metallic.' },
    { id: 'verb-balance', idx: P.kBalance, name: 'Early / late', format: rounded(' %'),
      info: 'The first reflections against the tail. Towards 0: only the early reflections, a sense of room. ' +
        'Towards 100: only the tail, a wash. Lean early for closeness, late for a dreamy wash.' },
    { id: 'verb-lowcut', idx: P.kLowCut, name: 'Low cut', format: function (v) { return v <= 20.5 ? 'off' : hzText(v); },
      info: 'Takes the low end out of the room. Towards 0: a full, warm room. Towards 100: a thin room that stays ' +
        'out of the vocal\'s body. Raise it when the room makes the mix muddy.' },
    { id: 'verb-highcut', idx: P.kHighCut, name: 'High cut',
      format: function (v) { return v >= 19999 ? 'off' : hzText(v); },
      info: 'Takes the top out of the room. Towards 0: a dark room. Towards 100: a bright room. Lower it when the ' +
        'room makes the S\'s splash.' },
    { id: 'verb-width', idx: P.kWidth, name: 'Width', format: rounded(' %'),
      info: 'How wide the room is in stereo. Towards 0: in the middle. Towards 100: out on both sides. Widen it to ' +
        'make space around the vocal.' },
    { id: 'verb-duck', idx: P.kDuck, name: 'Duck', format: rounded(' %'),
      info: 'Lowers the room while the voice sings, so the words stay clear. Towards 0: the room stays at full ' +
        'level. Towards 100: it waits until the voice stops. Raise it when the room blurs the words.' },
    { id: 'verb-duckrelease', idx: P.kDuckRelease, name: 'Duck release', format: rounded(' ms'),
      info: 'How quickly the room comes back after a word. Towards 0: at once. Towards 100: it swells back ' +
        'slowly. Set it with Duck up.' },
    { pill: NOTES, id: 'verb-note', idx: P.kPreDelayNote, name: 'Pre-delay note',
      info: 'The note value for a synced pre-delay. 1/64 \u2013 1/32: a tight gap. 1/16 \u2013 1/4: a clear gap ' +
        'in time with the song. T: triplet. D: dotted. It only matters with Pre-delay sync on.' },
    { 'switch': true, id: 'verb-send', idx: P.kSend, name: 'Send', text: 'Only the room comes out',
      info: 'Leaves your vocal out, so only the room comes out of IRVOLT. On: only the room, as loud as Distance ' +
        'and MIX make it (all of it from MIX 50 % up). Off: your vocal with the room blended in. Turn it on when ' +
        'IRVOLT sits on a send (aux) track, and set how much room with the send.' },
    { 'switch': true, id: 'verb-sync', idx: P.kPreDelaySync, name: 'Pre-delay sync',
      text: 'Pre-delay follows the tempo',
      info: 'Sets the pre-delay to a note value at the song\'s tempo. On: the gap follows the beat. Off: ' +
        'Pre-delay sets it in milliseconds. Turn it on for a gap that grooves with the song.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Irvolt, {
      decay: function () { return R.valueReal(P.kDecay); },
      distance: function () { return R.value(P.kDistance); },
      bright: function () { return R.value(P.kBright); }
    }),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 40,
      items: [
        { type: 'small', id: 'irvolt-distance', macro: 'kDistance', linkBit: 0, name: 'DISTANCE' },
        { type: 'big', id: 'irvolt-irvolt', macro: 'kIrvolt', linkBit: 1, name: 'IRVOLT' },
        { type: 'small', id: 'irvolt-bright', macro: 'kBright', linkBit: 2, name: 'BRIGHT' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  [P.kDecay, P.kDistance, P.kBright].forEach(function (idx) {
    R.onParam(idx, function (n, source) { if (source !== 'init') picture.kick(); });
  });

  // ---- The meter records: [frame ms, n, then n x {input, output, wet, duck dB}] ----
  var audioMs = 0;
  var lastSignalMs = -Infinity;
  C.onRecords(win, CTRL_TAG_METERS, MSG_TAG_METERS, 4, function (records, i) {
    var ms = records.ms;
    var inDb = records.at(i, 0);
    audioMs += ms;
    if (inDb > SIGNAL_DB) lastSignalMs = audioMs;
    picture.push(inDb, ms, audioMs - lastSignalMs < SCROLL_MS);
    win.statusLine.push(100 * R.value(P.kIrvolt), ms, inDb > SIGNAL_DB, false);
  });

  root.IRVOLT = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
