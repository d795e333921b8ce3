/* SELDRO's macro module: SELDRO and FADE, the 12 factory presets as macro positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelSeldroMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kSeldro', drives: [
      { param: 'kThreshold', points: [[0, -66], [1, -30]] },
      { param: 'kHysteresis', points: [[0, 6], [1, 3]] }
    ] },
    { key: 'kFade', drives: [
      { param: 'kRelease', points: [[0, 30], [0.5, 150], [1, 600]] },
      { param: 'kHold', points: [[0, 20], [1, 150]] }
    ] }
  ];

  var GATE = 0;
  var EXP_2 = 1;
  var EXP_4 = 2;
  var MUTE = -81;

  // Seldro and Fade 0..1, Range, Mode, and what differs from Attack 1 ms and the 80 Hz .. 16 kHz focus.
  function preset(seldro, fade, range, mode, own) {
    var params = { kRange: range, kMode: mode, kAttack: 1, kFocusLow: 80, kFocusHigh: 16000, kListen: 0,
      kSeldroListen: 0, kPower: 1, kMix: 100, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kSeldro: seldro, kFade: fade }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.65, 0.5, -40, GATE),
    'Room Between Phrases': preset(0.65, 0.6, -24, GATE),
    'Gentle Fade': preset(0.65, 0.85, -20, GATE),
    'Breath Softener': preset(0.8, 0.6, -12, EXP_2),
    'Keep Breaths Quiet': preset(0.75, 0.5, -10, GATE),
    'Tight Rap Gate': preset(0.7, 0.15, -50, GATE),
    'Ad-lib Tight': preset(0.75, 0.25, -60, GATE),
    'Backing Vocal Tidy': preset(0.7, 0.45, -35, GATE, { kFocusLow: 120 }),
    'Headphone Bleed Cut': preset(0.7, 0.4, -50, GATE, { kFocusLow: 150, kFocusHigh: 6000 }),
    'Noisy Mic Clean': preset(0.9, 0.5, -30, EXP_4),
    'Hard Cut': preset(0.65, 0, MUTE, GATE),
    'Slow And Click-Free': preset(0.6, 1, -20, EXP_4, { kAttack: 10 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Silences the room between phrases \u00b7 a safe first move' },
    { name: 'Room Between Phrases', hint: 'Turns the room down between lines \u00b7 home recordings' },
    { name: 'Gentle Fade', hint: 'Fades the gaps down softly \u00b7 singing, slow songs' },
    { name: 'Breath Softener', hint: 'Makes breaths softer, keeps them \u00b7 loud breaths' },
    { name: 'Keep Breaths Quiet', hint: 'Breaths and room stay, but lower \u00b7 natural takes' },
    { name: 'Tight Rap Gate', hint: 'Closes fast after every line \u00b7 tight rap verses' },
    { name: 'Ad-lib Tight', hint: 'Only the ad-lib itself, silence around it \u00b7 ad-libs' },
    { name: 'Backing Vocal Tidy', hint: 'Cleans the gaps in a backing part \u00b7 stacks, doubles' },
    { name: 'Headphone Bleed Cut', hint: 'Cuts the beat leaking from headphones \u00b7 loud cans' },
    { name: 'Noisy Mic Clean', hint: 'Pushes a hissy mic\'s noise down \u00b7 noisy recordings' },
    { name: 'Hard Cut', hint: 'Full silence between words, instantly \u00b7 edits, FX' },
    { name: 'Slow And Click-Free', hint: 'Opens and closes slowly, never clicks \u00b7 soft voices' }
  ];

  // By the percentage of the last second the gate spent closed.
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [10, 'Open \u2014 a word is passing'],
      [60, 'Quiet between the words \u2014 the singing untouched'],
      [Infinity, 'Closing a lot \u2014 turn Seldro down if words get cut']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'SELDRO',
    full: 'Seldro Gate',
    about: 'Seldro \u2014 the gate. Silences the room noise, breaths and hum between the words, and leaves the ' +
      'words alone.',
    legend: ['As recorded', 'Hushed'],
    window: 'The line is how loud your vocal is. Above the dashed quiet line it passes through (orange); below ' +
      'it, it\'s silenced \u2014 the shaded parts are the gaps that go quiet.',
    SELDRO: {
      scale: '0 Light \u2192 100 Strict',
      info: 'How strict it is about what counts as noise. Towards 0: only the very quiet parts are silenced. ' +
        'Towards 100: everything that isn\'t clearly singing is silenced. If word endings get cut, turn it down.'
    },
    FADE: {
      scale: '0 Sharp \u2192 100 Soft',
      info: 'How the silence comes in. Towards 0: sharp, straight to silence. Towards 100: soft, a gentle fade ' +
        'that sounds more natural on singing. Use sharp on rap and tight edits, soft on singing.'
    },
    LISTEN: {
      info: 'Hear only what Seldro is removing. On: just the removed noise. Off: the vocal as normal. If you hear ' +
        'words in there, Seldro is too strict.',
      text: 'Hear only what\'s being removed'
    },
    resting: 'Quiet between the words \u2014 the singing untouched'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelSeldroMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
