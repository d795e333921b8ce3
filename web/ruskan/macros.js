/* RUSKAN's macro module: RUSKAN and MOTION, the 12 factory presets as dial positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelRuskanMacros. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kRuskan', drives: [
      { param: 'kDepth', points: [[0, 10], [0.6, 35], [1, 70]] },
      { param: 'kSpread', points: [[0, 20], [0.6, 70], [1, 100]] }
    ] },
    { key: 'kMotion', drives: [{ param: 'kRate', points: [[0, 0.12], [0.3, 0.8], [1, 3]] }] }
  ];

  // Dial positions 0..1, the mode (0 Chorus, 1 Ensemble, 2 Vibrato), the voices a side (1 to 3; the parameter
  // holds the choice's index), Tone and Mix in %.
  function preset(ruskan, motion, mode, voices, tone, mix) {
    return { macros: { kRuskan: ruskan, kMotion: motion },
      params: { kMode: mode, kVoices: voices - 1, kTone: tone, kMix: mix, kIn: 1 } };
  }

  var PRESETS = {
    'Default': preset(0.6, 0.3, 0, 2, 40, 35),
    'Subtle Width': preset(0.35, 0.2, 0, 2, 40, 21),
    'Micro Spread': preset(0.15, 0, 0, 1, 30, 30),
    'Mono-Safe Ruskan': preset(0.6, 0.25, 0, 2, 40, 24),
    'Ruskan Hook': preset(0.8, 0.35, 0, 2, 35, 37),
    'Backing Vocals Ruskan': preset(0.85, 0.4, 0, 3, 50, 50),
    'Ad-lib Ruskan': preset(0.9, 0.45, 0, 2, 30, 42),
    'Thick Chorus': preset(0.5, 0.4, 1, 3, 40, 46),
    'Slow Swirl': preset(0.75, 0.02, 0, 3, 40, 36),
    'Shimmer Motion': preset(0.65, 0.75, 0, 2, 0, 35),
    'Eighties Chorus': preset(0.7, 0.45, 0, 2, 60, 46),
    'Extreme Ruskan': preset(1, 0.5, 1, 3, 40, 60)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'A clear, gentle width \u00b7 a safe start on any vocal' },
    { name: 'Subtle Width', hint: 'Just a touch wider \u00b7 leads that must stay focused' },
    { name: 'Micro Spread', hint: 'A small, almost still spread \u00b7 tight, focused leads' },
    { name: 'Mono-Safe Ruskan', hint: 'Ruskan that still sounds right in mono \u00b7 phones, clubs' },
    { name: 'Ruskan Hook', hint: 'Pushes the hook out wide \u00b7 choruses and hooks' },
    { name: 'Backing Vocals Ruskan', hint: 'Backing vocals spread out wide \u00b7 stacks behind a lead' },
    { name: 'Ad-lib Ruskan', hint: 'Ad-libs out to the sides \u00b7 around the lead' },
    { name: 'Thick Chorus', hint: 'A thick, many-voiced chorus \u00b7 doubles and pads' },
    { name: 'Slow Swirl', hint: 'Slow, swirling width \u00b7 ballads and long notes' },
    { name: 'Shimmer Motion', hint: 'Fast, bright shimmer \u00b7 effect moments' },
    { name: 'Eighties Chorus', hint: 'A lush, darker classic chorus \u00b7 retro sounds' },
    { name: 'Extreme Ruskan', hint: 'As wide as it goes \u00b7 effects; check it in mono' }
  ];

  // The status state of the two dials (0..1): 2 swirling from MOTION 0.7, else 0 below RUSKAN 0.25, else 1.
  function ruskanState(ruskan, motion) {
    if (motion >= 0.7) return 2;
    return ruskan < 0.25 ? 0 : 1;
  }

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [0.5, 'A touch wider'],
      [1.5, 'Wide and gently moving \u2014 bigger than one voice'],
      [Infinity, 'Swirling \u2014 full chorus']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'RUSKAN',
    full: 'Ruskan Chorus',
    about: 'Ruskan \u2014 the chorus. Makes one voice sound like a wide, gently moving group. For a subtle shimmer ' +
      'or a full 80s wash.',
    legend: ['One voice', 'Ruskan'],
    window: 'The grey line is one voice in the middle. The orange lines are the left and right sides after ' +
      'Ruskan \u2014 further apart is wider, wavier is more motion.',
    resting: 'Wide and gently moving \u2014 bigger than one voice',
    RUSKAN: {
      scale: '0 Narrow \u2192 100 Wide',
      info: 'How wide it spreads. Towards 0: close to one voice in the middle. Towards 100: the vocal fills both ' +
        'sides. Widen it for hooks and backing vocals; keep it narrow on a lead that should stay centred.'
    },
    MOTION: {
      scale: '0 Still \u2192 100 Swirling',
      info: 'How much it moves. Towards 0: a steady widening you hardly hear move. Towards 100: the classic ' +
        'wobbly, swirling chorus. Raise it when you want to hear the effect; keep it low when it should only widen.'
    },
    INFO: {
      mode: 'The kind of movement. Chorus: the classic doubled shimmer. Ensemble: a lusher, thicker cloud of ' +
        'voices. Vibrato: only the moving voice, a pitch wobble. Pick it first, then set Ruskan and Motion.',
      rate: 'How fast the voices move. Towards 0: a slow, gentle drift. Towards 100: a fast warble. Motion sets it ' +
        'for you; touch it only to fine-tune the speed.',
      depth: 'How far the voices move. Towards 0: a faint shimmer. Towards 100: a deep, seasick wobble. Ruskan ' +
        'sets it for you (Motion adds a little); touch it when the wobble is too much or too little.',
      spread: 'How wide the voices sit in stereo. Towards 0: in the middle with the vocal. Towards 100: out on ' +
        'both sides. Ruskan sets it for you; touch it when only the width needs fixing.',
      voices: 'How many moving voices each side. One: clean and simple. Two: fuller. Three: the thickest, lushest ' +
        'sound. Use more for pads and backing vocals, one for a lead.',
      tone: 'How dark the moving voices are. Towards 0: as bright as the vocal. Towards 100: darker, behind the ' +
        'vocal. Turn it up when the chorus makes the top busy or harsh.',
      mix: 'How much of the chorus you hear against the original (no effect in Vibrato). Towards 0: only the ' +
        'original vocal. Towards 100: only the chorus. Turn it down for a subtler chorus; the MIX in the top bar ' +
        'is the same control.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, ruskanState: ruskanState
  });
  root.NuvelRuskanMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
