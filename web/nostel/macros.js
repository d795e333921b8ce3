/* NOSTEL's macro module: SPEED, the 13 factory presets as macro positions and parameters (the same numbers as the
 * plug-in's own preset table), the line geometry the picture and its drags share, the status sentences and the
 * page's texts. Page global NuvelNostelMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kSpeed', drives: [
      { param: 'kAttack', points: [[0, 30], [0.5, 10], [1, 2]] },
      { param: 'kRelease', points: [[0, 400], [0.5, 150], [1, 60]] }
    ] }
  ];

  // TOP, SPAN and MAX_A are the engine's: a band with amount a has its line TOP - SPAN a dB over its long-term
  // level. The picture draws that offset around REF, SHOW times as far.
  var LINE = { TOP: 10, SPAN: 12, MAX_A: 2, SHOW: 2, REF: 4 };

  function clamp(v, lo, hi) {
    return v < lo ? lo : v > hi ? hi : v;
  }
  // A band's amount from Nostel and its hold (both 0 .. 100).
  function bandAmount(nostel, hold) {
    return clamp((nostel / 100) * (hold / 50), 0, LINE.MAX_A);
  }
  function lineOffsetDb(a) {
    return LINE.TOP - LINE.SPAN * a;
  }
  // The line as drawn over the zone's average height: its offset from the typical setting doubled, so that the
  // band's whole hold range can be dragged.
  function lineShowDb(a) {
    return LINE.REF + LINE.SHOW * (lineOffsetDb(a) - LINE.REF);
  }
  // The hold that moves a drawn line db up the window from where hold put it; a Nostel under 5 % counts as 5 %.
  function holdForLineMove(nostel, hold, db) {
    var e = Math.max(5, nostel) / 100;
    var a = e * hold / 50 - db / (LINE.SHOW * LINE.SPAN);
    return clamp(a * 50 / e, 0, 100);
  }

  // Nostel and Speed in %, Lift, Lift Amount (dB), the three holds (%), the three loudnesses (dB), the splits (Hz),
  // Knee (0 Soft, 1 Firm) and Output (dB).
  function preset(nostel, speed, lift, liftDb, holds, trims, splits, knee, output) {
    return {
      macros: { kSpeed: speed / 100 },
      params: { kNostel: nostel, kLift: lift ? 1 : 0, kLiftAmount: liftDb, kLowHold: holds[0], kMidHold: holds[1],
        kHighHold: holds[2], kLowTrim: trims[0], kMidTrim: trims[1], kHighTrim: trims[2], kXoverLow: splits[0],
        kXoverHigh: splits[1], kKnee: knee, kOutputDb: output, kLookahead: 1, kMix: 100, kIn: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(50, 50, false, 6, [50, 50, 50], [0, 0, 0], [250, 3000], 0, 0),
    'Nostel Light': preset(35, 50, false, 6, [50, 50, 50], [0, 0, 0], [60, 3000], 0, -0.1),
    'Mud Control': preset(55, 50, false, 6, [100, 10, 10], [-1.6, 0, 0], [400, 3000], 0, 0.1),
    'Boxy Notes Tamer': preset(60, 50, false, 6, [10, 100, 10], [0, -1.4, 0], [380, 1000], 0, 0.42),
    'Harsh Shout Tamer': preset(60, 65, false, 6, [10, 20, 100], [0, 0, -1.5], [60, 2500], 0, 0.2),
    'Top Tamer': preset(60, 65, false, 6, [10, 20, 100], [0, 0, -2.5], [60, 6000], 0, 0),
    'Low Boom Hold': preset(90, 45, false, 6, [100, 10, 10], [-3.5, 0, 0], [180, 3000], 0, 0),
    'Nostel Heavy': preset(85, 55, false, 6, [50, 50, 50], [0, 0, 0], [60, 3000], 0, 0),
    'Belt Tamer': preset(70, 40, false, 6, [40, 70, 70], [0, 0, 0], [60, 3000], 0, -0.33),
    'Rap Density': preset(70, 70, true, 5, [50, 50, 50], [0, 0, 0], [60, 3000], 1, 0),
    'Dense Pop': preset(60, 60, true, 6, [50, 50, 50], [0, 0, 0], [60, 3000], 0, -0.05),
    'Thin Voice Fill': preset(45, 50, false, 6, [70, 50, 50], [3, 0, 0], [300, 3000], 0, -0.2),
    'Whisper Lift': preset(45, 60, true, 8, [50, 50, 50], [0, 0, 0], [60, 3000], 0, -0.03)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Each part held even, gently \u00b7 a start for any vocal' },
    { name: 'Nostel Light', hint: 'A light hold on all three parts \u00b7 natural singing' },
    { name: 'Mud Control', hint: 'Holds the muddy low-mids on loud notes \u00b7 chesty notes' },
    { name: 'Boxy Notes Tamer', hint: 'Holds the hollow, boxy mids \u00b7 notes that go hollow' },
    { name: 'Harsh Shout Tamer', hint: 'Holds the edge on loud words \u00b7 shouted, loud lines' },
    { name: 'Top Tamer', hint: 'Holds the top \u00b7 S\'s and air that jump out' },
    { name: 'Low Boom Hold', hint: 'Holds the boom \u00b7 close mic, deep voices' },
    { name: 'Nostel Heavy', hint: 'Every part held tight and still \u00b7 dense, steady leads' },
    { name: 'Belt Tamer', hint: 'Pulls loud sung notes towards the rest \u00b7 big belts' },
    { name: 'Rap Density', hint: 'Snappy hold, quiet words lifted \u00b7 rap verses, hooks' },
    { name: 'Dense Pop', hint: 'Loud parts held, quiet words lifted \u00b7 modern pop leads' },
    { name: 'Thin Voice Fill', hint: 'More low body, held even \u00b7 thin or small voices' },
    { name: 'Whisper Lift', hint: 'Brings quiet words and details up \u00b7 soft, breathy takes' }
  ];

  var HOLDING = 'Holding the voice even \u2014 ';
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [1.5, 'Nothing yet \u2014 Nostel is at 0'],
      [4.5, 'Lift on \u2014 quiet parts coming up to the lines'],
      [7.5, 'Holding the voice even \u2014 all three resting'],
      [Infinity, HOLDING + 'the mids are over their line, pushing down']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Output down a little in Advanced'
  };

  // The status line's value: nostel 0 .. 1, over the three bands' over flags, lifting whether any band is lifted.
  function statusValue(nostel, over, lifting) {
    if (nostel <= 0.005) return 0;
    if ((over || []).some(Boolean)) return 9;
    return lifting ? 3 : 6;
  }

  var BAND_WORDS = ['the lows', 'the mids', 'the top'];
  function overText(over) {
    var words = BAND_WORDS.filter(function (w, i) { return over && over[i]; });
    if (words.length === 3) return 'all three are over their lines';
    if (words.length === 2) return words.join(' and ') + ' are over their lines';
    if (words.length === 1) return words[0] === 'the top' ? 'the top is over its line' : words[0] + ' are over their line';
    return '';
  }
  // The holding sentence for the newest over set that was not empty (the mids until there is one).
  var lastOver = [false, true, false];
  function holdingText(over) {
    if (over && over.some(Boolean)) lastOver = over.slice();
    return HOLDING + overText(lastOver) + ', pushing down';
  }

  var PARTS = {
    low: { part: 'the low part', where: 'the low end', more: 'more weight' },
    mid: { part: 'the middle', where: 'the middle', more: 'more body and presence' },
    high: { part: 'the top', where: 'the top', more: 'more air and bite' }
  };
  function holdInfo(k) {
    var p = PARTS[k];
    return 'How hard ' + p.part + ' is held, on top of Nostel: its line in the window. Towards 0: ' + p.where +
      ' is left alone. Towards 100: twice as hard as the other parts at the same Nostel. Raise it for the part ' +
      'that jumps out; dragging that line in the window does the same.';
  }
  function loudnessInfo(k) {
    var p = PARTS[k];
    return 'The level of ' + p.part + ' after it is held (\u221212 \u2026 +12 dB). Towards 0: quieter, ' + p.part +
      ' pulled back. Towards 100: louder, ' + p.more + '. Nostel keeps every part as loud as it came in; use this ' +
      'only to change the balance on purpose.';
  }

  var COPY = {
    name: 'NOSTEL',
    legend: ['Vocal', 'Held'],
    zones: ['LOW', 'MID', 'HIGH'],
    about: 'Nostel \u2014 keeps the low, the middle and the top of the voice each at their own even level. A pushed ' +
      'note stops getting boxy, a chesty word stops booming, the top stays consistent \u2014 without the whole ' +
      'vocal getting pulled down. Turn Nostel up until the voice sits still; drag a line in the window to hold ' +
      'one part more or less.',
    window: 'The grey mountain is your vocal, split into low, middle and top. Each part has its own line. When a ' +
      'part rises above its line, it is pushed back down \u2014 you see the orange piece taken off and the thin ' +
      'orange outline of what comes out. Drag a line up or down to hold that part less or more; drag the dashed ' +
      'divider to move where one part ends and the next begins.',
    SPEED: {
      scale: '0 Smooth \u2192 100 Snappy',
      info: 'How fast Nostel reacts and lets go, for all three parts. Towards 0: smooth, it follows the phrases. ' +
        'Towards 100: snappy, it catches every word. Smooth for singing, snappy for rap.'
    },
    NOSTEL: {
      scale: '0 Off \u2192 100 Tight',
      info: 'How hard the three parts of the voice are held. Towards 0: nothing is held. Towards 100: every part ' +
        'is kept tight at its line and the voice sits very still. Around the middle for most vocals; higher for ' +
        'rap and aggressive singing.'
    },
    LIFT: {
      info: 'Brings the quiet parts up towards the lines as well, not just the loud parts down. On: the voice gets ' +
        'denser and more upfront, the way a lot of modern rap and pop vocals sound. Off: only the loud parts are ' +
        'held. Try it on a thin or uneven recording; turn it off if breaths and room get too loud.'
    }
  };

  // The Advanced dials: id, parameter key, name, value format (the page's formats) and information.
  var ADVANCED = [
    { id: 'nostel-lowhold', param: 'kLowHold', name: 'Low hold', format: 'hold', info: holdInfo('low') },
    { id: 'nostel-midhold', param: 'kMidHold', name: 'Mid hold', format: 'hold', info: holdInfo('mid') },
    { id: 'nostel-highhold', param: 'kHighHold', name: 'High hold', format: 'hold', info: holdInfo('high') },
    { id: 'nostel-xlow', param: 'kXoverLow', name: 'Low\u2013Mid split', format: 'hz',
      info: 'Where the low part ends and the middle begins (60 \u2026 1000 Hz). Towards 0: lower, only the deep ' +
        'boom counts as low. Towards 100: higher, the chest and body count as low too. Leave it near 250 Hz; move ' +
        'it to where the boom of this voice sits.' },
    { id: 'nostel-lowtrim', param: 'kLowTrim', name: 'Low loudness', format: 'db', info: loudnessInfo('low') },
    { id: 'nostel-midtrim', param: 'kMidTrim', name: 'Mid loudness', format: 'db', info: loudnessInfo('mid') },
    { id: 'nostel-hightrim', param: 'kHighTrim', name: 'High loudness', format: 'db', info: loudnessInfo('high') },
    { id: 'nostel-xhigh', param: 'kXoverHigh', name: 'Mid\u2013High split', format: 'hz',
      info: 'Where the middle ends and the top begins (1 \u2026 12 kHz). Towards 0: lower, the presence counts as ' +
        'top. Towards 100: higher, only the air and the S\'s count as top. Leave it near 3 kHz; raise it if the ' +
        'top band is holding the voice itself.' },
    { id: 'nostel-liftamount', param: 'kLiftAmount', name: 'Lift amount', format: 'db',
      info: 'The most Lift brings a quiet part up (0 \u2026 12 dB). Towards 0: nothing comes up. Towards 100: quiet ' +
        'parts come up a lot, dense and upfront. Around 6 dB for most vocals; lower it if breaths and room come up ' +
        'too much.' },
    { id: 'nostel-attack', param: 'kAttack', name: 'Attack', format: 'ms',
      info: 'How fast a part is caught when it goes over its line (0.3 \u2026 100 ms). Towards 0: at once, the start ' +
        'of every word is held. Towards 100: slowly, the start of each word comes through. Speed sets it for you; ' +
        'slow it down if consonants lose their snap.' },
    { id: 'nostel-release', param: 'kRelease', name: 'Let go', format: 'ms',
      info: 'How fast a part is let go once it drops under its line (20 \u2026 1500 ms); short peaks always recover ' +
        'faster. Towards 0: at once, more movement. Towards 100: slowly, a steadier level. Speed sets it for you; ' +
        'lengthen it if you hear the level breathing between words.' },
    { id: 'nostel-knee', param: 'kKnee', name: 'Knee', choice: ['Soft', 'Firm'],
      info: 'How a part goes into being held as it reaches its line. Soft: gradually, from a little under the line ' +
        '- smooth and natural. Firm: right at the line - tighter and more obvious. Soft for most vocals; Firm for ' +
        'a hard, controlled rap vocal.' },
    { id: 'nostel-lookahead', param: 'kLookahead', name: 'Look ahead', 'switch': true, format: 'onoff',
      text: 'Catches every word\'s start',
      info: 'Lets Nostel see each word 2 ms before it plays, so even the first moment of a loud word is held. On: ' +
        'no word\'s start slips through. Off: no delay at all. Leave it on; Low latency turns it off for you while ' +
        'you record.' },
    { id: 'nostel-mix', param: 'kMix', name: 'Mix', format: 'pct',
      info: 'Mixes the held vocal with the original (0 \u2026 100 %). Towards 0: only the original. Towards 100: only ' +
        'the held vocal. Leave it at 100; lower it for a lighter, parallel touch.' },
    { id: 'nostel-output', param: 'kOutputDb', name: 'Output', format: 'db',
      info: 'The level after Nostel (\u221212 \u2026 +12 dB). Towards 0: quieter. Towards 100: louder. Nostel keeps ' +
        'the voice as loud as it came in; change it to match the rest of your chain.' }
  ];

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, LINE: LINE, bandAmount: bandAmount, lineOffsetDb: lineOffsetDb,
    lineShowDb: lineShowDb, holdForLineMove: holdForLineMove, PRESET_LIST: PRESET_LIST, STATUS: STATUS,
    statusValue: statusValue, overText: overText, holdingText: holdingText, COPY: COPY, ADVANCED: ADVANCED
  });
  root.NuvelNostelMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
