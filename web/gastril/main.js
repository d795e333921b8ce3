/* The GASTRIL page: REPEAT EVERY over the glass, REPEATS and LOUDNESS (each sung word a grey block, its predicted
 * repeats in orange after it), Advanced with every delay parameter. Talks to the plug-in only through NuvelRack:
 * gestures out; values, the repeats message and the meter records in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelGastrilMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kTimeMode: 0, kTime: 1, kNote: 2, kFeedback: 3, kLowCut: 4, kHighCut: 5, kDrive: 6, kWow: 7, kPingPong: 8,
    kWidth: 9, kDuck: 10, kDuckRelease: 11, kMix: 12, kTimeChange: 13, kIn: 14, kTrack: 15, kRepeat: 16,
    kRepeats: 17, kLoudness: 18, kSend: 19, kHalfTime: 20
  };
  var NOTES = ['1/32T', '1/32', '1/32D', '1/16T', '1/16', '1/16D', '1/8T', '1/8', '1/8D', '1/4T', '1/4', '1/4D',
    '1/2T', '1/2', '1/2D', '1/1T', '1/1', '1/1D'];
  var SEGMENTS = ['1 beat', '\u00bd beat', '\u00bc beat', 'Dotted', 'Triplet'];
  var HALF_SEGMENTS = ['2 beats', '1 beat', '\u00bd beat', 'Dotted', 'Triplet'];
  var LOG = 1;

  var percentParam = root.NuvelCleanMacros.percentParam;
  var switchParam = root.NuvelCleanMacros.switchParam;
  var params = [
    { name: 'Time Mode', type: 'enum', min: 0, max: 1, default: 1 },
    { name: 'Time', min: 5, max: 5000, default: 375, display: LOG },
    { name: 'Note', type: 'enum', min: 0, max: NOTES.length - 1, default: 10 },
    { name: 'Feedback', min: 0, max: 110, default: 35 },
    { name: 'Low Cut', min: 20, max: 2000, default: 200, display: LOG },
    { name: 'High Cut', min: 1000, max: 20000, default: 6000, display: LOG },
    percentParam('Drive', 15),
    percentParam('Wow', 10),
    switchParam('Ping-Pong', 0),
    percentParam('Width', 100),
    percentParam('Duck', 0),
    { name: 'Duck Release', min: 50, max: 2000, default: 300, display: LOG },
    percentParam('Mix', 25),
    { name: 'Time Change', type: 'enum', min: 0, max: 1, default: 0 },
    switchParam('In', 1),
    switchParam('Track', 0),
    { name: 'Repeat Every', type: 'enum', min: 0, max: 4, default: 1 },
    percentParam('Repeats', 35),
    percentParam('Loudness', 35),
    switchParam('Send', 0),
    switchParam('Half Time', 0)
  ];

  var CTRL_TAG_METERS = 0;
  var MSG_TAG_METERS = 0;
  var CTRL_TAG_REPEATS = 1;
  var MSG_TAG_REPEATS = 2;
  var CTRL_TAG_MACRO_LINKS = 101;
  var SIGNAL_DB = -60;   // an input above this is a voice
  var SCROLL_MS = 4000;  // the words keep moving this long after the last voice

  // ---- Texts ----
  function rounded(unit) {
    return function (v) { return Math.round(v) + unit; };
  }
  function hzText(v) {
    return v < 1000 ? Math.round(v) + ' Hz' : (v / 1000).toFixed(1) + ' kHz';
  }
  function msText(v) {
    return v < 1000 ? Math.round(v) + ' ms' : (v / 1000).toFixed(2) + ' s';
  }

  var ADVANCED = [
    { pill: NOTES, id: 'delay-note', idx: P.kNote, name: 'Note',
      info: 'The synced repeat time as a note value. 1/32 \u2013 1/16: quick slaps. 1/8 \u2013 1/4: the usual ' +
        'echoes. 1/2 \u2013 1/1: wide, slow echoes. T: triplet, rolling. D: dotted, bouncy. Repeat every sets it ' +
        'for you; touch it for a value the top row doesn\'t offer.' },
    { id: 'delay-feedback', idx: P.kFeedback, name: 'Feedback', format: rounded(' %'),
      info: 'How much of each repeat comes back. Towards 0: a single echo. Towards 100: the echoes keep growing ' +
        '(over 100 % they swell). Repeats sets it for you; touch it for an exact tail.' },
    { id: 'delay-mix', idx: P.kMix, name: 'Mix', format: rounded(' %'),
      info: 'How loud the echoes are against the vocal. Towards 0: no echo. Towards 100: only the echoes. ' +
        'Loudness sets it for you; the MIX in the top bar is the same control.' },
    { id: 'delay-time', idx: P.kTime, name: 'Time', format: msText,
      info: 'The repeat time in milliseconds, when not synced. Towards 0: a quick slap. Towards 100: long, ' +
        'far-apart echoes. Use it with Sync off, for a time that doesn\'t follow the song.' },
    { id: 'delay-lowcut', idx: P.kLowCut, name: 'Low cut',
      format: function (v) { return v <= 20.5 ? 'off' : hzText(v); },
      info: 'Takes the low end out of the repeats (in the loop). Towards 0: full, warm echoes. Towards 100: thin ' +
        'echoes that stay out of the vocal\'s body. Raise it when the echoes make the mix muddy.' },
    { id: 'delay-highcut', idx: P.kHighCut, name: 'High cut',
      format: function (v) { return v >= 19999 ? 'off' : hzText(v); },
      info: 'Takes the top out of the repeats (in the loop): each one darker. Towards 0: dark, soft echoes. ' +
        'Towards 100: bright, clear echoes. Lower it when the echoes compete with the words.' },
    { id: 'delay-drive', idx: P.kDrive, name: 'Drive', format: rounded(' %'),
      info: 'A little tape-style dirt on the repeats. Towards 0: clean echoes. Towards 100: gritty, saturated ' +
        'echoes. Add a little for a vintage feel.' },
    { id: 'delay-wow', idx: P.kWow, name: 'Wow', format: rounded(' %'),
      info: 'A slow tape wobble in the repeats. Towards 0: a steady pitch. Towards 100: a warped, seasick ' +
        'wobble. Add a touch for a lo-fi, tape-echo feel.' },
    { id: 'delay-width', idx: P.kWidth, name: 'Width', format: rounded(' %'),
      info: 'How wide the repeats sit in stereo. Towards 0: in the middle with the vocal. Towards 100: out on ' +
        'both sides. Widen it so the echoes leave room for the voice.' },
    { id: 'delay-duck', idx: P.kDuck, name: 'Duck', format: rounded(' %'),
      info: 'Lowers the echoes while the voice sings, so the words stay clear. Towards 0: the echoes stay at ' +
        'full level. Towards 100: they wait until the voice stops. Raise it when the echoes blur the words.' },
    { id: 'delay-duckrelease', idx: P.kDuckRelease, name: 'Duck release', format: msText,
      info: 'How quickly the echoes come back after a word. Towards 0: at once. Towards 100: they swell back ' +
        'slowly. Set it with Duck up; slower suits ballads.' },
    { choice: ['Crossfade', 'Tape'], id: 'delay-change', idx: P.kTimeChange, name: 'Time change',
      info: 'What you hear when the time changes. Crossfade: a clean switch. Tape: a pitch slide, like a tape ' +
        'echo. Pick Tape for effect throws; Crossfade otherwise.' },
    { 'switch': true, id: 'delay-sync', idx: P.kTimeMode, name: 'Sync', text: 'Repeats follow the tempo',
      info: 'Locks the repeats to the song\'s tempo. On: the repeats follow the beat (Repeat every turns it on). ' +
        'Off: Time sets them in milliseconds. Leave it on unless you need a time between the beats.' },
    { 'switch': true, id: 'delay-halftime', idx: P.kHalfTime, name: 'Half time', text: 'Repeats twice as far apart',
      info: 'Doubles the gap between the repeats. On: the repeats come twice as far apart - 1 beat becomes 2 ' +
        'beats, \u00bd beat becomes 1 beat. Off: the gap Repeat every sets. Turn it on for slow, wide throws.' },
    { 'switch': true, id: 'delay-send', idx: P.kSend, name: 'Send', text: 'Only the echoes come out',
      info: 'Leaves your vocal out, so only the echoes come out of GASTRIL. On: only the echoes, as loud as ' +
        'Loudness and MIX make them (full level from MIX 50 % up). Off: your vocal with the echoes blended in. ' +
        'Turn it on when GASTRIL sits on a send (aux) track, and set how much echo with the send.' },
    { 'switch': true, id: 'delay-pingpong', idx: P.kPingPong, name: 'Ping-pong', text: 'Repeats bounce left and right',
      info: 'The repeats bounce left and right. On: each echo jumps to the other side. Off: the echoes stay ' +
        'where Width puts them. Turn it on for a playful, wide echo.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Gastril),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    topRow: {
      name: 'REPEAT EVERY',
      info: M.COPY.REPEAT.info,
      tracks: [{ id: 'gastril-repeat', idx: P.kRepeat, macro: 'kRepeat', linkBit: 0, options: SEGMENTS,
        label: 'Repeat every' }]
    },
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'gastril-repeats', macro: 'kRepeats', linkBit: 1, name: 'REPEATS' },
        { type: 'big', id: 'gastril-loudness', macro: 'kLoudness', linkBit: 2, name: 'LOUDNESS' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The top row and the status sentence follow Repeat Every and Half Time ----
  function relabel(half) {
    var labels = half ? HALF_SEGMENTS : SEGMENTS;
    var track = win.series.dials['gastril-repeat'];
    track.buttons.forEach(function (b, i) {
      b.textContent = labels[i];
      b.setAttribute('aria-label', labels[i]);
    });
  }
  R.onParam(P.kRepeat, function () {
    M.STATUS.live.repeat = Math.round(R.valueReal(P.kRepeat));
    win.statusLine.flush();
  });
  R.onParam(P.kHalfTime, function () {
    M.STATUS.live.half = R.valueReal(P.kHalfTime) >= 0.5;
    relabel(M.STATUS.live.half);
    win.statusLine.flush();
  });

  // ---- The plug-in's messages ----

  // The repeats: [n, delay ms, tempo, then n x {time ms, level dB, side}].
  C.onMessage(CTRL_TAG_REPEATS, MSG_TAG_REPEATS, function (buffer) {
    var f = C.floatsOf(buffer);
    if (f.count < 3) return;
    var n = Math.trunc(f.at(0));
    n = n > 0 ? Math.min(n, Math.floor((f.count - 3) / 3)) : 0;
    var list = [];
    for (var i = 0; i < n; i++) list.push({ time: f.at(3 + 3 * i), level: f.at(4 + 3 * i) });
    picture.setRepeats(f.at(2), list);
  });

  // The meter records: [frame ms, n, then n x {input, output, wet left, wet right dB}].
  var audioMs = 0;
  var lastSignalMs = -Infinity;
  C.onRecords(win, CTRL_TAG_METERS, MSG_TAG_METERS, 4, function (records, i) {
    var ms = records.ms;
    var inDb = records.at(i, 0);
    var outDb = records.at(i, 1);
    audioMs += ms;
    if (inDb > SIGNAL_DB) lastSignalMs = audioMs;
    picture.push(inDb, ms, audioMs - lastSignalMs < SCROLL_MS);
    win.statusLine.push(100 * R.value(P.kRepeats), ms, inDb > SIGNAL_DB || outDb > SIGNAL_DB, false);
  });

  root.GASTRIL = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
