/* LORMEN's macro module: LORMEN and COLOR (the same breakpoints as the plug-in's macro table), the 13 factory
 * presets as macro positions and parameters (the plug-in's own preset table), the preset line with its hints,
 * the status sentences and the page's texts. Page global NuvelLormenMacros; a module outside the browser. */
(function (root) {
  'use strict';
  var K = root.NuvelCleanMacros;

  var MACROS = [
    { key: 'kLormen', drives: [
      { param: 'kPeakReduction', points: [[0, 25], [1, 90]] },
      // The make-up that keeps the loudness about the same while Peak Reduction rises.
      { param: 'kGain', points: [[0, 0.08], [0.1, 0.34], [0.2, 1.08], [0.3, 2.37], [0.4, 3.98], [0.5, 5.91],
        [0.6, 8.0], [0.7, 10.21], [0.8, 12.6], [0.9, 15.05], [1, 17.56]] }
    ] },
    { key: 'kLormenColor', drives: [{ param: 'kEmphasis', points: [[0, -6], [1, 6]] }] }
  ];

  // Lormen and Color in %, SC HPF (0 Off, 1 60 Hz, 2 120 Hz), Mode (0 Compress, 1 Limit), Mix (%).
  function preset(lormen, color, scHpf, mode, mix) {
    return {
      macros: { kLormen: lormen / 100, kLormenColor: color / 100 },
      params: { kScHpf: scHpf, kMode: mode, kMix: mix, kPower: 1, kAutoLevel: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(30, 25, 0, 0, 100),
    'Gentle Hold': preset(15, 25, 0, 0, 100),
    'Smooth Leveler': preset(50, 25, 1, 0, 100),
    'Second In Line': preset(35, 15, 1, 0, 100),
    'Soft Singer Even': preset(40, 10, 0, 0, 100),
    'Rap Body': preset(55, 40, 1, 0, 100),
    'Ballad Warmth': preset(45, 60, 0, 0, 100),
    'Thick And Slow': preset(64, 50, 0, 0, 100),
    'Intimate Close': preset(35, 50, 2, 0, 100),
    'Backing Vocal Bed': preset(65, 40, 2, 0, 100),
    'Stack Hold': preset(56, 0, 2, 0, 100),
    'Heavy Lormen': preset(85, 30, 1, 0, 100),
    'Parallel Thicken': preset(100, 50, 1, 0, 50)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Gentle, smooth hold \u00b7 a safe start on any vocal' },
    { name: 'Gentle Hold', hint: 'Barely-there smoothing \u00b7 a take that is nearly there' },
    { name: 'Smooth Leveler', hint: 'Evens phrase to phrase \u00b7 the everyday leveling move' },
    { name: 'Second In Line', hint: 'Holds phrases, leaves peaks \u00b7 after a fast compressor' },
    { name: 'Soft Singer Even', hint: 'Keeps a soft voice steady \u00b7 quiet, breathy singing' },
    { name: 'Rap Body', hint: 'Firm hold, fuller low end \u00b7 rap and spoken leads' },
    { name: 'Ballad Warmth', hint: 'Smooth and warm \u00b7 slow songs and long notes' },
    { name: 'Thick And Slow', hint: 'Dense, rounded, slow hold \u00b7 notes that need weight' },
    { name: 'Intimate Close', hint: 'Warm hold, bass ignored \u00b7 soft close-mic vocals' },
    { name: 'Backing Vocal Bed', hint: 'Pins the level flat \u00b7 backing vocals behind the lead' },
    { name: 'Stack Hold', hint: 'Even hold, nothing added \u00b7 stacked harmonies' },
    { name: 'Heavy Lormen', hint: 'Every phrase held in place \u00b7 a vocal that jumps around' },
    { name: 'Parallel Thicken', hint: 'Squeezed copy under the dry \u00b7 thicker, peaks kept' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [1, 'Barely touching \u2014 raise Lormen for more'],
      [3, 'Light hold \u2014 smooth and natural'],
      [7, 'Gently holding \u2014 smooth and glued'],
      [11, 'Holding tight \u2014 thick and glued'],
      [Infinity, 'Squashing \u2014 pull Lormen back a little']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  var COPY = {
    name: 'LORMEN',
    full: 'Lormen Compressor',
    about: 'Lormen \u2014 the smooth compressor. Holds the vocal together gently, like a hand resting on it. Nothing ' +
      'snaps; the take just sits steadier and sounds more finished. Use it after Jossel, or alone on soft singing.',
    legend: ['Before', 'Glued'],
    window: 'Grey is your vocal. The orange shape is what comes out: a smoother, rounder version of the same thing. ' +
      'The more Lormen, the calmer the orange shape.',
    LORMEN: {
      scale: '0 Natural \u2192 100 Glued',
      info: 'How firmly the vocal is held. Towards 0: natural, barely touched. Towards 100: glued, every phrase held ' +
        'in the same place so the whole take sounds like one piece. Watch the orange shape get smoother and rounder.'
    },
    COLOR: {
      scale: '0 Clean \u2192 100 Warm',
      info: 'A touch of warmth from the old-style circuit. Towards 0: clean, nothing added. Towards 100: warm, a ' +
        'little thicker and softer on top. Add it to a thin or bright vocal; keep it clean on a dark one.'
    },
    resting: 'Gently holding \u2014 smooth and glued'
  };

  // The values of the Advanced controls.
  var FORMAT = {
    db: K.formatDb,
    blend: K.formatBlend,
    whole: function (v) { return String(K.roundAway(v)); }
  };

  var m = K.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, FORMAT: FORMAT
  });
  root.NuvelLormenMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
