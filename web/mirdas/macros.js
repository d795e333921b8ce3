/* MIRDAS's macro module: MIRDAS, DEPTH and CLARITY (the same curves as the plug-in's macro table), the 11 factory
 * presets as macro positions and parameters (the plug-in's own preset table), the preset line with its hints, the
 * status sentences with the value they read, and the page's texts. Page global NuvelMirdasMacros; a module outside
 * the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kMirdas', drives: [
      { param: 'kEqAmount', points: [[0, 0], [1, 100]] },
      { param: 'kComp1Blend', points: [[0, 0], [1, 100]] },
      { param: 'kComp2Blend', points: [[0, 0], [1, 80]] },
      { param: 'kOutputDb', points: [[0, 0], [1, 0.61]] }
    ] },
    { key: 'kDepth', drives: [
      { param: 'kLowShelf', points: [[0, 0], [0.5, 1.68], [1, 3.36]] },
      { param: 'kBody', points: [[0, 0], [0.5, 4.12], [1, 8.24]] }
    ] },
    { key: 'kClarity', drives: [
      { param: 'kHighShelf', points: [[0, 0], [0.5, 2.34], [1, 3.74]] },
      { param: 'kDip1', points: [[0, -1.57], [0.5, -3.93], [1, -6.29]] },
      { param: 'kDip2', points: [[0, -1.5], [0.5, -3.74], [1, -5.98]] }
    ] }
  ];

  // Macro positions in %, the two thresholds; the compressors' fitted ratios and times, the dips following, full
  // mix, In and Auto Level in every preset.
  function preset(mirdas, depth, clarity, comp1Db, comp2Db) {
    return {
      macros: { kMirdas: mirdas / 100, kDepth: depth / 100, kClarity: clarity / 100 },
      params: { kComp1Threshold: comp1Db, kComp1Ratio: 1.53, kComp1Attack: 53.59, kComp1Release: 169.34,
        kComp2Threshold: comp2Db, kComp2Ratio: 7.33, kComp2Attack: 0.74, kComp2Release: 2750.84,
        kFollow: 1, kMix: 100, kIn: 1, kAutoLevel: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(100, 50, 50, -23, -23.33),
    'Lift Light': preset(50, 50, 50, -23.5, -23.83),
    'Lift Medium': preset(75, 55, 55, -24.5, -23.5),
    'Lift Heavy': preset(100, 60, 60, -26, -24),
    'Quick Demo Fix': preset(100, 55, 55, -25, -23.5),
    'Singer Lift': preset(100, 50, 55, -23, -23.33),
    'Rap Lift': preset(100, 40, 60, -23.5, -22.5),
    'Thin Voice Body': preset(100, 70, 50, -23, -23.33),
    'Dark Voice Lift': preset(100, 45, 75, -23, -23.33),
    'Bright Voice Lift': preset(100, 55, 30, -23, -23.33),
    'Clarity Only': preset(100, 0, 60, -22, -22.33)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Fuller and clearer, held steady \u00b7 start here' },
    { name: 'Lift Light', hint: 'Half the lift, a gentle hold \u00b7 takes that are nearly there' },
    { name: 'Lift Medium', hint: 'A little more body and air \u00b7 an all-round lift' },
    { name: 'Lift Heavy', hint: 'More of everything, held firmly \u00b7 dense mixes' },
    { name: 'Quick Demo Fix', hint: 'Upfront and even in one step \u00b7 rough demo takes' },
    { name: 'Singer Lift', hint: 'A touch more presence \u00b7 sung leads' },
    { name: 'Rap Lift', hint: 'Less boom, more bite \u00b7 rap and spoken leads' },
    { name: 'Thin Voice Body', hint: 'Warmth and weight added \u00b7 thin or small voices' },
    { name: 'Dark Voice Lift', hint: 'More air and clarity \u00b7 dull or dark voices' },
    { name: 'Bright Voice Lift', hint: 'Body without extra top \u00b7 bright or sharp voices' },
    { name: 'Clarity Only', hint: 'Clearer, no added body \u00b7 voices that are full already' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [1.5, 'Nothing added \u2014 turn Mirdas up'],
      [12.5, 'Lifting the vocal \u2014 fuller and clearer'],
      [Infinity, 'Lifting hard \u2014 the loud words are held firmly']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  // The status line's value of one meter frame: nothing while Mirdas sits at 1 % or below, else 3 and the
  // compressors' gain reduction on top.
  function statusValue(mirdasPercent, grDb) {
    return mirdasPercent <= 1 ? 0 : 3 + Math.max(0, grDb);
  }

  // A ratio "1.53 : 1".
  function ratioText(v) {
    return (Math.round(v * 100) / 100).toFixed(2) + ' : 1';
  }

  var COPY = {
    name: 'MIRDAS',
    about: 'Mirdas \u2014 the vocal lift. Fuller, clearer and steadier in one step: the EQ curve a finished vocal ' +
      'has, two dips that move with the voice and two compressors in a row. Turn Mirdas up until the vocal sits.',
    legend: ['Vocal', 'Lift'],
    window: 'The grey mountain is your vocal from low (left) to high (right). The orange line is the EQ curve Mirdas ' +
      'lays on it; the two dips move as you sing. The orange band hanging from the top shows how firmly the loud ' +
      'words are held.',
    MIRDAS: {
      scale: '0 Untouched \u2192 100 Full lift',
      info: 'How much of the lift you hear: the EQ curve, both compressors and the level they add. Towards 0: ' +
        'untouched. Towards 100: the full lift, fuller, clearer and held steady.'
    },
    DEPTH: {
      scale: '0 Lean \u2192 100 Full',
      info: 'The body of the voice: the low shelf and the warmth around 250 Hz. Towards 0: lean, nothing added. ' +
        'Towards 100: full and warm. Raise it on thin voices; lower it when the vocal booms.'
    },
    CLARITY: {
      scale: '0 Soft \u2192 100 Clear',
      info: 'The top and the clean-up: the high shelf and the two dips that take out mud and honk. Towards 0: ' +
        'soft. Towards 100: clear and open. Raise it on dull voices; lower it on sharp ones.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, statusValue: statusValue,
    ratioText: ratioText, COPY: COPY
  });
  root.NuvelMirdasMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
