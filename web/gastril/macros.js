/* GASTRIL's macro module: REPEAT EVERY, REPEATS and LOUDNESS, the 15 factory presets as dial positions and
 * parameters (the same numbers as the plug-in's own preset table), the preset line with its hints, the status
 * sentences, the page's texts and the names of the repeat choices. Page global NuvelGastrilMacros. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kRepeat', steps: 5, drives: [
      { param: 'kTimeMode', points: [[0, 1], [1, 1]], step: true },
      { param: 'kNote', points: [[0, 10], [0.25, 7], [0.5, 4], [0.75, 8], [1, 6]], step: true }
    ] },
    { key: 'kRepeats', drives: [{ param: 'kFeedback', points: [[0, 0], [0.35, 35], [0.9, 85], [1, 100]] }] },
    { key: 'kLoudness', drives: [{ param: 'kMix', points: [[0, 5], [0.35, 25], [1, 50]] }] }
  ];

  // Repeat Every's choice (0 1 beat, 1 1/2 beat, 2 1/4 beat, 3 Dotted, 4 Triplet), the Repeats and Loudness dials
  // 0..1, the cuts in Hz, Duck, Drive and Wow in %, Ping-Pong, then the preset's own parameters on top of the
  // fixed ones.
  function preset(repeat, repeats, loudness, lowCut, highCut, duck, pingPong, drive, wow, own) {
    var params = { kLowCut: lowCut, kHighCut: highCut, kDuck: duck, kPingPong: pingPong, kDrive: drive, kWow: wow,
      kWidth: 100, kIn: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kRepeat: repeat, kRepeats: repeats, kLoudness: loudness }, params: params };
  }

  var PRESETS = {
    'Default': preset(1, 0.3, 0.3, 200, 6000, 30, 0, 15, 10),
    'Slap Back': preset(2, 0, 0.2, 150, 5000, 0, 0, 25, 5),
    'Eighth Throw': preset(1, 0.3, 0.4, 250, 6000, 50, 0, 15, 10, { kDuckRelease: 150 }),
    'Quarter Throw': preset(0, 0.35, 0.45, 300, 5000, 60, 0, 10, 5, { kDuckRelease: 150 }),
    'Dotted Eighth': preset(3, 0.4, 0.35, 250, 6500, 40, 0, 15, 10),
    'Single Repeat': preset(0, 0, 0.35, 250, 6000, 40, 0, 15, 10),
    'Triplet Bounce': preset(4, 0.4, 0.3, 250, 6000, 40, 1, 15, 10),
    'Wide Ping Pong': preset(1, 0.45, 0.35, 250, 6500, 40, 1, 15, 10),
    'Bright Clean Gastril': preset(1, 0.35, 0.3, 150, 20000, 40, 0, 0, 0),
    'Dark Tape Gastril': preset(3, 0.5, 0.3, 180, 2500, 30, 0, 50, 45),
    'Telephone Gastril': preset(1, 0.4, 0.35, 700, 2500, 30, 0, 60, 10, { kWidth: 60 }),
    'Ad-lib Trail': preset(1, 0.45, 0.4, 300, 5000, 70, 1, 15, 10, { kDuckRelease: 150 }),
    'Long Ambient': preset(0, 0.9, 0.3, 300, 3000, 50, 1, 20, 30),
    'Send Quarter Full Wet': preset(0, 0.35, 1, 200, 5000, 0, 0, 15, 10, { kSend: 1 }),
    'Send Half Full Wet': preset(0, 0.35, 1, 200, 5000, 0, 0, 15, 10, { kSend: 1, kHalfTime: 1 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Half-beat echoes that duck under words \u00b7 a safe start' },
    { name: 'Slap Back', hint: 'One quick echo right behind the word \u00b7 rock, rap, retro' },
    { name: 'Eighth Throw', hint: 'Half-beat echoes in the gaps \u00b7 throws on line ends' },
    { name: 'Quarter Throw', hint: 'One-beat echoes in the gaps \u00b7 slower songs, throws' },
    { name: 'Dotted Eighth', hint: 'Off-beat dotted echoes \u00b7 pop hooks, a bouncy groove' },
    { name: 'Single Repeat', hint: 'One echo a beat later, then gone \u00b7 call-backs' },
    { name: 'Triplet Bounce', hint: 'Rolling triplet echoes side to side \u00b7 groove parts' },
    { name: 'Wide Ping Pong', hint: 'Echoes jump left and right \u00b7 wide hooks, breaks' },
    { name: 'Bright Clean Gastril', hint: 'Clear, uncoloured echoes \u00b7 modern pop, clean mixes' },
    { name: 'Dark Tape Gastril', hint: 'Warm, wobbly echoes, darker each time \u00b7 vintage feel' },
    { name: 'Telephone Gastril', hint: 'Thin, gritty echoes \u00b7 lo-fi parts, effect throws' },
    { name: 'Ad-lib Trail', hint: 'Echoes only in the gaps, trailing off \u00b7 ad-libs' },
    { name: 'Long Ambient', hint: 'Long, dark trail of echoes \u00b7 ambient breaks, outros' },
    { name: 'Send Quarter Full Wet', hint: 'Only one-beat echoes, no dry voice \u00b7 on a send track' },
    { name: 'Send Half Full Wet', hint: 'Only two-beat echoes, no dry voice \u00b7 on a send track' }
  ];

  // What each Repeat Every choice repeats every, without and with Half Time.
  var CHOICES = ['beat', 'half beat', 'quarter beat', 'dotted half beat', 'triplet'];
  var HALF = ['2 beats', 'beat', 'half beat', 'dotted beat', 'slow triplet'];

  function repeatingEvery(what) {
    return 'Repeating every ' + what + ' \u2014 each one a little quieter';
  }

  // By the REPEATS dial (0..100) while audio comes in; the sentence names the live choice (main.js keeps `live`
  // equal to the rounded Repeat Every and the Half Time switch).
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    live: { repeat: 1, half: false },
    bands: [
      [95, function () {
        var list = STATUS.live.half ? HALF : CHOICES;
        var what = list[STATUS.live.repeat];
        return repeatingEvery(what === undefined ? 'half beat' : what);
      }],
      [Infinity, 'Endless \u2014 turn Repeats down to stop it']
    ],
    extra: CHOICES.concat(HALF.filter(function (w) { return CHOICES.indexOf(w) < 0; })).map(repeatingEvery),
    pattern: 'Repeating every \u27e8choice\u27e9 \u2014 each one a little quieter',
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'GASTRIL',
    full: 'Gastril Delay',
    about: 'Gastril \u2014 the delay. Repeats the vocal in time with the song. Pick how often it repeats, then how ' +
      'many times and how loud.',
    legend: ['Vocal', 'Echoes'],
    window: 'The grey block is a word; the orange blocks are its repeats, each a bit quieter than the last.',
    resting: 'Repeating every half beat \u2014 each one a little quieter',
    REPEAT: {
      info: 'The gap between repeats, locked to the song\'s tempo. 1 beat: slow and wide. \u00bd beat: the usual ' +
        'choice. \u00bc beat: quick. Dotted: a bouncy, off-beat feel. Triplet: a rolling one. Start on \u00bd beat; ' +
        'change it when the echoes fight the groove.'
    },
    REPEATS: {
      scale: '0 One \u2192 100 Endless',
      info: 'How many times it repeats. Towards 0: a single echo. Towards 100: it keeps going until you turn it ' +
        'down. Keep it low on fast songs; raise it for long, washed-out tails.'
    },
    LOUDNESS: {
      scale: '0 Quiet \u2192 100 Loud',
      info: 'How loud the echoes are next to the vocal. Towards 0: a hint behind the voice. Towards 100: as big as ' +
        'the voice. Turn it down until you only miss the echoes when they stop.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, CHOICES: CHOICES,
    HALF: HALF
  });
  root.NuvelGastrilMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
