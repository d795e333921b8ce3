/* PARVEL's macro module: PARVEL and SPEED, the 13 factory presets as macro positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelParvelMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kParvel', drives: [
      { param: 'kThreshold', points: [[0, -8], [0.5, -22], [1, -40]] },
      { param: 'kRatio', points: [[0, 1.5], [0.5, 4], [1, 12]] }
    ] },
    { key: 'kSpeed', drives: [
      { param: 'kAttack', points: [[0, 30], [0.5, 8], [1, 1]] },
      { param: 'kRelease', points: [[0, 400], [0.5, 180], [1, 60]] }
    ] }
  ];

  var OFF = 0;
  var HZ_60 = 1;
  var HZ_120 = 2;

  // Parvel and Speed 0..1, Mix and SC HPF, then what differs from Knee 6 dB and no fixed make-up.
  function preset(parvel, speed, mix, scHpf, own) {
    var params = { kMix: mix, kAutoMakeup: 1, kMakeup: 0, kKnee: 6, kDetector: 0, kRmsWindow: 10, kScHpf: scHpf,
      kAutoRelease: 0, kLookahead: 1, kIn: 1, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kParvel: parvel, kSpeed: speed }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.47, 0.6, 100, OFF, { kMakeup: 1.37 }),
    'Barely There': preset(0.27, 0.6, 100, OFF, { kMakeup: 1.11 }),
    'Clean Leveler': preset(0.57, 0.55, 100, OFF, { kKnee: 12, kMakeup: 0.68 }),
    'Peak Guard': preset(0.32, 1, 100, OFF, { kKnee: 0, kMakeup: 2.2 }),
    'Word Evener': preset(0.62, 0.65, 100, OFF, { kKnee: 12, kMakeup: 0.42 }),
    'Shout Tamer': preset(0.52, 0.75, 100, OFF, { kKnee: 3, kMakeup: 1.23 }),
    'Slow Ride': preset(0.47, 0.15, 100, OFF, { kKnee: 12, kMakeup: 0.46 }),
    'Punch Through': preset(0.72, 0.3, 60, OFF, { kMakeup: -0.69 }),
    'Tight Rap': preset(0.77, 1, 100, HZ_60, { kMakeup: 0.53 }),
    'Fast Clamp': preset(0.87, 1, 100, OFF, { kKnee: 0, kMakeup: 0.13 }),
    'Hook Lock': preset(0.87, 0.95, 100, OFF, { kKnee: 12, kMakeup: -0.19 }),
    'Broadcast Voice': preset(0.87, 1, 100, HZ_120, { kMakeup: 0.08 }),
    'Parallel Slam': preset(1, 1, 45, OFF, { kMakeup: 1.43 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Holds the vocal steady, gently \u00b7 a safe start on any vocal' },
    { name: 'Barely There', hint: 'A light hand on the loudest words \u00b7 when it needs a touch' },
    { name: 'Clean Leveler', hint: 'Evens loud and soft words, clean \u00b7 everyday lead vocals' },
    { name: 'Peak Guard', hint: 'Catches the sharp peaks first \u00b7 hot takes that spike' },
    { name: 'Word Evener', hint: 'Brings every word to a similar level \u00b7 uneven, jumpy takes' },
    { name: 'Shout Tamer', hint: 'Pulls the loud lines back in \u00b7 takes with sudden shouts' },
    { name: 'Slow Ride', hint: 'Slow and smooth, word starts kept \u00b7 soft singing' },
    { name: 'Punch Through', hint: 'Holds the body, lets word starts hit \u00b7 rap and pop leads' },
    { name: 'Tight Rap', hint: 'Fast and tight, every bar the same \u00b7 rap verses' },
    { name: 'Fast Clamp', hint: 'Grabs every word at once \u00b7 very loud, uneven takes' },
    { name: 'Hook Lock', hint: 'Locks the hook in one place \u00b7 choruses and hooks' },
    { name: 'Broadcast Voice', hint: 'Dense, even and upfront, bass ignored \u00b7 podcast, voice-over' },
    { name: 'Parallel Slam', hint: 'Heavy hold blended with the original \u00b7 thick, lively vocals' }
  ];

  // By the gain reduction in dB.
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [1, 'Barely holding \u2014 raise Parvel for more'],
      [4, 'Light touch \u2014 even and natural'],
      [8, 'Holding steady \u2014 tight and even'],
      [14, 'Holding hard \u2014 pinned in place'],
      [Infinity, 'Squashing \u2014 pull Parvel back a little']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  var COPY = {
    name: 'PARVEL',
    full: 'Parvel Compressor',
    about: 'Parvel \u2014 the tight compressor. Keeps the vocal at one steady level, fast and precise, so it never ' +
      'jumps out or disappears. Good as the last step before the effects.',
    legend: ['Vocal', 'How hard it\'s holding'],
    window: 'Grey is your vocal. Orange hangs down from the top where the plugin is holding \u2014 the deeper the ' +
      'orange, the harder it\'s pressing on that word.',
    SPEED: {
      scale: '0 Smooth \u2192 100 Snappy',
      info: 'How fast it reacts. Towards 0: smooth, the start of each word gets through before it holds. Towards ' +
        '100: snappy, it grabs each word at once. Snappy for rap, smoother for singing.'
    },
    PARVEL: {
      scale: '0 Loose \u2192 100 Tight',
      info: 'How tightly the level is held. Towards 0: loose, the vocal breathes. Towards 100: tight, every word ' +
        'at the same loudness. The orange at the top of the window shows how hard it\'s holding, word by word.'
    },
    BLEND: {
      scale: '0 Original \u2192 100 Full effect',
      info: 'Mixes the controlled vocal with the original. Towards 0: only the original. Towards 100: full ' +
        'effect, only the controlled one. Turn it down to let some of the original\'s life back in.'
    },
    resting: 'Holding steady \u2014 tight and even'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelParvelMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
