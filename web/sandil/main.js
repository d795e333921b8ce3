/* The SANDIL page: SANDIL over the envelope picture (the voice's spectral envelope before and after the shift),
 * Advanced with the shifter's real parameters. Talks to the plug-in only through NuvelRack: gestures out; values,
 * the macro links, the status and the envelopes in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelSandilMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kFormant: 0, kPitch: 1, kMix: 2, kCharacter: 3, kInputType: 4, kQuality: 5, kFormantIn: 6, kTrack: 7,
    kSandil: 8, kOutputDb: 9
  };
  var CTRL_TAG_ENVELOPE = 1;
  var CTRL_TAG_STATUS = 2;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_ENVELOPE = 2;
  var MSG_TAG_STATUS = 3;

  var params = [
    { name: 'Formant', min: -12, max: 12, default: 0 },
    { name: 'Pitch', min: -12, max: 12, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Character', type: 'enum', min: 0, max: 4, default: 0 },
    { name: 'Input Type', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Quality', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Formant In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Sandil', min: 0, max: 100, default: 50 },
    { name: 'Output', min: -12, max: 12, default: 0 }
  ];

  var ADVANCED = [
    { id: 'fmt-formant', idx: P.kFormant, name: 'Formant', format: M.semitones,
      info: 'The shift of the voice\'s character in semitones. Towards 0: deeper, bigger. Towards 100: lighter, ' +
        'smaller. Sandil sets it for you; touch it for an exact amount.' },
    { id: 'fmt-pitch', idx: P.kPitch, name: 'Pitch', format: M.semitones,
      info: 'Moves the notes up or down (the character kept). Towards 0: lower notes. Towards 100: higher notes. ' +
        'Use it for an octave or harmony effect; leave it in the middle otherwise.' },
    { choice: ['Off', 'Deeper', 'Lighter', 'Bigger', 'Smaller'], id: 'fmt-character', idx: P.kCharacter,
      name: 'Character',
      info: 'A ready-made character on top of the Formant setting. Off: none. Deeper: a darker, lower voice. ' +
        'Lighter: a brighter, younger voice. Bigger: a larger body. Smaller: a smaller, thinner voice. Try them ' +
        'for a quick start, then fine-tune with Sandil.' },
    { id: 'fmt-mix', idx: P.kMix, name: 'Mix', format: M.percent,
      info: 'Mixes the changed voice with the original. Towards 0: only the original. Towards 100: only the ' +
        'changed one. Turn it down to blend the two into one bigger voice; the MIX in the top bar is the same ' +
        'control.' },
    { choice: ['Low voice', 'Normal voice', 'High voice'], id: 'fmt-input', idx: P.kInputType, name: 'Input type',
      info: 'The voice\'s range, so the notes are found reliably. Low voice: bass and baritone. Normal voice: most ' +
        'singers. High voice: tenor, soprano and high rap. Change it only when the notes are found wrong.' },
    { choice: ['Fast', 'Studio'], id: 'fmt-quality', idx: P.kQuality, name: 'Quality',
      info: 'How carefully it works. Fast: 10 ms of delay (5 ms for a high voice), for recording. Studio: cleaner ' +
        'on the start of each note, about 30 ms. Use Studio when you mix.' },
    { id: 'fmt-output', idx: P.kOutputDb, name: 'Output', format: M.decibels,
      info: 'The level after Sandil (\u221212 \u2026 +12 dB). Towards 0: quieter. Towards 100: louder. A much ' +
        'deeper or lighter voice can come out quieter or louder than the original; use it to match the level.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Sandil),
    mix: P.kMix,
    power: P.kFormantIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      items: [
        { type: 'big', id: 'sandil-sandil', macro: 'kSandil', linkBit: 0, name: 'SANDIL' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // The legend names the way the dial leans.
  R.onParam(P.kSandil, function (n) {
    var words = n < 0.5 - 1e-6 ? M.COPY.legendLighter : M.COPY.legend;
    win.setLegend(words[0], words[1]);
  });

  // ---- The status: [latency, rate, Track, Studio, effective formant shift, Pitch] ----
  var shift = 0;
  R.onControlMessage(CTRL_TAG_STATUS, function (msgTag, buffer) {
    if (msgTag !== MSG_TAG_STATUS || !buffer || buffer.byteLength < 20) return;
    var v = new DataView(buffer).getFloat32(16, true);
    if (isFinite(v)) shift = v;
  });

  // ---- The envelopes: [n, low Hz, high Hz, before x n, after x n] ----
  R.onControlMessage(CTRL_TAG_ENVELOPE, function (msgTag, buffer) {
    if (msgTag !== MSG_TAG_ENVELOPE || !buffer) return;
    var floats = Math.floor(buffer.byteLength / 4);
    if (floats < 3) return;
    var dv = new DataView(buffer);
    var n = Math.trunc(dv.getFloat32(0, true));
    if (!(n >= 2) || 3 + 2 * n > floats) return;
    var before = new Array(n);
    var after = new Array(n);
    var top = -Infinity;
    for (var i = 0; i < n; i++) {
      before[i] = dv.getFloat32(4 * (3 + i), true);
      after[i] = dv.getFloat32(4 * (3 + n + i), true);
      if (before[i] > top) top = before[i];
    }
    picture.setEnvelopes(dv.getFloat32(4, true), dv.getFloat32(8, true), before, after);
    win.statusLine.pushFrame(M.voiceState(shift), top > -90);
  });

  root.SANDIL = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
