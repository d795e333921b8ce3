/* The ESKARI page: ESKARI, SHINE and SMOOTH over the glass (twelve bars of the vocal with what the equaliser adds
 * in orange on top), Advanced with the ten program-equaliser controls. Talks to the plug-in only through
 * NuvelRack: gestures out; values, the macro links, the response and the spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelEskariMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kLowBoost: 0, kLowAtten: 1, kLowFreq: 2, kHighBandwidth: 3, kHighBoost: 4, kHighFreq: 5, kHighAtten: 6,
    kHighAttenFreq: 7, kEqIn: 8, kMix: 9, kOutputTrim: 10, kTrack: 11, kEskari: 12, kShine: 13, kSmooth: 14
  };
  var CTRL_TAG_RESPONSE = 1;
  var MSG_TAG_RESPONSE = 2;
  var CTRL_TAG_SPECTRUM = 3;
  var MSG_TAG_SPECTRUM = 4;
  var CTRL_TAG_MACRO_LINKS = 101;

  var params = [
    { name: 'Low Boost', min: 0, max: 10, default: 0 },
    { name: 'Low Atten', min: 0, max: 10, default: 0 },
    { name: 'Low Freq', type: 'enum', min: 0, max: 3, default: 2 },
    { name: 'Bandwidth', min: 0, max: 10, default: 5 },
    { name: 'High Boost', min: 0, max: 10, default: 0 },
    { name: 'High Freq', type: 'enum', min: 0, max: 6, default: 3 },
    { name: 'High Atten', min: 0, max: 10, default: 0 },
    { name: 'Atten Sel', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'EQ In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Eskari', min: 0, max: 100, default: 30 },
    { name: 'Shine', min: 0, max: 100, default: 25 },
    { name: 'Smooth', min: 0, max: 100, default: 10 }
  ];

  function pct(v) {
    return Math.round(v) + ' %';
  }

  var ADVANCED = [
    { id: 'esk-lowboost', idx: P.kLowBoost, name: 'Low boost', format: M.knobText,
      info: 'How much the low end is lifted (0 \u2013 10). Towards 0: no lift. Towards 100: the full lift. Eskari ' +
        'sets it for you.' },
    { id: 'esk-lowatten', idx: P.kLowAtten, name: 'Low atten', format: M.knobText,
      info: 'Takes a little out just above the lift, so the low end stays clear (0 \u2013 10). Towards 0: nothing ' +
        'taken. Towards 100: the most taken. Eskari sets it for you.' },
    { choice: ['20 Hz', '30 Hz', '60 Hz', '100 Hz'], id: 'esk-lowfreq', idx: P.kLowFreq, name: 'Low freq',
      info: 'Where the low lift works. 20 Hz: the deepest sub. 30 Hz: deep. 60 Hz: the usual weight. 100 Hz: the ' +
        'chest of the voice. 60 or 100 Hz suit a vocal best.' },
    { id: 'esk-highboost', idx: P.kHighBoost, name: 'High boost', format: M.knobText,
      info: 'How much the top is lifted (0 \u2013 10). Towards 0: no lift. Towards 100: the full lift. Shine sets ' +
        'it for you.' },
    { pill: ['3 kHz', '4 kHz', '5 kHz', '8 kHz', '10 kHz', '12 kHz', '16 kHz'], id: 'esk-highfreq', idx: P.kHighFreq,
      name: 'High freq',
      info: 'Where the top lift works. 3 \u2013 5 kHz: presence, upfront. 8 \u2013 12 kHz: brightness and shine. ' +
        '16 kHz: air only. Lower for presence, higher for air; Shine sets it for you.' },
    { id: 'esk-bandwidth', idx: P.kHighBandwidth, name: 'Bandwidth', format: M.knobText,
      info: 'How wide the top lift is. Towards 0: narrow, focused. Towards 100: broad, gentle. Shine sets it for ' +
        'you.' },
    { id: 'esk-highatten', idx: P.kHighAtten, name: 'High atten', format: M.knobText,
      info: 'How much of the very top is softened (0 \u2013 10). Towards 0: nothing softened. Towards 100: the ' +
        'most softened. Smooth sets it for you.' },
    { choice: ['5 kHz', '10 kHz', '20 kHz'], id: 'esk-attensel', idx: P.kHighAttenFreq, name: 'Atten sel',
      info: 'Where the softening of the top starts. 5 kHz: the upper voice. 10 kHz: the brightness. 20 kHz: only ' +
        'the very top. Smooth sets it for you.' },
    { id: 'esk-mix', idx: P.kMix, name: 'Mix', format: pct,
      info: 'Mixes the EQ\'d vocal with the original. Towards 0: only the original. Towards 100: only the EQ\'d ' +
        'one. Turn it down for a subtler colour; the MIX in the top bar is the same control.' },
    { id: 'esk-output', idx: P.kOutputTrim, name: 'Output', format: M.dbText,
      info: 'The level after the EQ. Towards 0: quieter. Towards 100: louder. Use it to match the level with the ' +
        'plugin on and off.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Eskari),
    mix: P.kMix,
    power: P.kEqIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 40,
      items: [
        { type: 'big', id: 'eskari-eskari', macro: 'kEskari', linkBit: 0, name: 'ESKARI' },
        { type: 'small', id: 'eskari-shine', macro: 'kShine', linkBit: 1, name: 'SHINE' },
        { type: 'small', id: 'eskari-smooth', macro: 'kSmooth', linkBit: 2, name: 'SMOOTH' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's display messages ----
  C.onFeedBlock(CTRL_TAG_RESPONSE, MSG_TAG_RESPONSE, function (block) {
    picture.setCurve(block.lo, block.hi, block.values);
  });
  C.onFeedBlock(CTRL_TAG_SPECTRUM, MSG_TAG_SPECTRUM, function (block) {
    picture.setSpectrum(block.lo, block.hi, block.values);
    var loudest = -Infinity;
    block.values.forEach(function (v) { if (v > loudest) loudest = v; });
    win.statusLine.pushFrame(M.eskariState(R.value(P.kEskari), R.value(P.kShine)), loudest > -80);
  });

  root.ESKARI = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
