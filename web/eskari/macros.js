/* ESKARI's macro module: ESKARI, SHINE and SMOOTH, the 14 factory presets as macro positions and parameters (the
 * same numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelEskariMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kEskari', drives: [{ param: 'kLowBoost', points: [[0, 0], [0.5, 4.5], [1, 7]] },
      { param: 'kLowAtten', points: [[0, 0], [0.5, 1.5], [1, 3.5]] }] },
    { key: 'kShine', drives: [{ param: 'kHighBoost', points: [[0, 0], [1, 7]] }] },
    { key: 'kSmooth', drives: [{ param: 'kHighAtten', points: [[0, 0], [1, 7]] }] }
  ];

  // Macro positions 0..1, the selector indices, Bandwidth and Output; Mix 100 and EQ In on.
  function preset(eskari, shine, smooth, lowFreq, highFreq, bandwidth, attenSel, output) {
    return {
      macros: { kEskari: eskari, kShine: shine, kSmooth: smooth },
      params: { kLowFreq: lowFreq, kHighFreq: highFreq, kHighBandwidth: bandwidth, kHighAttenFreq: attenSel,
        kMix: 100, kOutputTrim: output, kEqIn: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(0.4, 0.35, 0.1, 2, 4, 5, 1, -1.51),
    'Gentle Colour': preset(0.3, 0.25, 0.1, 2, 3, 5, 1, -0.53),
    'Shine And Body': preset(0.5, 0.7, 0, 2, 4, 5, 1, -2.38),
    'Body': preset(0.45, 0, 0, 3, 4, 5, 1, -2.33),
    'Silky Top': preset(0, 0.75, 0.2, 2, 5, 8, 2, 0),
    'Airy Top': preset(0, 1, 0, 2, 6, 7, 1, -0.06),
    'Low End Trick': preset(0.5, 0, 0, 2, 4, 5, 1, -2.32),
    'Thick Low': preset(0.9, 0, 0, 0, 4, 5, 1, 0.96),
    'Male Chest': preset(0.46, 0, 0.1, 3, 4, 5, 1, -2.47),
    'Female Sheen': preset(0.15, 0.7, 0.1, 3, 5, 6, 2, 0),
    'Rap Weight': preset(0.55, 0.6, 0, 2, 2, 4, 1, -2.52),
    'Big Ballad': preset(0.45, 0.6, 0.2, 2, 4, 6, 2, -2.03),
    'Dark And Round': preset(0.45, 0, 0.7, 2, 4, 5, 0, -1.87),
    'Old Record': preset(0, 0.9, 1, 2, 0, 2, 0, -0.64)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'A little weight and shine \u00b7 start here' },
    { name: 'Gentle Colour', hint: 'The lightest touch of warmth \u00b7 when it needs almost nothing' },
    { name: 'Shine And Body', hint: 'Fuller body and a brighter top \u00b7 an all-round lift' },
    { name: 'Body', hint: 'Fuller, warmer middle of the voice \u00b7 thin or cold vocals' },
    { name: 'Silky Top', hint: 'Smooth, silky top \u00b7 a soft, polished finish' },
    { name: 'Airy Top', hint: 'Open air on the very top \u00b7 dull or flat vocals' },
    { name: 'Low End Trick', hint: 'Big, round low end, the old studio way \u00b7 thin vocals' },
    { name: 'Thick Low', hint: 'Deep, thick bottom \u00b7 light voices that need weight' },
    { name: 'Male Chest', hint: 'More chest and warmth \u00b7 lower voices' },
    { name: 'Female Sheen', hint: 'A glossy, airy top \u00b7 higher voices' },
    { name: 'Rap Weight', hint: 'Heavy low end that keeps its bite \u00b7 rap leads' },
    { name: 'Big Ballad', hint: 'Big, warm and shiny \u00b7 slow songs and big choruses' },
    { name: 'Dark And Round', hint: 'Warm, round and softer on top \u00b7 bright or harsh voices' },
    { name: 'Old Record', hint: 'Dull, old-record top \u00b7 a vintage effect' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [0.5, 'Nothing added yet'],
      [1.5, 'Warming \u2014 fuller low end'],
      [2.5, 'Shining \u2014 silky top'],
      [Infinity, 'Warm and shiny \u2014 fuller low end, silky top']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  // 3 with Eskari and Shine up, 1 with Eskari alone, 2 with Shine alone, else 0 (Smooth only takes away).
  function eskariState(eskari, shine) {
    var e = eskari > 0.05;
    var s = shine > 0.05;
    return e && s ? 3 : e ? 1 : s ? 2 : 0;
  }

  // The Output reading: rounded to 0.1, a sign, the shortest number: +1.5 dB, \u22122 dB, 0 dB.
  function dbText(v) {
    var r = Math.round(v * 10) / 10;
    return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + String(Math.abs(r)) + ' dB';
  }
  function knobText(v) {
    return (Math.round(v * 10) / 10).toFixed(1);
  }

  var COPY = {
    name: 'ESKARI',
    about: 'Eskari \u2014 the tube EQ. Adds the thick low end and silky top of an old studio EQ. Broad strokes; for ' +
      'exact changes use Vasko.',
    legend: ['Vocal', 'Added'],
    window: 'The bars are your vocal from low (left) to high (right). The orange on top is what Eskari is adding.',
    ESKARI: {
      scale: '0 Clean \u2192 100 Warm',
      info: 'Thickness at the bottom of the voice. Towards 0: clean, nothing added. Towards 100: warm, weight and ' +
        'warmth added. Raise it on a thin vocal; keep it low on a boomy one.'
    },
    SHINE: {
      scale: '0 Soft \u2192 100 Shiny',
      info: 'Silky top. Towards 0: soft, nothing added. Towards 100: shiny, a smooth, expensive-sounding sparkle. ' +
        'Raise it when the vocal sounds dull next to the beat.'
    },
    SMOOTH: {
      scale: '0 Open \u2192 100 Silky',
      info: 'Takes the sharpest edge off the very top. Towards 0: open, left as it is. Towards 100: silky, ' +
        'softened. Raise it on harsh recordings.'
    },
    resting: 'Warm and shiny \u2014 fuller low end, silky top'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, eskariState: eskariState,
    dbText: dbText, knobText: knobText, COPY: COPY
  });
  root.NuvelEskariMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
