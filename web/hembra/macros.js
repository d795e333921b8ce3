/* HEMBRA's page module: no macros; the 14 factory presets (the same numbers as the plug-in's own preset table),
 * the preset line with its hints, the status sentences, the page's texts and the plain helpers of the page: the
 * cut state message's reader, the status sentence of a find state, where a "Sticks out" line is drawn, the level
 * of a cut added by a click, the wheel's width step and the first free cut. Page global NuvelHembraMacros; a
 * module outside the browser. */
(function (root) {
  'use strict';

  var NUM_CUTS = 8;
  var FIELDS = ['On', 'Freq', 'Width', 'Line', 'Level', 'Above'];
  var DEFAULT_HZ = [1900, 3400, 560, 2600, 1200, 4800, 800, 6500];
  // The page key of cut c's field f (0 On .. 5 Above): kS1On .. kS8Above, as the parameters are named.
  function cutKey(c, f) {
    return 'kS' + (c + 1) + FIELDS[f];
  }

  // Speed %, Depth Limit dB, then the cuts used from cut 1 on: [Hz, line (0 "Fixed", 1 "Sticks out"), Level or
  // Above dB, width octaves]. The unused cuts are off at their own frequency, "Fixed", -20 dB, Above 6, 0.25 oct.
  function preset(speed, depthLimit, cuts) {
    var params = { kSpeed: speed, kDepth: depthLimit, kFindSens: 50, kQuality: 0, kMix: 100, kOutputDb: 0, kIn: 1 };
    for (var c = 0; c < NUM_CUTS; c++) {
      var cut = cuts[c] || [DEFAULT_HZ[c], 0, -20, 0.25];
      var isSticksOut = cut[1] === 1;
      params[cutKey(c, 0)] = cuts[c] ? 1 : 0;
      params[cutKey(c, 1)] = cut[0];
      params[cutKey(c, 2)] = cut[3];
      params[cutKey(c, 3)] = cut[1];
      params[cutKey(c, 4)] = isSticksOut ? -20 : cut[2];
      params[cutKey(c, 5)] = isSticksOut ? cut[2] : 6;
    }
    return { params: params };
  }

  var PRESETS = {
    'Default': preset(60, 12, []),
    'Find For Me': preset(60, 12, []),
    'Harsh Belt 3k': preset(70, 12, [[3000, 1, 3, 0.25]]),
    'Two Rings': preset(70, 12, [[3000, 1, 4, 0.25], [6000, 1, 4, 0.2]]),
    'Nasal Ring 1k': preset(65, 12, [[1000, 1, 4, 0.25]]),
    'Boxy Note 500': preset(60, 12, [[500, 1, 4, 0.3]]),
    'Chest Ring 250': preset(55, 12, [[250, 1, 5, 0.3]]),
    'Boom Note 200': preset(50, 12, [[200, 1, 5, 0.35]]),
    'Whistle 6k': preset(75, 12, [[6000, 1, 3, 0.2]]),
    'Sibilant Ring 8k': preset(80, 12, [[8000, 1, 4, 0.25]]),
    'Bright Mic Triple': preset(70, 12, [[4500, 1, 5, 0.25], [7000, 1, 5, 0.25], [10000, 1, 5, 0.3]]),
    'Gentle Sticks Out': preset(60, 12, [[3000, 1, 6, 0.3]]),
    'Strict Sticks Out': preset(80, 18, [[2800, 1, 2, 0.3]]),
    'Tight Fixed Line': preset(70, 9, [[3000, 0, -36, 0.3]])
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'No cuts yet \u00b7 click the spectrum where it rings' },
    { name: 'Find For Me', hint: 'Switches Find on: it marks what rings \u00b7 play the vocal' },
    { name: 'Harsh Belt 3k', hint: 'One cut at 3 kHz when it sticks out \u00b7 belted notes' },
    { name: 'Two Rings', hint: 'Cuts at 3 and 6 kHz \u00b7 a room or a mic that rings twice' },
    { name: 'Nasal Ring 1k', hint: 'Calms a nasal ring at 1 kHz \u00b7 honky vowels' },
    { name: 'Boxy Note 500', hint: 'Takes the box out at 500 Hz \u00b7 small rooms' },
    { name: 'Chest Ring 250', hint: 'Tames a chest boom at 250 Hz \u00b7 low voices' },
    { name: 'Boom Note 200', hint: 'A soft cut on one booming note \u00b7 close mics' },
    { name: 'Whistle 6k', hint: 'Catches a whistle at 6 kHz \u00b7 piercing tops' },
    { name: 'Sibilant Ring 8k', hint: 'Quick on a ringing hiss at 8 kHz \u00b7 bright esses' },
    { name: 'Bright Mic Triple', hint: 'Three high cuts \u00b7 bright condenser mics' },
    { name: 'Gentle Sticks Out', hint: 'Cuts only what sticks out a lot \u00b7 a light touch' },
    { name: 'Strict Sticks Out', hint: 'Cuts as soon as it sticks out, deeper \u00b7 a stubborn ring' },
    { name: 'Tight Fixed Line', hint: 'A fixed line low down at 3 kHz \u00b7 steady, even cutting' }
  ];

  var TEXT = {
    finding: 'Finding what rings \u2014 keep the vocal playing',
    marked: 'Marked what rings \u2014 listen, then fine-tune the lines',
    clean: 'Nothing rings \u2014 this vocal is clean',
    cutting: 'Cutting where it rises above the line',
    resting: 'Nothing over the line right now'
  };

  // The sentence for the state message's first float and the deepest cut now.
  function statusText(findFloat, cutDb) {
    if (findFloat >= 2.5) return TEXT.clean;
    if (findFloat >= 1.5) return TEXT.marked;
    if (findFloat >= 0.5) return TEXT.finding;
    return cutDb > 0.5 ? TEXT.cutting : TEXT.resting;
  }

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'HEMBRA',
    about: 'Hembra \u2014 eight narrow cuts for the spots that ring. Each cuts only while its spot rises above its ' +
      'line, so the rest of the time the vocal is untouched; Find marks the ringing spots for you.',
    legend: ['Vocal', 'Cut'],
    window: 'Your vocal\'s spectrum. Click where it rings to add a cut; drag a circle sideways to move it, its line ' +
      'up or down to set when it cuts, the wheel over it to widen it; double-click a circle to switch the cut off.',
    FIND: { text: 'Marks what rings for me', info: 'Listens to the vocal and places cuts on the spots that keep ' +
      'ringing. On: it keeps listening and moves its cuts along. Off: the cuts stay as they are. A cut you move ' +
      'is yours: Find leaves it alone.' },
    LISTEN: { text: 'Hear only what\'s cut', info: 'Hear only what the cuts take away. On: just the removed part. ' +
      'Off: the vocal as normal.' },
    SPEED: { scale: '0 Smooth \u2192 100 Quick', info: 'How fast the cuts follow the voice. Towards 0: slow and ' +
      'smooth. Towards 100: quick, catching every ring.' },
    DEPTH: { scale: '6 \u2192 30 dB', info: 'The deepest any cut may go. Lower it for a gentler touch.' }
  };

  // The cut state message [find, cuts Find holds, then per cut {cut dB, band level dB, line dB, surrounding dB}],
  // or null when it is shorter.
  function readState(values) {
    if (!values || values.length < 2 + 4 * NUM_CUTS) return null;
    var cuts = [];
    for (var c = 0; c < NUM_CUTS; c++) {
      var at = 2 + 4 * c;
      cuts.push({ cut: values[at], level: values[at + 1], line: values[at + 2], surround: values[at + 3] });
    }
    return { find: values[0], held: values[1], cuts: cuts };
  }

  // Where a "Sticks out" line is drawn: the level around the cut plus Above; -26 dB plus Above before a reading
  // above -100 dB.
  function sticksOutLine(surroundDb, aboveDb) {
    return (surroundDb > -100 ? surroundDb : -26) + aboveDb;
  }

  // A cut added by a click: its line in half decibels, -36 .. 0 dB.
  function addedLevel(lineDb) {
    var half = Math.round(2 * lineDb) / 2;
    return Math.min(0, Math.max(-36, half)) || 0; // never -0
  }

  // The wheel over a cut: its normalised width a step up (direction 1) or down, 0.02 of the range, 0.002 finely.
  function wheelWidth(normalized, direction, isFine) {
    var v = normalized + (direction > 0 ? 1 : -1) * (isFine ? 0.002 : 0.02);
    return v < 0 ? 0 : v > 1 ? 1 : v;
  }

  // The first cut that is off, or -1.
  function firstFreeCut(isOn) {
    for (var c = 0; c < NUM_CUTS; c++) if (!isOn[c]) return c;
    return -1;
  }

  var m = root.NuvelCleanMacros.page({
    MACROS: [], PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, TEXT: TEXT, COPY: COPY, NUM_CUTS: NUM_CUTS,
    FIELDS: FIELDS, DEFAULT_HZ: DEFAULT_HZ, cutKey: cutKey, statusText: statusText, readState: readState,
    sticksOutLine: sticksOutLine, addedLevel: addedLevel, wheelWidth: wheelWidth, firstFreeCut: firstFreeCut
  });
  root.NuvelHembraMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
