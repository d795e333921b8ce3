/* NOLVEA's page module: no macros, the 15 factory presets (the same numbers as the plug-in's own preset table), the
 * preset line with its hints, the status sentences, the Advanced value texts and the page's texts. Page global
 * NuvelNolveaMacros; a module outside the browser. */
(function (root) {
  'use strict';

  // The template every preset starts from; each names what it changes.
  function preset(changes) {
    return {
      params: Object.assign({ kMidNolvea: 25, kHighNolvea: 25, kDrive: 50, kMidFrom: 3130, kHighFrom: 8840, kMix: 100,
        kOutputDb: 0, kIn: 1, kAutoLevel: 1 }, changes)
    };
  }

  var PRESETS = {
    'Default': preset({ kMidNolvea: 25, kHighNolvea: 25, kOutputDb: 0.24 }),
    'Touch Of Nolvea': preset({ kMidNolvea: 10, kHighNolvea: 15, kOutputDb: 0.12 }),
    'Open Top': preset({ kMidNolvea: 15, kHighNolvea: 40, kOutputDb: 0.24 }),
    'Crispy Pop': preset({ kMidNolvea: 40, kHighNolvea: 40, kDrive: 60, kOutputDb: 0.3 }),
    'Expensive Sheen': preset({ kMidNolvea: 15, kHighNolvea: 50, kHighFrom: 10500, kOutputDb: 0.23 }),
    'Careful On Bright Voice': preset({ kMidNolvea: 10, kHighNolvea: 20, kMidFrom: 4000, kHighFrom: 11000,
      kOutputDb: 0.1 }),
    'Dull Mic Rescue': preset({ kMidNolvea: 45, kHighNolvea: 45, kOutputDb: 0.35 }),
    'Dark Voice Open': preset({ kMidNolvea: 40, kHighNolvea: 45, kMidFrom: 2500, kOutputDb: 0.32 }),
    'Rap Crisp': preset({ kMidNolvea: 45, kHighNolvea: 35, kDrive: 65, kOutputDb: 0.29 }),
    'Backing Vocal Gloss': preset({ kMidNolvea: 10, kHighNolvea: 35, kOutputDb: 0.21 }),
    'Presence Only': preset({ kMidNolvea: 60, kHighNolvea: 0, kMidFrom: 2000, kOutputDb: 0.18 }),
    'Sparkle Only': preset({ kMidNolvea: 0, kHighNolvea: 50, kOutputDb: 0.2 }),
    'Whisper Sparkle': preset({ kMidNolvea: 20, kHighNolvea: 45, kDrive: 80, kOutputDb: 0.25 }),
    'After The De-esser': preset({ kMidNolvea: 30, kHighNolvea: 50, kOutputDb: 0.31 }),
    'Max Nolvea': preset({ kMidNolvea: 30, kHighNolvea: 55, kOutputDb: 0.31 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Air and crisp shimmer on top \u00b7 start here' },
    { name: 'Touch Of Nolvea', hint: 'Just a little shimmer \u00b7 when the vocal is nearly there' },
    { name: 'Open Top', hint: 'Opens the very top \u00b7 vocals that sound closed in' },
    { name: 'Crispy Pop', hint: 'Crisp, upfront shine \u00b7 modern pop vocals' },
    { name: 'Expensive Sheen', hint: 'Glossy sheen above the S\'s \u00b7 a polished, pricey sound' },
    { name: 'Careful On Bright Voice', hint: 'Light air, kept off the S\'s \u00b7 already bright voices' },
    { name: 'Dull Mic Rescue', hint: 'Lots of air and crispness \u00b7 dull or cheap mics' },
    { name: 'Dark Voice Open', hint: 'Brings out a dark voice\'s top \u00b7 deep, dark voices' },
    { name: 'Rap Crisp', hint: 'Crisp bite and air \u00b7 rap vocals that need edge' },
    { name: 'Backing Vocal Gloss', hint: 'Soft gloss, not pushed forward \u00b7 backing vocals' },
    { name: 'Presence Only', hint: 'Shimmer in the upper voice only \u00b7 push it forward' },
    { name: 'Sparkle Only', hint: 'Sparkle on the very top only \u00b7 air without edge' },
    { name: 'Whisper Sparkle', hint: 'Sparkle that reaches quiet words \u00b7 whispers, soft parts' },
    { name: 'After The De-esser', hint: 'Strong air, S\'s tamed first \u00b7 put it after KALVIR' },
    { name: 'Max Nolvea', hint: 'The most air \u00b7 an effect, or very dull takes' }
  ];

  // The value the bands compare: what is added against the dry top, in dB plus 60 (0: nothing added).
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [30, 'Nothing added yet'],
      [54, 'Adding air \u2014 brighter and crispier, no harshness'],
      [Infinity, 'A lot of air \u2014 back off if S\'s get sharp']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Output down a little in Advanced',
    holdMs: 800,
    hysteresis: 5,
    fallDbPerS: 60
  };

  // The Advanced value texts. db: to 0.1 dB, halves towards +infinity, "+" above 0 and the minus sign below, no
  // sign at 0. pct: whole percent. hz: kHz with two decimals below 10 kHz, one from 10 kHz on, the value taken to
  // its whole hertz first (the parameter's step), so that 10 kHz read back from its normalised value as
  // 9999.9999 still reads 10.0 kHz.
  var FORMAT = {
    db: function (v) {
      var r = Math.round(Number((v * 10).toPrecision(12))) / 10;
      return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + String(Math.abs(r)) + ' dB';
    },
    pct: function (v) {
      return Math.round(v) + ' %';
    },
    hz: function (v) {
      var whole = Math.round(v);
      return (whole / 1000).toFixed(whole < 10000 ? 2 : 1) + ' kHz';
    }
  };

  var COPY = {
    name: 'NOLVEA',
    about: 'Nolvea \u2014 brightness without EQ. It adds the shimmer on top that makes a vocal sound expensive and ' +
      'crispy, the way the records do it, without the harshness an EQ boost brings. Two dials: the upper voice, ' +
      'and the very top.',
    legend: ['Vocal', 'Air added'],
    window: 'The grey mountain is your vocal. The orange on top is what Nolvea is adding right now \u2014 it grows ' +
      'with the dials and follows the voice.',
    MID: {
      scale: '0 Off \u2192 100 Full',
      info: 'Shimmer in the upper voice, from about 3 kHz up. Towards 0: nothing added. Towards 100: upfront, ' +
        'crispy, present. Raise it when the vocal sits behind the beat; back off if it gets edgy.'
    },
    HIGH: {
      scale: '0 Off \u2192 100 Full',
      info: 'Shimmer at the very top, from about 9 kHz up. Towards 0: nothing added. Towards 100: open, airy, ' +
        'sparkling. Raise it on a dull recording; back off when S\'s and breaths get sharp.'
    },
    track: 'Lets you hear yourself with no delay while you record through the plugin. On: no delay, the air a hair ' +
      'behind the voice. Off: the air lined up sample for sample, with a 1.4 ms delay. Turn it on while you ' +
      'record, off when you mix.'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: [], PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, FORMAT: FORMAT, COPY: COPY
  });
  root.NuvelNolveaMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
