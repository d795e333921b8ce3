/* IRVOLT's macro module: DISTANCE, IRVOLT and BRIGHT, the 18 factory presets as dial positions and parameters
 * (the same numbers as the plug-in's own preset table), the preset line with its hints, the status sentences
 * and the page's texts. Page global NuvelIrvoltMacros. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kDistance', drives: [
      { param: 'kMix', points: [[0, 5], [0.3, 20], [1, 55]] },
      { param: 'kPreDelay', points: [[0, 35], [0.3, 25], [1, 8]] }
    ] },
    { key: 'kIrvolt', drives: [
      { param: 'kSize', points: [[0, 20], [0.45, 48], [1, 90]] },
      { param: 'kDecay', points: [[0, 0.5], [0.45, 1.6], [1, 5]] }
    ] },
    { key: 'kBright', drives: [{ param: 'kDamping', points: [[0, 80], [0.5, 40], [1, 10]] }] }
  ];

  // Dial positions 0..1, the algorithm (0 Plate, 1 Hall, 2 Room), the cuts in Hz, Duck in %, then the preset's
  // own parameters on top of the fixed ones.
  function preset(distance, irvolt, bright, algorithm, lowCut, highCut, duck, own) {
    var params = { kAlgorithm: algorithm, kLowCut: lowCut, kHighCut: highCut, kDuck: duck, kPreDelaySync: 0,
      kWidth: 100, kIn: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kDistance: distance, kIrvolt: irvolt, kBright: bright }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.3, 0.45, 0.5, 0, 150, 10000, 0),
    'Small Room': preset(0.1, 0.05, 0.5, 2, 200, 10000, 0),
    'Booth Air': preset(0.1, 0, 0.7, 2, 400, 16000, 0),
    'Short Plate': preset(0.3, 0.2, 0.5, 0, 200, 10000, 0),
    'Tight Ambience': preset(0.03, 0, 0.5, 2, 400, 10000, 0, { kBalance: 20 }),
    'Medium Hall': preset(0.25, 0.5, 0.45, 1, 180, 9000, 0),
    'Bright Plate': preset(0.3, 0.4, 0.9, 0, 250, 16000, 0),
    'Dark Plate': preset(0.3, 0.4, 0.1, 0, 150, 5000, 0),
    'Ducked Plate': preset(0.4, 0.45, 0.5, 0, 200, 10000, 50, { kDuckRelease: 150 }),
    'Dry Rap Room': preset(0.2, 0.1, 0.5, 2, 300, 10000, 60, { kDuckRelease: 150 }),
    'Ballad Tail': preset(0.35, 0.65, 0.45, 1, 180, 9000, 15),
    'Clear Pre-delay': preset(0.35, 0.45, 0.5, 0, 200, 10000, 0, { kPreDelaySync: 1, kPreDelayNote: 4 }),
    'Big Hall': preset(0.22, 0.75, 0.45, 1, 200, 8000, 0),
    'Far Away': preset(0.95, 0.8, 0.25, 1, 400, 4000, 0, { kBalance: 70, kDiffusion: 100 }),
    'Huge Wash': preset(0.3, 1, 0.4, 1, 250, 7000, 0),
    'Dreamy Long': preset(0.3, 0.85, 0.65, 0, 250, 12000, 0, { kModulation: 80 }),
    'Send Plate Full Wet': preset(0.9, 0.45, 0.6, 0, 200, 12000, 0, { kSend: 1 }),
    'Send Hall Full Wet': preset(0.9, 0.6, 0.6, 1, 200, 12000, 0, { kSend: 1, kDiffusion: 90 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'A medium plate behind the voice \u00b7 a safe start' },
    { name: 'Small Room', hint: 'A short, natural room \u00b7 close, real-sounding leads' },
    { name: 'Booth Air', hint: 'A faint hint of room, no boom \u00b7 dry booth vocals' },
    { name: 'Short Plate', hint: 'A quick, smooth plate \u00b7 upbeat songs, fast words' },
    { name: 'Tight Ambience', hint: 'Early reflections only, no tail \u00b7 depth, not wash' },
    { name: 'Medium Hall', hint: 'A medium hall, about 2 s \u00b7 mid-tempo singing' },
    { name: 'Bright Plate', hint: 'An open, shiny plate \u00b7 pop leads that need sparkle' },
    { name: 'Dark Plate', hint: 'A soft, dark plate \u00b7 harsh voices, splashy S\'s' },
    { name: 'Ducked Plate', hint: 'Plate drops under words, blooms in gaps \u00b7 busy parts' },
    { name: 'Dry Rap Room', hint: 'A short room that ducks under words \u00b7 rap leads' },
    { name: 'Ballad Tail', hint: 'A long, warm hall tail \u00b7 slow songs, held notes' },
    { name: 'Clear Pre-delay', hint: 'The room starts after the word \u00b7 clear but spacious' },
    { name: 'Big Hall', hint: 'A big hall, over 3 s \u00b7 big choruses, slow builds' },
    { name: 'Far Away', hint: 'Singer far back in the room \u00b7 intros, backing parts' },
    { name: 'Huge Wash', hint: 'A huge, long wash \u00b7 ambient breaks, effects' },
    { name: 'Dreamy Long', hint: 'A long, bright, shimmering tail \u00b7 dreamy parts' },
    { name: 'Send Plate Full Wet', hint: 'Only the plate, no dry voice \u00b7 on a send track' },
    { name: 'Send Hall Full Wet', hint: 'Only the hall, no dry voice \u00b7 on a send track' }
  ];

  // By the IRVOLT dial (0..100) while audio comes in.
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [35, 'Small room \u2014 tight'],
      [70, 'Medium room \u2014 a touch of air around the vocal'],
      [Infinity, 'Big hall \u2014 ringing on']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'IRVOLT',
    full: 'Irvolt Reverb',
    about: 'Irvolt \u2014 the reverb. Puts the vocal in a room, from a small booth to a big hall.',
    legend: ['Vocal', 'Irvolt'],
    window: 'Each grey block is a word; the orange tail behind it is the room ringing on. Longer tails mean a ' +
      'bigger space; stronger tails mean more Distance.',
    resting: 'Medium room \u2014 a touch of air around the vocal',
    DISTANCE: {
      scale: '0 Close \u2192 100 Far',
      info: 'How far away the singer sounds. Towards 0: close, mostly the dry voice with a little room. Towards ' +
        '100: far, deep in the space. Keep it close for a lead, further for backing vocals.'
    },
    IRVOLT: {
      scale: '0 Small room \u2192 100 Big hall',
      info: 'How big the room is. Towards 0: a small room, tight and short. Towards 100: a big hall that rings on ' +
        'for a long time. A small room for fast songs, a big hall for slow ones.'
    },
    BRIGHT: {
      scale: '0 Dark \u2192 100 Bright',
      info: 'The sound of the room. Towards 0: dark, soft and warm. Towards 100: bright, clear and glassy. Darken ' +
        'it when the room makes the S\'s splash.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelIrvoltMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
