/* The OPHRAN page: OPHRAN and KEEP AIR over the glass (the vocal as recorded in grey, the learned noise as a dim
 * band over it, the cleaned output in orange), Advanced with the noise cleaner's real settings. Talks to the
 * plug-in only through NuvelRack: gestures out; values, the macro links, the noise message and the meter frames
 * in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelOphranMacros;
  var F = M.FORMAT;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kOphran: 0, kKeepAir: 1, kReduction: 2, kThreshold: 3, kRoom: 4, kRelease: 5, kTop: 6, kLearn: 7,
    kKeepLearning: 8, kMix: 9, kPower: 10, kTrack: 11
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 1;
  var CTRL_TAG_NOISE = 2;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_NOISE = 2;
  var LOG = 1;
  var SIGNAL_DB = -70;    // an input RMS above this is a signal

  var params = [
    { name: 'Ophran', min: 0, max: 100, default: 50 },
    { name: 'Keep Air', min: 0, max: 100, default: 40 },
    { name: 'Reduction', min: 0, max: 30, default: 20 },
    { name: 'Threshold', min: 3, max: 24, default: 12 },
    { name: 'Room', min: 10, max: 60, default: 18 },
    { name: 'Release', min: 10, max: 500, default: 20, display: LOG },
    { name: 'Top', min: 0, max: 100, default: 60 },
    { name: 'Learning', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Keep Learning', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  var ADVANCED = [
    { id: 'ophran-reduction', idx: P.kReduction, name: 'Reduction', format: F.db,
      info: 'How far the learned noise is turned down where nothing louder covers it. Towards 0: nothing is ' +
        'turned down. Towards 100: the noise drops by up to 30 dB and the gaps go nearly silent. Ophran sets it ' +
        'for you; set it here when you want an exact amount.' },
    { id: 'ophran-threshold', idx: P.kThreshold, name: 'Threshold', format: F.db,
      info: 'How far above the learned noise a sound must be to pass untouched between phrases. Towards 0: only ' +
        'the steady noise itself is taken out. Towards 100: quiet sounds up to 24 dB over the noise are turned ' +
        'down too, tails and breaths included. Keep Air sets it for you; raise it when soft noises are left ' +
        'between phrases.' },
    { id: 'ophran-room', idx: P.kRoom, name: 'Room', format: F.room,
      info: 'How far under the voice\'s own level the room and the breaths between phrases are taken out. ' +
        'Towards 0: everything 10 dB under the voice goes, very clean, with the room\'s tails cut short. Towards ' +
        '100: off, so only the noise itself is taken out. Keep Air sets it for you; lower it when the room\'s ' +
        'echo after each word bothers you.' },
    { id: 'ophran-release', idx: P.kRelease, name: 'Release', format: F.release,
      info: 'How fast the cleaning comes back once a sound ends. Towards 0: within 10 ms, so the noise drops ' +
        'right after each word. Towards 100: over half a second, so word endings and the room\'s tail fade out ' +
        'slowly. Keep Air sets it for you; slow it down when word endings sound cut.' },
    { id: 'ophran-top', idx: P.kTop, name: 'Top', format: F.pct,
      info: 'How much of the cleaning reaches the very top, above 8 kHz, where breath and air live. Towards 0: ' +
        'the top end is left as it is. Towards 100: the top is cleaned as much as the rest. Keep Air sets it for ' +
        'you; lower it when the voice sounds dull after cleaning.' },
    { choice: ['Fast', 'Normal', 'Slow'], id: 'ophran-learn', idx: P.kLearn, name: 'Learning',
      info: 'How fast OPHRAN follows a noise that changes during the song. Fast: it follows a fan or a changing ' +
        'room within a second. Normal: right for most recordings. Slow: it holds steady through long, dense ' +
        'phrases. Choose Fast when the background changes and Slow when the vocal leaves few gaps.' },
    { 'switch': true, id: 'ophran-keeplearning', idx: P.kKeepLearning, name: 'Keep learning', format: F.onOff,
      text: 'Follows a noise that changes',
      info: 'Whether OPHRAN keeps listening to the noise while the song plays. On: it follows a noise that ' +
        'changes during the song. Off: the noise it has learned is held as it is. Turn it off when a loud ' +
        'passage should not change what counts as noise.' },
    { id: 'ophran-mix', idx: P.kMix, name: 'Blend', format: F.blend,
      info: 'How much of the cleaned vocal you hear against your untouched one. Towards 0: your original vocal. ' +
        'Towards 100: fully cleaned. Pull it back when the cleaning sounds too strong and you want a little of ' +
        'the room back.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Ophran),
    mix: P.kMix,
    power: P.kPower,
    track: P.kTrack,
    trackInfo: M.COPY.track,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 64,
      items: [
        { type: 'big', id: 'ophran-ophran', macro: 'kOphran', linkBit: 0, name: 'OPHRAN' },
        { type: 'small', id: 'ophran-keepair', macro: 'kKeepAir', linkBit: 1, name: 'KEEP AIR',
          scale: M.COPY.KEEP_AIR.scale, info: M.COPY.KEEP_AIR.info }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's noise message: whether the noise is learned, and its level ----
  var learned = false;
  C.onMessage(CTRL_TAG_NOISE, MSG_TAG_NOISE, function (buffer) {
    var noise = M.readNoise(buffer);
    if (!noise) return;
    learned = noise.learned;
    picture.setNoise(noise.learned, noise.levelDb);
  });

  // ---- The plug-in's meter frames ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) {
    win.feed(C.parseMeter(buffer), { signalDb: SIGNAL_DB, statusOf: function () { return learned ? 1 : 0; } });
  });

  root.OPHRAN = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
