/* OBRALE's macro module: OBRALE, BITE and STYLE, the 16 factory presets as macro positions and parameters (the
 * same numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelObraleMacros. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kObrale', drives: [{ param: 'kGain', points: [[0, 0], [0.5, 30], [1, 55]] }] },
    { key: 'kBite', drives: [{ param: 'kTone', points: [[0, 1800], [0.5, 6000], [1, 12000]] }] },
    { key: 'kStyle', steps: 4, drives: [{ param: 'kMode', points: [[0, 2], [0.34, 1], [1, 1]], step: true }] }
  ];

  // Macro positions 0..1 (Style as its step 0..3), then the parameters every preset sets.
  function preset(obrale, bite, style, focus, speaker, mix, output) {
    return {
      macros: { kObrale: obrale, kBite: bite, kStyle: style },
      params: { kFocus: focus, kSpeaker: speaker, kMix: mix, kOutputTrim: output, kSag: 0, kAutoGain: 1,
        kPedalIn: 1, kAutoLevel: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(0.3, 0.55, 1, 80, 30, 50, 0.34),
    'Light Edge': preset(0.15, 0.6, 1, 80, 20, 40, 1.25),
    'Parallel Dirt': preset(0.6, 0.55, 1, 80, 35, 35, -0.22),
    'Hook Bite': preset(0.4, 0.7, 1, 120, 60, 60, -0.53),
    'Crunch Lead': preset(0.45, 0.6, 1, 80, 35, 75, -1.45),
    'Bright Crunch': preset(0.35, 1, 1, 120, 0, 75, 0.02),
    'Rock Shout': preset(0.6, 0.55, 1, 150, 50, 75, -1.92),
    'Whisper Growl': preset(0.6, 0.5, 1, 80, 35, 70, -2.18),
    'Radio Overdrive': preset(0.35, 0.3, 1, 250, 60, 70, 0.25),
    'Megaphone': preset(0.45, 0.35, 1, 400, 100, 70, -0.32),
    'Telephone Dirt': preset(0.3, 0.2, 1, 500, 100, 65, 1.08),
    'Dark Fuzz': preset(0.5, 0.15, 0, 80, 40, 100, -4.5),
    'Fuzz Scream': preset(0.65, 0.6, 0, 80, 35, 75, -3.58),
    'Fold Madness': preset(0.35, 0.5, 2, 80, 35, 55, 1.1),
    'Crushed Lo-fi': preset(0.5, 0.5, 3, 80, 35, 75, -1.57),
    'Ad-lib Destroy': preset(0.9, 0.7, 0, 100, 25, 100, -4.64)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'A gritty edge blended with the voice \u00b7 a safe start' },
    { name: 'Light Edge', hint: 'A light edge of grit, mostly clean \u00b7 any vocal' },
    { name: 'Parallel Dirt', hint: 'Heavy dirt tucked under the clean voice \u00b7 thickens' },
    { name: 'Hook Bite', hint: 'Grit with a forward bite \u00b7 hooks and doubles' },
    { name: 'Crunch Lead', hint: 'Crunch on every word \u00b7 rock and pop leads' },
    { name: 'Bright Crunch', hint: 'Crunch with the top left open \u00b7 cuts through a mix' },
    { name: 'Rock Shout', hint: 'Big, forward distortion \u00b7 shouted and belted lines' },
    { name: 'Whisper Growl', hint: 'Grit even on the quiet words \u00b7 whispers, low lines' },
    { name: 'Radio Overdrive', hint: 'A driven old radio, no lows or highs \u00b7 intros' },
    { name: 'Megaphone', hint: 'A loud megaphone voice \u00b7 chants and hype lines' },
    { name: 'Telephone Dirt', hint: 'A dirty phone-line voice \u00b7 intros and breakdowns' },
    { name: 'Dark Fuzz', hint: 'Thick, dark fuzz \u00b7 heavy, moody parts' },
    { name: 'Fuzz Scream', hint: 'Full fuzz that never lets go \u00b7 screams, effects' },
    { name: 'Fold Madness', hint: 'Folded, metallic distortion \u00b7 wild effect moments' },
    { name: 'Crushed Lo-fi', hint: 'Crushed, lo-fi digital grit \u00b7 effects, breakdowns' },
    { name: 'Ad-lib Destroy', hint: 'A fully destroyed voice \u00b7 ad-libs and one-off effects' }
  ];

  // The middle sentence names the current Style (main.js keeps `style` equal to the rounded Style value).
  var STYLE_WORDS = ['Fuzzy', 'Crunchy', 'Folded', 'Crushed'];
  var STYLE_TAIL = ' \u2014 a gritty edge on every word';
  function styleSentence(style) {
    var word = STYLE_WORDS[style];
    return (word === undefined ? 'Crunchy' : word) + STYLE_TAIL;
  }

  // The OBRALE dial's value 0..100. The kit picks the first band whose limit the value stays below: the limits sit
  // a hair above 5 and 85 so that 5 and 85 themselves still read Clean and the style sentence.
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    off: 'Off \u2014 you\'re hearing your original vocal',
    style: 1,
    bands: [
      [5 + 1e-9, 'Clean \u2014 nothing added yet'],
      [85 + 1e-9, function () { return styleSentence(STATUS.style); }],
      [Infinity, 'Destroyed \u2014 full dirt']
    ],
    extra: STYLE_WORDS.map(function (w, i) { return styleSentence(i); })
  };

  var COPY = {
    name: 'OBRALE',
    full: 'Obrale Distortion',
    about: 'Obrale \u2014 the distortion pedal. From a bit of crunch to total destruction. Pick a style, then turn ' +
      'Obrale up until it\'s as dirty as you want.',
    legend: ['Before', 'Gritty'],
    window: 'One wave up close. Grey is your vocal; orange is after Obrale \u2014 the tops are chopped and jagged.',
    STYLE: {
      info: 'The kind of dirt. Fuzz: thick and woolly. Crunch: a classic rough edge. Fold: the peaks turned back on ' +
        'themselves \u2014 strange and metallic. Crush: lo-fi and broken. Pick the style first, then set Obrale.'
    },
    OBRALE: {
      scale: '0 Clean \u2192 100 Destroyed',
      info: 'How much dirt. Towards 0: clean, nothing. Towards 100: destroyed, all the way. For a distorted ' +
        'indie-pop vocal, try Crunch around 40\u201360.'
    },
    BITE: {
      scale: '0 Dull \u2192 100 Sharp',
      info: 'The sharpness of the dirt. Towards 0: dull, soft and dark. Towards 100: sharp, it cuts through. Raise ' +
        'it when the dirt hides in the mix; lower it when it gets harsh.'
    },
    resting: 'Crunchy \u2014 a gritty edge on every word'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY,
    styleSentence: styleSentence
  });
  root.NuvelObraleMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
