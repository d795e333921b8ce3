/* LUVIAN's macro module: LUVIAN and ROUND, the 14 factory presets as macro positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelLuvianMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kLuvian', drives: [{ param: 'kDrive', points: [[0, 0], [0.3, 1.5], [0.6, 8], [1, 20]] }] },
    { key: 'kRoundness', drives: [
      { param: 'kRound', points: [[0, 60], [0.5, 25], [1, 0]] },
      { param: 'kTone', points: [[0, 1], [0.5, 0], [1, -2.5]] }
    ] }
  ];

  // LUVIAN and Roundness in %, then Bump (dB), Speed (0 7.5, 1 15, 2 30 ips), Mix (%) and Output (dB).
  function preset(luvian, roundness, bump, speed, mix, output) {
    return {
      macros: { kLuvian: luvian / 100, kRoundness: roundness / 100 },
      params: { kBump: bump, kSpeed: speed, kMix: mix, kOutputTrim: output, kAutoGain: 1, kLuvianIn: 1,
        kAutoLevel: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(55, 50, 1.5, 2, 100, -0.5),
    'Light Warmth': preset(40, 60, 2.5, 1, 100, -0.17),
    'Before Compression': preset(69, 50, 1, 2, 100, -1.5),
    'Soft Singer Velvet': preset(30, 80, 2, 1, 100, -0.17),
    'Rap Glue Warmth': preset(73, 55, 3, 1, 100, -1.6),
    'Round The Top': preset(69, 90, 2, 1, 100, -1.8),
    'Bright Luvian': preset(66, 0, 1.5, 2, 100, -0.8),
    'Last In Chain Warmth': preset(25, 50, 1.5, 2, 100, -0.08),
    'Low Bump': preset(30, 50, 6, 2, 100, -0.25),
    'Thick Luvian': preset(80, 60, 4.5, 1, 100, -2.2),
    'Parallel Saturation': preset(90, 50, 2, 1, 42, -2.6),
    'Hot Luvian': preset(85, 35, 2.5, 1, 100, -2.3),
    'Vintage Dull': preset(45, 85, 2, 0, 100, -0.53),
    'Cassette': preset(62, 90, 0, 0, 100, -1.3)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Gentle tape warmth, peaks softened \u00b7 a safe start' },
    { name: 'Light Warmth', hint: 'A little warmth and weight \u00b7 any vocal, any time' },
    { name: 'Before Compression', hint: 'Rounds the peaks, tone kept \u00b7 before a compressor' },
    { name: 'Soft Singer Velvet', hint: 'A softer, smoother top \u00b7 gentle, breathy singers' },
    { name: 'Rap Glue Warmth', hint: 'Denser words with warm weight \u00b7 rap and spoken lines' },
    { name: 'Round The Top', hint: 'Rounds off the highs and the peaks \u00b7 edgy takes' },
    { name: 'Bright Luvian', hint: 'Tape density, the top kept open \u00b7 dull vocals' },
    { name: 'Last In Chain Warmth', hint: 'A light touch, the balance kept \u00b7 the last insert' },
    { name: 'Low Bump', hint: 'Adds the low bump of tape \u00b7 thin voices, small mics' },
    { name: 'Thick Luvian', hint: 'Heavy, thick tape with low weight \u00b7 big choruses' },
    { name: 'Parallel Saturation', hint: 'Hot tape blended under the dry voice \u00b7 keeps the punch' },
    { name: 'Hot Luvian', hint: 'Tape pushed hard, dense and saturated \u00b7 loud parts' },
    { name: 'Vintage Dull', hint: 'Dark, warm and worn \u00b7 an old-record feel' },
    { name: 'Cassette', hint: 'Dark and saturated, lo-fi \u00b7 intros and breakdowns' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [5, 'Clean \u2014 nothing added yet'],
      [70, 'Warm and rounded \u2014 softer edges, no fizz'],
      [Infinity, 'Thick \u2014 a lot of tape']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'LUVIAN',
    about: 'Luvian \u2014 warm saturation. Rounds off the edges like a recording on tape: softer peaks, a little ' +
      'thicker, never fizzy.',
    legend: ['Before', 'Rounded'],
    window: 'One wave up close. Grey is your vocal; orange is after Luvian \u2014 the sharp peaks are rounded off.',
    LUVIAN: {
      scale: '0 Clean \u2192 100 Saturated',
      info: 'How much tape. Towards 0: clean, nothing added. Towards 100: saturated, thick and warm with the peaks ' +
        'rounded off. Raise it until the vocal feels warmer, then back off a touch.'
    },
    ROUND: {
      scale: '0 Crisp \u2192 100 Rounded',
      info: 'How soft the rounding is. Towards 0: crisp, the detail kept. Towards 100: rounded, smoother \u2014 good ' +
        'for harsh vocals. Round it more when the tape makes the vocal edgy.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelLuvianMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
