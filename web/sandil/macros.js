/* SANDIL's macro module: SANDIL on Formant, the 13 factory presets as the dial position and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences with the voice
 * state they are chosen by, the value texts and the page's texts. Page global NuvelSandilMacros; a module outside
 * the browser. */
(function (root) {
  'use strict';
  var MK = root.NuvelCleanMacros;

  // 0 is the lightest voice (+8 semitones), 1 the deepest (-8).
  var MACROS = [
    { key: 'kSandil', drives: [{ param: 'kFormant', points: [[0, 8], [0.5, 0], [1, -8]] }] }
  ];

  var CHARACTER = { off: 0, deeper: 1, lighter: 2 };
  var FAST = 0;
  var STUDIO = 1;

  // SANDIL in %, then Character and Quality; Output only where the row gives it.
  function preset(sandil, character, quality, outputDb) {
    var params = { kInputType: 1, kPitch: 0, kCharacter: character, kQuality: quality, kMix: 100, kFormantIn: 1 };
    if (outputDb !== undefined) params.kOutputDb = outputDb;
    return { macros: { kSandil: sandil / 100 }, params: params };
  }

  var PRESETS = {
    'Default': preset(50, CHARACTER.off, FAST),
    'Slightly Deeper': preset(56.25, CHARACTER.off, FAST),
    'Deeper': preset(62.5, CHARACTER.off, FAST),
    'Much Deeper': preset(67.19, CHARACTER.off, FAST),
    'Slightly Lighter': preset(43.75, CHARACTER.off, FAST),
    'Lighter': preset(37.5, CHARACTER.off, FAST),
    'Much Lighter': preset(31.25, CHARACTER.off, FAST),
    'Thicker Chest': preset(53.13, CHARACTER.deeper, STUDIO),
    'Smaller Mouth': preset(48.44, CHARACTER.lighter, STUDIO),
    'Deeper Double': preset(59.38, CHARACTER.off, FAST),
    'Lighter Double': preset(40.63, CHARACTER.off, FAST),
    'Tiny': preset(0, CHARACTER.off, FAST, 0.8),
    'Giant': preset(93.75, CHARACTER.off, FAST, 0.6)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'As recorded \u00b7 turn SANDIL for deeper or lighter' },
    { name: 'Slightly Deeper', hint: 'A slightly bigger, darker voice \u00b7 subtle character' },
    { name: 'Deeper', hint: 'A bigger, darker voice, the same notes \u00b7 leads' },
    { name: 'Much Deeper', hint: 'A much bigger, darker voice \u00b7 a strong character' },
    { name: 'Slightly Lighter', hint: 'A slightly smaller, brighter voice \u00b7 subtle lift' },
    { name: 'Lighter', hint: 'A smaller, brighter voice, the same notes \u00b7 leads' },
    { name: 'Much Lighter', hint: 'A much smaller, brighter voice \u00b7 a strong character' },
    { name: 'Thicker Chest', hint: 'A bigger, fuller chest \u00b7 deep singers and low lines' },
    { name: 'Smaller Mouth', hint: 'A smaller, tighter mouth \u00b7 a younger, lighter tone' },
    { name: 'Deeper Double', hint: 'A darker copy of the voice \u00b7 on a doubled track' },
    { name: 'Lighter Double', hint: 'A brighter copy of the voice \u00b7 on a doubled track' },
    { name: 'Tiny', hint: 'A tiny, small-bodied voice, the same notes \u00b7 effects' },
    { name: 'Giant', hint: 'A giant, huge-bodied voice, the same notes \u00b7 effects' }
  ];

  // The status line's value is the voice state: 0 as recorded, 1 deeper, 2 lighter.
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [0.5, 'As recorded'],
      [1.5, 'Deeper voice \u2014 same notes, more body'],
      [Infinity, 'Lighter voice \u2014 same notes, less body']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  // The effective formant shift in semitones as the state the status line shows.
  function voiceState(st) {
    if (st < -0.25) return 1;
    if (st > 0.25) return 2;
    return 0;
  }

  // ---- Value texts ----
  // The magnitude to one decimal, halves away from zero on the decimal value, as the plug-in's own texts.
  function tenths(v) {
    return (MK.roundAway(Number((Math.abs(v) * 10).toPrecision(12))) / 10).toFixed(1);
  }
  // "+4.0 st", "\u22122.5 st", "0.0 st": the sign for any value off 0.
  function semitones(v) {
    return (v > 0 ? '+' : v < 0 ? '\u2212' : '') + tenths(v) + ' st';
  }
  // "+0.8 dB", "\u22126.0 dB", "0.0 dB": the sign only beyond \u00b10.05.
  function decibels(v) {
    return (v > 0.05 ? '+' : v < -0.05 ? '\u2212' : '') + tenths(v) + ' dB';
  }
  function percent(v) {
    return MK.roundAway(v) + ' %';
  }

  var COPY = {
    name: 'SANDIL',
    full: 'Sandil Formant',
    about: 'Sandil \u2014 changes the size of the voice without changing the notes. Deeper makes it bigger and ' +
      'darker; Lighter smaller and younger. Small moves sound real; big moves are an effect.',
    legend: ['As recorded', 'Deeper'],
    legendLighter: ['As recorded', 'Lighter'],
    window: 'The grey mountain is your voice\'s sound. The orange one is the same voice after Sandil \u2014 moved ' +
      'left for deeper, right for lighter.',
    SANDIL: {
      scale: '0 Lighter \u2192 100 Deeper \u00b7 50 as recorded',
      info: '50 is the voice as recorded. Towards 0: lighter \u2014 smaller and brighter. Towards 100: deeper \u2014 ' +
        'bigger-bodied. The notes stay the same: move it to change who seems to be singing.'
    },
    resting: 'Deeper voice \u2014 same notes, more body'
  };

  var m = MK.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, voiceState: voiceState,
    semitones: semitones, decibels: decibels, percent: percent
  });
  root.NuvelSandilMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
