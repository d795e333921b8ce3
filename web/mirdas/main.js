/* The MIRDAS page: MIRDAS, DEPTH and CLARITY over the glass (the vocal's spectrum, the strip's EQ curve on it and
 * the compressors' hold hanging from the top), Advanced with the strip's own settings and Auto level. Talks to the
 * plug-in only through NuvelRack: gestures out; values, the macro links, the meter frames, the response and the
 * spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelMirdasMacros;
  var F = C.formats;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kLowShelf: 0, kBody: 1, kDip1: 2, kDip2: 3, kHighShelf: 4, kFollow: 5, kEqAmount: 6, kComp1Threshold: 7,
    kComp1Ratio: 8, kComp1Attack: 9, kComp1Release: 10, kComp1Blend: 11, kComp2Threshold: 12, kComp2Ratio: 13,
    kComp2Attack: 14, kComp2Release: 15, kComp2Blend: 16, kOutputDb: 17, kMix: 18, kIn: 19, kMirdas: 20,
    kDepth: 21, kClarity: 22, kTrack: 23, kAutoLevel: 24
  };
  var CTRL_TAG_METER = 0;
  var MSG_TAG_METER = 0;
  var CTRL_TAG_RESPONSE = 1;
  var MSG_TAG_RESPONSE = 2;
  var CTRL_TAG_SPECTRUM = 3;
  var MSG_TAG_SPECTRUM = 4;
  var CTRL_TAG_MACRO_LINKS = 101;

  var params = [
    { name: 'Low Shelf', min: -6, max: 12, default: 1.68 },
    { name: 'Body', min: -6, max: 12, default: 4.12 },
    { name: 'Low-Mid Dip', min: -12, max: 0, default: -3.93 },
    { name: 'Presence Dip', min: -12, max: 0, default: -3.74 },
    { name: 'High Shelf', min: -6, max: 6, default: 2.34 },
    { name: 'Dips Follow', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'EQ Amount', min: 0, max: 100, default: 100 },
    { name: 'Comp 1 Threshold', min: -60, max: 0, default: -20 },
    { name: 'Comp 1 Ratio', min: 1, max: 10, default: 1.53, display: 1 },
    { name: 'Comp 1 Attack', min: 0.1, max: 300, default: 53.59, display: 1 },
    { name: 'Comp 1 Release', min: 5, max: 5000, default: 169.34, display: 1 },
    { name: 'Comp 1 Blend', min: 0, max: 100, default: 100 },
    { name: 'Comp 2 Threshold', min: -60, max: 0, default: -20.33 },
    { name: 'Comp 2 Ratio', min: 1, max: 30, default: 7.33, display: 1 },
    { name: 'Comp 2 Attack', min: 0.1, max: 300, default: 0.74, display: 1 },
    { name: 'Comp 2 Release', min: 5, max: 5000, default: 2750.84, display: 1 },
    { name: 'Comp 2 Blend', min: 0, max: 100, default: 80 },
    { name: 'Output', min: -12, max: 12, default: 0.61 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mirdas', min: 0, max: 100, default: 100 },
    { name: 'Depth', min: 0, max: 100, default: 50 },
    { name: 'Clarity', min: 0, max: 100, default: 50 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  function pct(v) {
    return Math.round(v) + ' %';
  }

  var ADVANCED = [
    { id: 'mirdas-lowshelf', idx: P.kLowShelf, name: 'Low shelf', format: F.db,
      info: 'The weight below about 170 Hz. Towards 0: lean, less low end. Towards 100: more weight. Depth sets it ' +
        'for you.' },
    { id: 'mirdas-body', idx: P.kBody, name: 'Body', format: F.db,
      info: 'The warmth around 250 Hz; the more it adds, the narrower it gets. Towards 0: thinner. Towards 100: ' +
        'fuller. Depth sets it for you.' },
    { id: 'mirdas-dip1', idx: P.kDip1, name: 'Low-mid dip', format: F.db,
      info: 'How much mud around 900 Hz is taken out. Towards 0: the most. Towards 100: none. Clarity sets it for ' +
        'you.' },
    { id: 'mirdas-dip2', idx: P.kDip2, name: 'Presence dip', format: F.db,
      info: 'How much honk around 2.2 kHz is taken out. Towards 0: the most. Towards 100: none. Clarity sets it ' +
        'for you.' },
    { id: 'mirdas-highshelf', idx: P.kHighShelf, name: 'High shelf', format: F.db,
      info: 'The air on top. Towards 0: darker. Towards 100: brighter and more open. Clarity sets it for you.' },
    { 'switch': true, id: 'mirdas-follow', idx: P.kFollow, name: 'Dips follow', format: F.onOff,
      text: 'The dips move with the voice',
      info: 'Lets the two dips work only as much as the voice needs. On: the low-mid dip takes out mud only when ' +
        'the voice gets muddy, the presence dip eases off when the voice is bright. Off: both dips stay at their ' +
        'full depth.' },
    { id: 'mirdas-eqamount', idx: P.kEqAmount, name: 'EQ amount', format: pct,
      info: 'How much of the whole EQ curve is heard. Towards 0: flat. Towards 100: the full curve. Mirdas sets ' +
        'it for you.' },
    { id: 'mirdas-c1-threshold', idx: P.kComp1Threshold, name: 'Comp 1 threshold', format: F.db,
      info: 'Where the first, gentle compressor starts to hold the vocal. Towards 0: on every word. Towards 100: ' +
        'only on the loudest.' },
    { id: 'mirdas-c1-ratio', idx: P.kComp1Ratio, name: 'Comp 1 ratio', format: M.ratioText,
      info: 'How firmly the first compressor holds. Towards 0: gently. Towards 100: firmly.' },
    { id: 'mirdas-c1-attack', idx: P.kComp1Attack, name: 'Comp 1 attack', format: F.ms,
      info: 'How fast the first compressor grabs a word. Towards 0: at once. Towards 100: slowly, the start of ' +
        'each word passes.' },
    { id: 'mirdas-c1-release', idx: P.kComp1Release, name: 'Comp 1 release', format: F.ms,
      info: 'How fast the first compressor lets go. Towards 0: quickly. Towards 100: slowly and smoothly.' },
    { id: 'mirdas-c1-blend', idx: P.kComp1Blend, name: 'Comp 1 blend', format: F.blend,
      info: 'How much of the first compressor is heard against the vocal before it. Towards 0: none. Towards 100: ' +
        'all. Mirdas sets it for you.' },
    { id: 'mirdas-c2-threshold', idx: P.kComp2Threshold, name: 'Comp 2 threshold', format: F.db,
      info: 'Where the second, quick compressor catches the peaks. Towards 0: on every word. Towards 100: only on ' +
        'the loudest peaks.' },
    { id: 'mirdas-c2-ratio', idx: P.kComp2Ratio, name: 'Comp 2 ratio', format: M.ratioText,
      info: 'How firmly the second compressor holds the peaks. Towards 0: gently. Towards 100: like a wall.' },
    { id: 'mirdas-c2-attack', idx: P.kComp2Attack, name: 'Comp 2 attack', format: F.ms,
      info: 'How fast the second compressor grabs a peak. Towards 0: at once. Towards 100: slowly.' },
    { id: 'mirdas-c2-release', idx: P.kComp2Release, name: 'Comp 2 release', format: F.ms,
      info: 'How fast the second compressor lets go. Towards 0: quickly. Towards 100: slowly.' },
    { id: 'mirdas-c2-blend', idx: P.kComp2Blend, name: 'Comp 2 blend', format: F.blend,
      info: 'How much of the second compressor is heard against what comes into it. Towards 0: none. Towards ' +
        '100: all. Mirdas sets it for you.' },
    { id: 'mirdas-output', idx: P.kOutputDb, name: 'Output', format: F.db,
      info: 'The level after Mirdas. Towards 0: quieter. Towards 100: louder. Mirdas sets it so on and off sound ' +
        'alike.' },
    { id: 'mirdas-mix', idx: P.kMix, name: 'Mix', format: F.blend,
      info: 'Mixes the lifted vocal with the original. Towards 0: only the original. Towards 100: only the lifted ' +
        'one. The MIX in the top bar is the same control.' },
    C.autoLevelItem('mirdas-autolevel', P.kAutoLevel)
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Mirdas),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 40,
      items: [
        { type: 'big', id: 'mirdas-mirdas', macro: 'kMirdas', linkBit: 0, name: 'MIRDAS' },
        { type: 'small', id: 'mirdas-depth', macro: 'kDepth', linkBit: 1, name: 'DEPTH' },
        { type: 'small', id: 'mirdas-clarity', macro: 'kClarity', linkBit: 2, name: 'CLARITY' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's messages ----
  // Meter frames through the kit's feed: the status line reads each frame's value, the picture's hold its reduction.
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER, function (buffer) {
    var mirdasPercent = R.valueReal(P.kMirdas);
    win.feed(C.parseMeter(buffer), { statusOf: function (f) { return M.statusValue(mirdasPercent, f.gr); } });
  });
  // [256, 20, 20000, 256 dB values]: the EQ curve.
  C.onFeedBlock(CTRL_TAG_RESPONSE, MSG_TAG_RESPONSE, function (block) {
    picture.setCurve(block.lo, block.hi, block.values);
  });
  // [512, 10, 30000, 512 dB values of the dry input].
  C.onFeedBlock(CTRL_TAG_SPECTRUM, MSG_TAG_SPECTRUM, function (block) {
    picture.setSpectrum(block.lo, block.hi, block.values);
  });

  root.MIRDAS = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
