/* FARNIC's macro module: no macros; the 11 factory presets as parameter values (the same numbers as the plug-in's
 * own preset table), the preset line with its hints, the status sentences and the page's texts. Page global
 * NuvelFarnicMacros; a module outside the browser. */
(function (root) {
  'use strict';

  // Every preset: the lines (low, mid, high as upper/lower), splits 40/2500 unless given, In Level 0, Mix 100, In
  // on, Auto Level on, Split Transparent; Look Ahead and Attack only where the preset says.
  function preset(depth, time, gains, amounts, mid, high, output, extra) {
    var params = {
      kDepth: depth, kTime: time, kLowGain: gains[0], kMidGain: gains[1], kHighGain: gains[2],
      kUpAmount: amounts[0], kDownAmount: amounts[1], kLowDown: -46, kLowUp: -80, kMidDown: mid[0], kMidUp: mid[1],
      kHighDown: high[0], kHighUp: high[1], kXoverLow: 40, kXoverHigh: 2500, kInDb: 0, kOutputDb: output,
      kMix: 100, kIn: 1, kAutoLevel: 1, kSplit: 1
    };
    return { params: Object.assign(params, extra || {}) };
  }

  var PRESETS = {
    'Default': preset(30, 20, [0, 0, 0], [50, 60], [-14, -38], [-30, -52], 0.7),
    'Light Sheen': preset(18, 20, [0, 0, 1.35], [50, 60], [-13, -38], [-30, -52], 0.45),
    'Modern Pop': preset(35, 20, [-0.5, 0, 2.1], [50, 60], [-12, -38], [-30, -52], 0.12),
    'Stack Glue': preset(40, 25, [0, 0, -1], [50, 60], [-13, -38], [-30, -52], 0.75),
    'Hook Shine': preset(45, 35, [0, 0, 2.5], [100, 100], [-14.5, -38], [-30, -52], 0.85,
      { kLookahead: 1, kAttack: 50 }),
    'Rap Density': preset(40, 10, [0, 0, 0], [50, 60], [-13, -38], [-30, -52], 0.85),
    'Ad-lib Crisp': preset(50, 40, [-3, 0, 3], [60, 100], [-13, -38], [-30, -52], 0.8,
      { kXoverLow: 200, kLookahead: 1, kAttack: 40 }),
    'Whisper Detail': preset(50, 50, [0, 0, 0], [100, 30], [-16, -34], [-30, -48], 1, { kLookahead: 1 }),
    'Soft Singer Presence': preset(40, 20, [0, 0, 1], [60, 20], [-13, -80], [-30, -44], 0.5),
    'Air Up Only': preset(20, 20, [0, 0, 0], [100, 0], [-16, -80], [-30, -40], -0.25),
    'Hyper Vocal': preset(40, 25, [0, 0.5, 2.5], [100, 100], [-16, -38], [-30, -52], 0.95,
      { kLookahead: 1, kAttack: 50 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Loud parts down, quiet details up \u00b7 a start for any vocal' },
    { name: 'Light Sheen', hint: 'A little denser and brighter \u00b7 natural leads' },
    { name: 'Modern Pop', hint: 'Dense, bright and in front \u00b7 pop lead vocals' },
    { name: 'Stack Glue', hint: 'Smooth squeeze, top tucked \u00b7 doubles and stacks' },
    { name: 'Hook Shine', hint: 'Dense with a shiny top \u00b7 choruses and hooks' },
    { name: 'Rap Density', hint: 'Snappy squeeze, every word up front \u00b7 rap verses' },
    { name: 'Ad-lib Crisp', hint: 'Snappy and crisp, less low end \u00b7 ad-libs and throws' },
    { name: 'Whisper Detail', hint: 'Quiet details lifted, peaks barely touched \u00b7 soft takes' },
    { name: 'Soft Singer Presence', hint: 'Lifts the presence of soft words \u00b7 gentle singers' },
    { name: 'Air Up Only', hint: 'Only lifts the quiet air and breath \u00b7 dull takes' },
    { name: 'Hyper Vocal', hint: 'Very dense and bright \u00b7 modern effect vocals' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [1.5, 'Nothing yet \u2014 Depth is at 0'],
      [4.5, 'Squashing \u2014 quiet details coming up'],
      [7.5, 'Squashing \u2014 resting between the lines'],
      [Infinity, 'Squashing \u2014 the loud parts pushed down, the quiet parts lifted']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Output down a little in Advanced'
  };

  // The status line's value: depth 0 .. 1, over the three bands' over flags, lifting whether any band is lifted.
  function statusValue(depth, over, lifting) {
    if (depth <= 0.005) return 0;
    if ((over || []).some(Boolean)) return 9;
    return lifting ? 3 : 6;
  }

  // Both lines of a band drawn over the zone's average height, at half their distance from -30 dB.
  function lineShow(db) {
    return 4 + (db + 30) / 2;
  }

  var BAND_WORDS = ['the lows', 'the mids', 'the top'];

  function lineInfo(which, part, first, second) {
    return 'The ' + which + ' line of ' + part + ' (dB). Towards 0: lower - ' + first + '. Towards 100: higher - ' +
      second + '. Dragging the line in the window does the same.';
  }

  var COPY = {
    name: 'FARNIC',
    legend: ['Vocal', 'Squashed'],
    zones: ['LOW', 'MID', 'HIGH'],
    about: 'Farnic \u2014 splits the voice into low, middle and top and squeezes each part from both sides at once: ' +
      'the loud parts are pushed down, the quiet details are lifted up. The voice gets dense, bright and right in ' +
      'front. Turn Depth up until it sits; a little goes a long way.',
    window: 'The grey mountain is your vocal, split into low, middle and top. Each part has two lines. Above the ' +
      'upper line the part is pushed down - the orange piece taken off. Under the lower line its quiet moments are ' +
      'lifted - the orange added on top. Drag a line up or down to move it (Alt: the same line of all three ' +
      'parts); drag the dashed divider to move where one part ends and the next begins.',
    DEPTH: {
      scale: '0 Off \u2192 100 Over the top',
      info: 'How hard the voice is squashed from both sides. Towards 0: nothing happens, the original passes. ' +
        'Towards 100: over the top - every detail lifted, every peak flattened, very dense. Around 20 to 40 for a ' +
        'lead vocal; higher for an effect or a background layer.'
    },
    TIME: {
      scale: '0 Snappy \u2192 100 Slow',
      info: 'How fast the squash reacts and lets go, for all three parts. Towards 0: snappy, it grabs every ' +
        'syllable - crisp but busier. Towards 100: slow, it follows the phrases - smoother. Snappy for rap, slower ' +
        'for singing.'
    },
    LOW: {
      scale: '\u221212 \u2192 +12 dB',
      info: 'The low part\'s level after the squash. Towards 0: less low end, thinner. Towards 100: more weight and ' +
        'body. Leave it in the middle; pull it down if the squash makes the voice boomy.'
    },
    MID: {
      scale: '\u221212 \u2192 +12 dB',
      info: 'The middle\'s level after the squash. Towards 0: the body and presence pulled back. Towards 100: more ' +
        'body and presence, more in front. Leave it in the middle unless the balance changed.'
    },
    HIGH: {
      scale: '\u221212 \u2192 +12 dB',
      info: 'The top\'s level after the squash. Towards 0: darker, softer S\'s. Towards 100: brighter, more air and ' +
        'bite. Pull it down if the squash makes the S\'s or breaths too loud.'
    }
  };

  // The Advanced list: id, parameter key, name, value format (the page's formats) and information.
  var ADVANCED = [
    { id: 'farnic-up', param: 'kUpAmount', name: 'Up amount', format: 'pct',
      info: 'How much the quiet parts are lifted, on top of Depth. Towards 0: nothing is lifted, only the loud ' +
        'parts are pushed down. Towards 100: quiet details, breaths and tails come right up. Lower it if breaths ' +
        'and room get too loud.' },
    { id: 'farnic-down', param: 'kDownAmount', name: 'Down amount', format: 'pct',
      info: 'How much the loud parts are pushed down, on top of Depth. Towards 0: nothing is pushed down, only the ' +
        'quiet parts are lifted. Towards 100: every peak is flattened. Lower it if the voice loses its punch.' },
    { id: 'farnic-depthmode', param: 'kDepthMode', name: 'Depth mode', choice: ['Squeeze', 'Blend'],
      info: 'What Depth turns. Squeeze: Depth makes the squash itself stronger - every push and lift grows with ' +
        'it. Blend: the squash always works at full strength and Depth mixes it in with the voice\'s own sound, so ' +
        'a little Depth gives a light, even lift that keeps the voice\'s shape. Blend for a natural lead vocal; ' +
        'Squeeze for an obvious, dense effect.' },
    { id: 'farnic-uprange', param: 'kUpRange', name: 'Up range', format: 'db',
      info: 'The most a quiet moment is lifted (0 \u2026 36 dB). Towards 0: quiet parts only come up a little, ' +
        'breaths and room stay in the back. Towards 100: quiet details come all the way up. Around 12 to 18 dB in ' +
        'Blend keeps breaths natural.' },
    { id: 'farnic-downrange', param: 'kDownRange', name: 'Down range', format: 'db',
      info: 'The most a loud moment is pushed down (0 \u2026 48 dB). Towards 0: the loud parts are barely touched. ' +
        'Towards 100: peaks can be flattened all the way. Leave it high unless the loudest words lose their weight.' },
    { id: 'farnic-attack', param: 'kAttack', name: 'Attack', format: 'pct',
      info: 'How fast the squash reacts when a word starts - a lifted part comes back down, a loud part is caught ' +
        '- as a share of what Time sets (5 \u2026 400 %). Towards 0: at once, word starts keep their natural size. ' +
        'Towards 100: slower, word starts come through lifted and punchier. 100 % is what Time sets; lower it if ' +
        'word starts jump out.' },
    { id: 'farnic-lowdown', param: 'kLowDown', name: 'Low upper line', format: 'db',
      info: lineInfo('upper', 'the low part', 'more of the low end is pushed down', 'only the loudest booms are') },
    { id: 'farnic-lowup', param: 'kLowUp', name: 'Low lower line', format: 'db',
      info: lineInfo('lower', 'the low part', 'only very quiet lows are lifted', 'more of the low end is lifted') },
    { id: 'farnic-middown', param: 'kMidDown', name: 'Mid upper line', format: 'db',
      info: lineInfo('upper', 'the middle', 'more of the middle is pushed down', 'only the loudest words are') },
    { id: 'farnic-midup', param: 'kMidUp', name: 'Mid lower line', format: 'db',
      info: lineInfo('lower', 'the middle', 'only very quiet details are lifted', 'more of the middle is lifted') },
    { id: 'farnic-highdown', param: 'kHighDown', name: 'High upper line', format: 'db',
      info: lineInfo('upper', 'the top', 'more of the top is pushed down, softer S\'s', 'only the sharpest S\'s are') },
    { id: 'farnic-highup', param: 'kHighUp', name: 'High lower line', format: 'db',
      info: lineInfo('lower', 'the top', 'only very quiet air is lifted', 'more air and breath come up') },
    { id: 'farnic-xlow', param: 'kXoverLow', name: 'Low\u2013Mid split', format: 'hz',
      info: 'Where the low part ends and the middle begins (40 \u2026 1000 Hz). Towards 0: lower, only the deep ' +
        'boom counts as low. Towards 100: higher, the chest counts as low too. Leave it near 120 Hz for most ' +
        'vocals.' },
    { id: 'farnic-xhigh', param: 'kXoverHigh', name: 'Mid\u2013High split', format: 'hz',
      info: 'Where the middle ends and the top begins (1 \u2026 12 kHz). Towards 0: lower, the presence counts as ' +
        'top. Towards 100: higher, only the air and the S\'s count as top. Leave it near 2.5 kHz.' },
    { id: 'farnic-in', param: 'kInDb', name: 'In', format: 'db',
      info: 'The level into the squash (\u221224 \u2026 +24 dB). Towards 0: quieter in, less is pushed down and more is ' +
        'lifted. Towards 100: louder in, more is pushed down. Use it to place a quiet or a hot recording between ' +
        'the lines.' },
    { id: 'farnic-output', param: 'kOutputDb', name: 'Output', format: 'db',
      info: 'The level after the squash (\u221224 \u2026 +24 dB). Towards 0: quieter. Towards 100: louder. Match it to ' +
        'the original when you compare.' },
    { id: 'farnic-lookahead', param: 'kLookahead', name: 'Look ahead', 'switch': true, format: 'onoff',
      text: 'Catches every word\'s start',
      info: 'Lets Farnic hear each word 5 ms before it plays, so a quiet part that was lifted comes back down ' +
        'before the word\'s first moment, not after it. On: the starts of words keep their natural size. Off: no ' +
        'delay at all. Turn it on when word starts jump out; Low latency turns it off for you while you record.' },
    { id: 'farnic-autolevel', param: 'kAutoLevel', name: 'Auto level', 'switch': true, format: 'onoff',
      text: 'Adapts to the recording level',
      info: 'Listens to how loud the vocal comes in and moves this plugin\'s thresholds and drive to where the ' +
        'preset was made, so a quiet or a hot recording gets the same treatment. On: the preset works the same at ' +
        'any recording level. Off: the settings act on the level as it arrives - the way to go when you set the ' +
        'plugin by hand for this vocal. It never turns the vocal up or down.' },
    { id: 'farnic-split', param: 'kSplit', name: 'Split', choice: ['Classic', 'Transparent'],
      info: 'How the three parts are cut out of the voice. Classic: a crossover - the classic multiband sound; it ' +
        'turns the voice\'s phase at the splits even when nothing moves, which can raise the peaks. Transparent: ' +
        'each part is shaped on the voice itself; when nothing moves, the voice passes exactly as it came in. ' +
        'Transparent for most vocals.' },
    { id: 'farnic-mix', param: 'kMix', name: 'Mix', format: 'pct',
      info: 'Mixes the squashed vocal with the original (0 \u2026 100 %). Towards 0: only the original. Towards 100: ' +
        'only the squashed vocal. Lower it for a parallel squash that keeps the natural dynamics underneath.' }
  ];

  var m = root.NuvelCleanMacros.page({
    MACROS: [], PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, statusValue: statusValue,
    lineShow: lineShow, BAND_WORDS: BAND_WORDS, COPY: COPY, ADVANCED: ADVANCED
  });
  root.NuvelFarnicMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
