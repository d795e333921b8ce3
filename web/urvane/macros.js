/* URVANE's macro module: URVANE, the 12 factory presets as the macro position and parameters (the same numbers as
 * the plug-in's own preset table), the preset line with its hints, the status sentences and the page's texts.
 * Page global NuvelUrvaneMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kUrvane', drives: [
      { param: 'kRangeUp', points: [[0, 2], [1, 12]] },
      { param: 'kRangeDown', points: [[0, 2], [1, 12]] }
    ] }
  ];

  var HZ_80 = 1;
  var HZ_160 = 2;

  // Urvane 0..1, Speed and SC HPF, then what differs from Target -26 dB, Floor -51 dB and no output trim.
  function preset(urvane, speed, scHpf, own) {
    var params = { kSpeed: speed, kTarget: -26, kFloor: -51, kScHpf: scHpf, kOutputTrim: 0, kLookahead: 1,
      kRiderIn: 1, kMix: 100, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kUrvane: urvane }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.25, 13.42, HZ_80, { kOutputTrim: 0.68 }),
    'Natural Ride': preset(0, 9.9, HZ_80, { kOutputTrim: 0.65 }),
    'Phrase By Phrase': preset(0.2, 9.9, HZ_80, { kFloor: -46, kOutputTrim: 0.87 }),
    'Tight Ride': preset(0.6, 30, HZ_80, { kOutputTrim: 0.57 }),
    'Word By Word': preset(1, 60, HZ_80, { kOutputTrim: 0.91 }),
    'Before Compression': preset(0.6, 22, HZ_80, { kTarget: -30, kOutputTrim: 3.93 }),
    'Ballad Follow': preset(0.25, 11, HZ_80, { kFloor: -58, kOutputTrim: 0.62 }),
    'Rap Lock': preset(0.7, 30, HZ_80, { kOutputTrim: 0.62 }),
    'Quiet Phrases Up': preset(0.3, 20, HZ_80, { kTarget: -30, kOutputTrim: 3.09 }),
    'Loud Phrases Down': preset(0.1, 13.42, HZ_80, { kTarget: -19, kOutputTrim: -2.18 }),
    'Whisper To Shout': preset(1, 20, HZ_80, { kFloor: -60, kOutputTrim: 0.14 }),
    'Spoken Voice Level': preset(0.7, 40, HZ_160, { kFloor: -46, kOutputTrim: 0.5 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Evens out the phrases, gently \u00b7 a safe start on any vocal' },
    { name: 'Natural Ride', hint: 'Fixes only the big jumps \u00b7 keeps the take natural' },
    { name: 'Phrase By Phrase', hint: 'Slow, moves between phrases \u00b7 leaves each word alone' },
    { name: 'Tight Ride', hint: 'Every phrase at one level \u00b7 dense mixes' },
    { name: 'Word By Word', hint: 'Fast, catches single words \u00b7 jumpy, uneven takes' },
    { name: 'Before Compression', hint: 'Evens the level first \u00b7 put it before a compressor' },
    { name: 'Ballad Follow', hint: 'Slow and gentle, follows the song \u00b7 ballads' },
    { name: 'Rap Lock', hint: 'Fast and tight, holds every bar \u00b7 rap verses' },
    { name: 'Quiet Phrases Up', hint: 'Lifts the soft phrases, leaves the loud \u00b7 fading lines' },
    { name: 'Loud Phrases Down', hint: 'Pulls in the loudest phrases, leaves the rest \u00b7 hot lines' },
    { name: 'Whisper To Shout', hint: 'Widest range, soft and loud meet \u00b7 very dynamic takes' },
    { name: 'Spoken Voice Level', hint: 'Steady speech, bass ignored \u00b7 podcast, voice-over' }
  ];

  // By the fader's distance from 0 dB.
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [1, 'Barely moving \u2014 the vocal is already even'],
      [5, 'Riding along \u2014 same loudness all the way'],
      [Infinity, 'Working hard \u2014 big differences being evened out']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  var COPY = {
    name: 'URVANE',
    full: 'Urvane Level Rider',
    about: 'Urvane \u2014 the rider. Turns the vocal up when it gets quiet and down when it gets loud, phrase by ' +
      'phrase, like a hand on the fader. Put it first, before the compressors.',
    legend: ['Loudness as sung', 'Steadied'],
    window: 'The grey line is how loud your vocal was, moment to moment. The orange line is the same vocal after ' +
      'Urvane \u2014 closer to the dashed line, which is the loudness it aims for.',
    SPEED: {
      scale: '0 Slow \u2192 100 Fast',
      info: 'How quickly it follows. Towards 0: slow, it moves gently between phrases. Towards 100: fast, it ' +
        'catches single words. Slow for singing, faster for rap.'
    },
    URVANE: {
      scale: '0 Natural \u2192 100 Locked',
      info: 'How much it evens out the loudness. Towards 0: natural, only the big differences are fixed. Towards ' +
        '100: locked, every phrase at the same loudness. Raise it when the vocal jumps out and disappears.'
    },
    resting: 'Riding along \u2014 same loudness all the way'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelUrvaneMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
