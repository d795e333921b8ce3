/* BIRSEL's macro module: the Birsel macro (Depth and Selectivity), the 14 factory presets as macro positions and
 * parameters (the same numbers as the plug-in's own preset table), the preset line with its hints, the status
 * sentences, the page's texts, and the plain helpers of the page: the picture message's reader, the frame gap
 * the status line is fed and the value formats. Page global NuvelBirselMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kBirsel', drives: [
      { param: 'kDepth', points: [[0, 2], [0.5, 6], [1, 14]] },
      { param: 'kSelectivity', points: [[0, 10], [0.5, 7], [1, 3.5]] }
    ] }
  ];

  // Birsel, Sharpness, Speed and Persistence in %, the focus band in Hz, then what the row sets beyond them.
  function preset(birsel, sharpness, speed, focusLow, focusHigh, persistence, more) {
    var params = { kSharpness: sharpness, kSpeed: speed, kFocusLow: focusLow, kFocusHigh: focusHigh,
      kPersistence: persistence, kMode: 0, kMix: 100, kDelta: 0, kResIn: 1, kAutoLevel: 1 };
    Object.keys(more || {}).forEach(function (k) { params[k] = more[k]; });
    return { macros: { kBirsel: birsel / 100 }, params: params };
  }

  var PRESETS = {
    'Default': preset(45, 60, 50, 1000, 10000, 40),
    'Light Touch': preset(30, 60, 45, 1000, 10000, 45),
    'Harshness': preset(55, 65, 55, 2000, 8000, 40),
    'Full Range Smooth': preset(50, 40, 50, 100, 20000, 50),
    'Honk': preset(50, 70, 45, 500, 1500, 40),
    'Bright Mic Smooth': preset(45, 50, 55, 4000, 16000, 45),
    'Sibilance Assist': preset(50, 55, 75, 5000, 12000, 30),
    'Broad And Gentle': preset(35, 20, 40, 300, 12000, 50),
    'Pinpoint Rings': preset(60, 95, 50, 1000, 10000, 25),
    'Whistle Catch': preset(65, 90, 60, 3000, 12000, 30),
    'Whisper Safe': preset(35, 60, 40, 2000, 12000, 50),
    'Mud': preset(30, 20, 40, 150, 1000, 40, { kThreshold: -28, kPress: 1.5, kPressMode: 1, kLowEdge: 160,
      kLowEdgeSlope: 2, kHighEdge: 450, kHighEdgeSlope: 3, kOutputDb: 0.05 }),
    'Belts Only': preset(60, 60, 80, 2000, 8000, 30, { kThreshold: -32, kSeparateTimes: 1, kAttack: 2,
      kRelease: 15 }),
    'Heavy Smooth': preset(50, 60, 85, 1000, 8000, 40, { kThreshold: -28, kPress: 4, kPressMode: 1,
      kNode4Freq: 6500, kNode4Sens: 6, kNode4Q: 0.7, kLowEdge: 3000, kLowEdgeSlope: 2, kHighEdge: 9000,
      kHighEdgeSlope: 3, kOutputDb: 0.1 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Tames the harsh spots, tone kept \u00b7 a safe start' },
    { name: 'Light Touch', hint: 'Only the worst rings, barely there \u00b7 any vocal' },
    { name: 'Harshness', hint: 'Softens the sharp, edgy middle \u00b7 bright, pushed takes' },
    { name: 'Full Range Smooth', hint: 'Evens out the whole voice gently \u00b7 dense mixes' },
    { name: 'Honk', hint: 'Takes the nasal honk out \u00b7 boxy, honky voices' },
    { name: 'Bright Mic Smooth', hint: 'Calms a fizzy top end \u00b7 bright microphones' },
    { name: 'Sibilance Assist', hint: 'Quick on the hissy highs \u00b7 alongside a de-esser' },
    { name: 'Broad And Gentle', hint: 'Wide, soft cuts across the voice \u00b7 subtle smoothing' },
    { name: 'Pinpoint Rings', hint: 'Narrow cuts on single ringing notes \u00b7 rooms that ring' },
    { name: 'Whistle Catch', hint: 'Catches whistling peaks up high \u00b7 piercing singers' },
    { name: 'Whisper Safe', hint: 'Gentle and slow, the breath kept \u00b7 soft, close vocals' },
    { name: 'Mud', hint: 'Clears the boomy low middle when it builds up \u00b7 muddy takes' },
    { name: 'Belts Only', hint: 'Works only when the voice gets loud \u00b7 belted choruses' },
    { name: 'Heavy Smooth', hint: 'Strong, fast taming on loud bright parts \u00b7 harsh belts' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [1, 'Nothing harsh right now'],
      [8, 'Taming the harsh spots \u2014 smoother, same tone'],
      [Infinity, 'Taming a lot \u2014 turn Birsel down if it goes dull']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'BIRSEL',
    fullName: 'Birsel Harshness Tamer',
    about: 'Birsel \u2014 a harshness tamer. Finds the spots where a voice rings, whistles or pokes out and turns ' +
      'just those down, moment by moment, so the vocal is smoother and keeps its tone.',
    legend: ['Vocal', 'Harsh spots tamed'],
    window: 'Your vocal\'s spectrum, low notes on the left, high on the right. Grey is the vocal; orange is what ' +
      'Birsel takes away right now, down to the thin line it leaves.',
    BIRSEL: {
      scale: '0 Gentle \u2192 100 Strong',
      info: 'How much Birsel tames. Towards 0: only the harshest spots, a little. Towards 100: more spots, cut ' +
        'deeper. Raise it until the harshness is gone, then back off before the vocal goes dull.'
    },
    SHARPNESS: {
      scale: '0 Wide \u2192 100 Narrow',
      info: 'How narrow each cut is. Towards 0: wide, gentle cuts that smooth a whole region. Towards 100: narrow ' +
        'cuts on single ringing notes. Narrow it for rings and whistles, widen it for a general harshness.'
    },
    LISTEN: {
      text: 'Hear only what\'s tamed',
      info: 'Hear only what Birsel takes away. On: just the removed part. Off: the vocal as normal. Use it to ' +
        'check that only the harsh spots go, then turn it off.'
    }
  };

  // The picture message [n, lowest band Hz, highest band Hz, n input dB, n reduction dB], or null when it is
  // shorter than it says. largest: the deepest reduction; hasInput: a band over -90 dB.
  function readDisplay(values) {
    var len = values ? values.length : 0;
    if (len < 3) return null;
    var n = Math.trunc(values[0]);
    if (!(n > 0) || 3 + 2 * n > len) return null;
    var input = Array.prototype.slice.call(values, 3, 3 + n);
    var reduction = Array.prototype.slice.call(values, 3 + n, 3 + 2 * n);
    var largest = 0;
    var hasInput = false;
    for (var i = 0; i < n; i++) {
      if (reduction[i] > largest) largest = reduction[i];
      if (input[i] > -90) hasInput = true;
    }
    return { lo: values[1], hi: values[2], input: input, reduction: reduction, largest: largest, hasInput: hasInput };
  }

  // ---- Value formats ----
  function sign(v) {
    return v > 0 ? '+' : v < 0 ? '\u2212' : '';
  }
  // One decimal and a sign.
  function db(v) {
    var r = Math.round(v * 10) / 10;
    return sign(r) + Math.abs(r).toFixed(1) + ' dB';
  }
  function pct(v) {
    return Math.round(v) + ' %';
  }
  // Whole hertz below 1 kHz; kilohertz with two decimals, one from 10 kHz.
  function hz(v) {
    if (v < 999.5) return Math.round(v) + ' Hz';
    var k = v / 1000;
    return (k >= 9.995 ? k.toFixed(1) : k.toFixed(2)) + ' kHz';
  }
  // One decimal below 10 ms, whole ones above.
  function ms(v) {
    return (v < 9.95 ? v.toFixed(1) : String(Math.round(v))) + ' ms';
  }
  function threshold(v) {
    return v <= -80 ? 'Off' : db(v);
  }
  function width(v) {
    return v.toFixed(2);
  }

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, readDisplay: readDisplay,
    format: { db: db, pct: pct, hz: hz, ms: ms, threshold: threshold, width: width }
  });
  root.NuvelBirselMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
