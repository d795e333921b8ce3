/* JOSSEL's macro module: the Jossel and Speed curves (the same numbers as the plug-in's macro table), the 14
 * factory presets as macro positions and parameters (the plug-in's own preset table), the preset line with its
 * hints, the status sentences, the knob tables and the value texts of the Advanced controls. Page global
 * NuvelJosselMacros; a module outside the browser. */
(function (root) {
  'use strict';
  var K = root.NuvelCleanMacros;

  // ---- The Jossel curve: {position, Input dB, Ratio index, Make-up dB} at each tenth ----
  var AMOUNT_TABLE = [
    [0.0, -5.12, 0, 7.52], [0.1, -1.50, 0, 5.80], [0.2, 1.20, 0, 4.66], [0.3, 3.61, 0, 3.79],
    [0.4, 5.87, 0, 3.04], [0.5, 8.01, 0, 2.38], [0.6, 8.27, 1, 3.65], [0.7, 10.04, 1, 3.24],
    [0.8, 11.75, 1, 2.88], [0.9, 12.77, 2, 3.21], [1.0, 14.36, 2, 2.98]
  ];
  // The Speed curve's end points, linear in the knob positions (7 the fastest).
  var SPEED = { attack: [5, 1], release: [2, 7] };

  function column(k) {
    return AMOUNT_TABLE.map(function (row) { return [row[0], row[k]]; });
  }
  var MACROS = [
    { key: 'jossel', drives: [
      { param: 'input', points: column(1) },
      // "4:1" below 0.55, "8:1" below 0.85, "12:1" from there.
      { param: 'ratio', points: [[0, 0], [0.55, 1], [0.85, 2]], stairs: true },
      { param: 'makeup', points: column(3) }
    ] },
    { key: 'speed', drives: [
      { param: 'attack', points: [[0, SPEED.attack[0]], [1, SPEED.attack[1]]] },
      { param: 'release', points: [[0, SPEED.release[0]], [1, SPEED.release[1]]] }
    ] }
  ];

  // Jossel and Speed in %, SC HPF (0 Off, 1 60 Hz, 2 120 Hz), Mix (%), Output (dB), Headroom (dB, where set).
  function preset(jossel, speed, scHpf, mix, out, headroom) {
    var params = { mix: mix, scHpf: scHpf, output: out, power: 1, autoLevel: 1 };
    if (headroom !== undefined) params.headroom = headroom;
    return { macros: { jossel: jossel / 100, speed: speed / 100 }, params: params };
  }

  var PRESETS = {
    'Default': preset(15, 45, 0, 100, -0.14),
    'Gentle Touch': preset(0, 40, 0, 100, -0.14),
    'Upfront Lead': preset(45, 60, 1, 100, -0.3),
    'Smooth Singer': preset(50, 10, 0, 100, 0.49),
    'Loud Singer Tamer': preset(70, 30, 1, 100, 0.22),
    'Rap Jossel': preset(60, 85, 1, 100, -0.88),
    'Consonant Snap': preset(50, 100, 1, 100, -0.89),
    'Backing Vocals Tight': preset(90, 30, 2, 100, 0.21),
    'In Your Face': preset(85, 60, 0, 100, -0.17),
    'Whisper Up Close': preset(75, 70, 1, 100, -0.62),
    'Ad-lib Bite': preset(70, 80, 0, 100, -0.76),
    'Aggressive Hook': preset(100, 50, 0, 100, -0.19),
    'Parallel Crush': preset(100, 100, 1, 50, 0),
    'Peaks Only': preset(100, 90, 0, 100, -15.54, 20)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Even and present, a natural hold \u00b7 a start on any vocal' },
    { name: 'Gentle Touch', hint: 'Light hold, barely there \u00b7 takes that are nearly there' },
    { name: 'Upfront Lead', hint: 'Steady and forward \u00b7 lead vocals that must sit on top' },
    { name: 'Smooth Singer', hint: 'Holds the loud notes, soft ends stay soft \u00b7 sung leads' },
    { name: 'Loud Singer Tamer', hint: 'Pulls the loudest words down \u00b7 singers who belt' },
    { name: 'Rap Jossel', hint: 'Dense, every word hits \u00b7 rap verses' },
    { name: 'Consonant Snap', hint: 'Each word\'s start gets through \u00b7 crisp, clear diction' },
    { name: 'Backing Vocals Tight', hint: 'Every line held level, lows ignored \u00b7 backing stacks' },
    { name: 'In Your Face', hint: 'Hard and forward \u00b7 when the vocal must be right up front' },
    { name: 'Whisper Up Close', hint: 'Lifts the quiet detail \u00b7 whispers and soft takes' },
    { name: 'Ad-lib Bite', hint: 'Fast and dense, cuts through \u00b7 ad-libs and shouts' },
    { name: 'Aggressive Hook', hint: 'Heavy hold, very forward \u00b7 loud hooks and choruses' },
    { name: 'Parallel Crush', hint: 'Crushed copy under the original \u00b7 body, life kept' },
    { name: 'Peaks Only', hint: 'Catches only the loudest peaks, the rest stays \u00b7 spiky takes' }
  ];

  var STATUS = {
    label: 'Right now',
    idle: 'Waiting for audio',
    bands: [
      [1, 'Barely touching the vocal \u2014 raise Jossel if you want more'],
      [4, 'Light touch \u2014 natural and even'],
      [7, 'Working well \u2014 every word comes through'],
      [12, 'Working hard \u2014 upfront, in your face'],
      [Infinity, 'Squeezing \u2014 pull Jossel back if it sounds flat or pumping']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  // ---- The knob tables of the detector, positions 1 to 7 ----
  var ATTACK_US = [800, 480, 260, 130, 70, 38, 20];
  var RELEASE_MS = [1100, 700, 420, 250, 140, 85, 50];
  // Geometric between two positions: 3.5 gives the root of 260 x 130.
  function taper(table, k) {
    k = Math.min(7, Math.max(1, k));
    var i = Math.min(5, Math.floor(k - 1));
    var f = k - 1 - i;
    return Math.exp(Math.log(table[i]) * (1 - f) + Math.log(table[i + 1]) * f);
  }
  var RATIOS = ['4 : 1', '8 : 1', '12 : 1', '20 : 1', 'All'];
  var FORMAT = {
    db: K.formatDb,
    blend: K.formatBlend,
    attack: function (v) { return Math.round(taper(ATTACK_US, v)) + ' \u00b5s'; },
    release: function (v) { return Math.round(taper(RELEASE_MS, v)) + ' ms'; },
    ratio: function (v) { return RATIOS[Math.min(4, Math.max(0, Math.round(v)))]; }
  };

  var m = K.make({ macros: MACROS, presets: PRESETS });
  function ratioAt(a) {
    return m.drive('jossel', a).ratio;
  }
  // Input, Ratio and Make-up of the Jossel curve at a (0..1), to 0.01.
  function evennessParams(a) {
    var d = m.drive('jossel', a);
    return { input: d.input, ratio: d.ratio, makeup: d.makeup };
  }
  // Attack and Release of the Speed curve at s (0..1), to 0.01.
  function speedParams(s) {
    var d = m.drive('speed', s);
    return { attack: d.attack, release: d.release };
  }

  m.MACROS = MACROS;
  m.PRESETS = PRESETS;
  m.PRESET_LIST = PRESET_LIST;
  m.STATUS = STATUS;
  m.AMOUNT_TABLE = m.EVENNESS_TABLE = m.JOSSEL_TABLE = AMOUNT_TABLE;
  m.SPEED = SPEED;
  m.ratioAt = ratioAt;
  m.evennessParams = m.josselParams = m.amountParams = evennessParams;
  m.speedParams = speedParams;
  m.ATTACK_US = ATTACK_US;
  m.RELEASE_MS = RELEASE_MS;
  m.taper = taper;
  m.RATIOS = RATIOS;
  m.FORMAT = FORMAT;
  root.NuvelJosselMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
