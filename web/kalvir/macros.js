/* KALVIR's macro module: KALVIR driving Threshold and Range, the 16 factory presets as macro amounts and
 * parameters (the same numbers as the plug-in's own preset table), the preset line with its hints, the status
 * sentences and the page's texts. Page global NuvelKalvirMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kKalvir', drives: [
      { param: 'kThreshold', points: [[0, 6], [1, -12]] },
      { param: 'kRange', points: [[0, 4], [1, 16]] }
    ] }
  ];

  var WIDE = 0;
  var SPLIT = 1;

  // Kalvir 0..1, Frequency, Width, Mode, and what differs from "Single Vocal" with Auto Level at the full mix.
  function preset(kalvir, frequency, width, mode, own) {
    var params = { kFrequency: frequency, kWidth: width, kMode: mode, kDetection: 0, kListen: 0, kAudition: 0,
      kPower: 1, kMix: 100, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kKalvir: kalvir }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.4, 6300, 1.3, WIDE),
    'Male S': preset(0.5, 5500, 1.3, SPLIT),
    'Female S': preset(0.45, 7600, 1.2, SPLIT),
    'Male Sh': preset(0.55, 4000, 1.0, SPLIT),
    'Female Sh': preset(0.55, 4800, 1.0, SPLIT),
    'Gentle Wide': preset(0.2, 6300, 2.0, WIDE),
    'Soft Ballad S': preset(0.3, 6300, 1.3, SPLIT),
    'Fast Rap S': preset(0.55, 6000, 1.3, SPLIT),
    'Bright Mic S': preset(0.6, 7500, 1.4, SPLIT),
    'Low Lispy S': preset(0.5, 4600, 0.9, SPLIT),
    'High Whistle S': preset(0.5, 9500, 0.8, SPLIT),
    'Heavy Catch': preset(0.85, 6300, 1.5, SPLIT),
    'After Brightening': preset(0.55, 8000, 1.4, SPLIT),
    'T And K Softener': preset(0.45, 5000, 1.6, SPLIT, { kDetection: 1 }),
    'First Of Two': preset(0.3, 5500, 1.8, WIDE),
    'Second Of Two': preset(0.35, 7500, 1.0, SPLIT)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Softens the S\'s, leaves the rest \u00b7 a safe first move' },
    { name: 'Male S', hint: 'Softens the S\'s of a lower voice \u00b7 most male vocals' },
    { name: 'Female S', hint: 'Softens higher S\'s \u00b7 female and high voices' },
    { name: 'Male Sh', hint: 'Softens hissy sh and ch sounds \u00b7 lower voices' },
    { name: 'Female Sh', hint: 'Softens hissy sh and ch sounds \u00b7 higher voices' },
    { name: 'Gentle Wide', hint: 'Takes the edge off every S, lightly \u00b7 when unsure' },
    { name: 'Soft Ballad S', hint: 'Light S softening for soft singing \u00b7 ballads' },
    { name: 'Fast Rap S', hint: 'Softens the S\'s, keeps the words\' weight \u00b7 fast rap' },
    { name: 'Bright Mic S', hint: 'Tames sharp S\'s from a bright mic \u00b7 thin recordings' },
    { name: 'Low Lispy S', hint: 'Softens dull S\'s that sit low \u00b7 thick, lispy S\'s' },
    { name: 'High Whistle S', hint: 'Catches thin, whistling S\'s up top \u00b7 whistly S\'s' },
    { name: 'Heavy Catch', hint: 'Pulls loud S\'s well down \u00b7 very sharp S\'s' },
    { name: 'After Brightening', hint: 'Softens S\'s a top boost made loud \u00b7 after EQ or air' },
    { name: 'T And K Softener', hint: 'Softens spiky T\'s and K\'s with the S\'s \u00b7 sharp words' },
    { name: 'First Of Two', hint: 'Takes the loudest S\'s down first \u00b7 first of two KALVIR' },
    { name: 'Second Of Two', hint: 'Polishes the S\'s that are left \u00b7 second of two KALVIR' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [0.5, 'No S\'s yet'],
      [8, 'Softening the S\'s \u2014 vowels untouched'],
      [Infinity, 'Cutting hard \u2014 turn Kalvir down if it lisps']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'KALVIR',
    about: 'Kalvir \u2014 the de-esser. Softens the sharp S and T sounds that hurt in headphones, and leaves the ' +
      'rest of the vocal alone.',
    legend: ['S as sung', 'S softened'],
    window: 'Each bar is one S. Grey is how hard it hit as sung, orange is what\'s left. The dashed line is where ' +
      'the S\'s are held \u2014 it moves down as you turn Kalvir up.',
    LISTEN: {
      info: 'Hear only the S\'s. On: just what it listens to \u2014 S\'s and T\'s, no words. Off: the vocal as ' +
        'normal. Use it while you set Focus, then turn it off.',
      text: 'Hear only the S\'s while you set the dial'
    },
    KALVIR: {
      scale: '0 Light \u2192 100 Strong',
      info: 'How much the S\'s are softened. Towards 0: just the edge taken off. Towards 100: the S\'s pushed ' +
        'well down. If the singer starts to lisp, turn it down.'
    },
    FOCUS: {
      scale: '0 Low S \u2192 100 High S',
      info: 'Which S\'s it looks for. Towards 0: lower S\'s, as deep voices have. Towards 100: higher S\'s, as ' +
        'bright voices have. Move it until the bars in the window light up on every S.'
    }
  };

  // ---- Value texts ----
  // Sign, magnitude to 0.1 and " dB": a typographic minus, "+" for a positive value, nothing for 0.
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  // From 1000 Hz up in kHz with one decimal, below as a whole number of Hz.
  function hz(v) {
    return v >= 1000 ? (v / 1000).toFixed(1) + ' kHz' : Math.round(v) + ' Hz';
  }
  function oct(v) {
    return v.toFixed(2) + ' oct';
  }
  // "off" at or below -60.5 (the plug-in's "Off"), else the level with one decimal.
  function sLevel(v) {
    return v <= -60.5 ? 'off' : v.toFixed(1) + ' dBFS';
  }
  var FORMAT = { db: db, hz: hz, oct: oct, sLevel: sLevel, mix: root.NuvelCleanMacros.formatBlend,
    onOff: root.NuvelCleanMacros.formatOnOff };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, FORMAT: FORMAT
  });
  root.NuvelKalvirMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
