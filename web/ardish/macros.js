/* ARDISH's page module: the zones' defaults, the 14 factory presets in the page's parameter keys (built by the
 * same rule as the plug-in's own table), the preset line with its hints, the texts of the zone controls, the
 * status sentence and the page's copy. ARDISH has no macros. Page global NuvelArdishMacros; a module outside
 * the browser. */
(function (root) {
  'use strict';

  var NZ = 6;
  var DEFAULT_HZ = [250, 500, 1000, 2500, 4000, 7000];
  var MODES = ['Hold down', 'Open up'];
  var HOLD = 0;
  var OPEN = 1;

  // ---- Texts ----
  var T = root.NuvelClean.pictureKit.hembra;
  var hzText = T.hzText;
  var lineText = T.lineText;
  var rangeText = T.signedDb;
  function ratioText(r) {
    return Number(r).toFixed(1) + ':1';
  }
  function modeSentence(n, mode) {
    return 'Zone ' + n + (mode === OPEN ? ' \u00b7 opened up when it crosses the line'
      : ' \u00b7 held down when it rises above the line');
  }

  var NO_ZONES = 'No zones yet \u2014 click the mountain where a part jumps out';

  // zones: [{n, on, hz, mode, moving}]; chosen: 0 .. 5.
  function statusText(zones, chosen) {
    var on = (zones || []).filter(function (z) { return z.on; });
    if (!on.length) return NO_ZONES;
    var c = zones[chosen] && zones[chosen].on ? zones[chosen] : on[0];
    var doing = !c.moving ? 'resting' : c.mode === OPEN ? 'opening up now' : 'holding down now';
    return 'Zone ' + c.n + ' \u00b7 ' + hzText(c.hz) + ' \u2014 ' + doing;
  }

  // ---- Factory presets, in page keys ----
  function zoneKey(n, field) {
    return 'kR' + n + field;
  }
  function mud(line, range, strength) {
    return [300, 1.2, HOLD, line, range, strength, 50];
  }
  function harsh(line, range, strength) {
    return [3500, 1, HOLD, line, range, strength, 70];
  }
  // Zones listed as [Freq, Width, Mode, Line, Range, Strength, Speed] fill zones 1, 2, 3; the others are off at
  // their defaults. Every preset: In on, Auto Level on, Mix 100; own holds Look Ahead and Output.
  function preset(zones, own) {
    var params = { kLookahead: 0, kMix: 100, kOutputDb: 0, kIn: 1, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    for (var z = 0; z < NZ; z++) {
      var n = z + 1;
      var listed = zones[z];
      var v = listed || [DEFAULT_HZ[z], 1, HOLD, -24, -6, 3, 50];
      params[zoneKey(n, 'On')] = listed ? 1 : 0;
      params[zoneKey(n, 'Freq')] = v[0];
      params[zoneKey(n, 'Width')] = v[1];
      params[zoneKey(n, 'Mode')] = v[2];
      params[zoneKey(n, 'Line')] = v[3];
      params[zoneKey(n, 'Range')] = v[4];
      params[zoneKey(n, 'Ratio')] = v[5];
      params[zoneKey(n, 'Knee')] = 6;
      params[zoneKey(n, 'Attack')] = 10;
      params[zoneKey(n, 'Release')] = 120;
      params[zoneKey(n, 'Speed')] = v[6];
    }
    return { macros: {}, params: params };
  }

  var PRESETS = {
    'Default': preset([mud(-35, -3, 2.5), harsh(-38, -3, 2.5)], { kOutputDb: 0.25 }),
    'Mud Ardish': preset([mud(-36, -6, 3)], { kOutputDb: 0.4 }),
    'Boxy Ardish': preset([[500, 1, HOLD, -30, -4.5, 3, 50]], { kOutputDb: 0.45 }),
    'Honk Ardish': preset([[1000, 0.8, HOLD, -29, -3.5, 3, 55]], { kOutputDb: 0.65 }),
    'Harsh Ardish': preset([harsh(-39, -6, 4)], { kLookahead: 1, kOutputDb: 0.1 }),
    'Sibilance Ardish': preset([[7000, 1, HOLD, -44, -8, 5, 85]], { kLookahead: 1 }),
    'Mud And Harsh': preset([mud(-36, -5, 3), harsh(-39, -5, 3.5)], { kOutputDb: 0.45 }),
    'Three-Ardish Polish': preset([mud(-36, -4, 3), [1000, 0.8, HOLD, -29, -3, 3, 55], harsh(-39, -4, 3.5)],
      { kOutputDb: 1.6 }),
    'Belt Tamer': preset([[2000, 1.2, HOLD, -30, -2.5, 3, 55], harsh(-38, -2, 3)], { kOutputDb: 0.1 }),
    'Plosive Catch': preset([[80, 1.5, HOLD, -56, -12, 6, 90]], { kLookahead: 1 }),
    'Presence When Soft': preset([[4000, 1.2, HOLD, -40, 3, 3, 45]], { kOutputDb: -0.15 }),
    'Air When Quiet': preset([[12000, 1.4, HOLD, -50, 4, 3, 40]], { kOutputDb: -0.1 }),
    'Whisper Opener': preset([[4000, 1.2, HOLD, -42, 4, 3, 40], [12000, 1.4, HOLD, -52, 4, 3, 40]],
      { kOutputDb: -0.2 }),
    'Breath Tamer': preset([[5000, 2, OPEN, -48, -6, 2, 50]])
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Gently holds mud and harshness \u00b7 a start for any vocal' },
    { name: 'Mud Ardish', hint: 'Holds the muddy low-mids when they build \u00b7 chesty notes' },
    { name: 'Boxy Ardish', hint: 'Holds the boxy, hollow mids \u00b7 small rooms, cheap mics' },
    { name: 'Honk Ardish', hint: 'Holds the nasal honk \u00b7 nasal or honky notes' },
    { name: 'Harsh Ardish', hint: 'Holds the harsh edge when it bites \u00b7 loud, edgy words' },
    { name: 'Sibilance Ardish', hint: 'Holds the S\'s down as they happen \u00b7 sharp S\'s' },
    { name: 'Mud And Harsh', hint: 'Holds both mud and harshness \u00b7 the two usual trouble spots' },
    { name: 'Three-Ardish Polish', hint: 'Holds mud, honk and harshness lightly \u00b7 a quick polish' },
    { name: 'Belt Tamer', hint: 'Holds the upper mids on big notes \u00b7 belted parts' },
    { name: 'Plosive Catch', hint: 'Catches the low thump of P\'s and B\'s \u00b7 close mic pops' },
    { name: 'Presence When Soft', hint: 'Lifts the presence of soft words \u00b7 words that get lost' },
    { name: 'Air When Quiet', hint: 'Opens the air on soft words \u00b7 quiet, dull passages' },
    { name: 'Whisper Opener', hint: 'Lifts presence and air when soft \u00b7 whispers, soft takes' },
    { name: 'Breath Tamer', hint: 'Lowers the hiss of breaths and quiet bits \u00b7 breathy takes' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [[Infinity, NO_ZONES]],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Output down a little in Advanced'
  };

  var COPY = {
    name: 'ARDISH',
    about: 'Ardish \u2014 up to six zones of the voice, each moved only while it needs it: held down when it rises ' +
      'above its line, or opened up when it crosses it. Everywhere else the voice is untouched. Click the mountain ' +
      'where a part jumps out, set its line, choose how far it may move.',
    legend: ['Vocal', 'Moved now'],
    window: 'The grey mountain is your vocal. Each numbered circle is a zone, its width the part of the voice it ' +
      'covers, the short line its line. When the mountain crosses a line, that zone moves - you see the orange ' +
      'piece taken off, or added when it opens up.',
    ZONE: 'Your zones. Click a number to choose one, "+" to add one (or click the mountain where a part jumps ' +
      'out). Double-click a zone on the glass to remove it.',
    LISTEN: 'Hear only the chosen zone. On: just that part of the voice. Off: the whole vocal. Use it to place a ' +
      'zone on exactly what jumps out.',
    MODE: 'What the zone does at its line. Hold down: when it rises above the line it is pushed down (a boxy or ' +
      'harsh part). Open up: when it crosses the line it is lifted (air or presence on soft words). Hold down for ' +
      'most trouble spots; Open up to bring out what is missing.',
    LINE: 'Where the line sits. Towards 0: low, the zone moves often. Towards 100: high, only the loudest moments. ' +
      'Set it just under where the problem shows.',
    RANGE: 'How far the zone may move. Towards 0: down, it is held back by up to 24 dB. Towards 100: up, it is ' +
      'lifted by up to 24 dB. In the middle it does nothing. Around \u22124 to \u22128 dB for a problem, +3 to +6 dB ' +
      'to open up.',
    STRENGTH: 'How firmly the zone follows once over the line. Towards 0: gently, a soft nudge. Towards 100: ' +
      'firmly, it moves the full range quickly. Around 3:1 for most vocals.',
    SPEED: 'How fast the zone reacts and lets go. Towards 0: slow, it follows the phrases. Towards 100: fast, it ' +
      'catches every syllable. Faster for harshness and S\'s, slower for mud.',
    SPEED_SCALE: '0 Slow \u2192 100 Fast',
    attack: 'How fast the chosen zone moves once it crosses its line (0.1 \u2026 300 ms; Speed scales it). Towards ' +
      '0: at once, the start of every word. Towards 100: slowly, the start comes through. Leave it near 10 ms; ' +
      'faster for sharp harshness.',
    release: 'How fast the chosen zone comes back once it is back over the line (5 \u2026 3000 ms; Speed scales ' +
      'it). Towards 0: at once, more movement. Towards 100: slowly, steadier. Around 100 \u2026 200 ms; longer if ' +
      'you hear it pumping.',
    knee: 'How gradually the chosen zone starts to move around its line (0 \u2026 24 dB). Towards 0: sharply, ' +
      'right at the line. Towards 100: gradually, from well before it. Around 6 dB for a natural result.',
    lookahead: 'Lets Ardish see the voice 5 ms ahead, so even the first moment of a loud word is held. On: no ' +
      'start slips through, 5 ms delay. Off: no delay. Turn it on for sharp harshness and S\'s; Low latency turns ' +
      'it off while you record.',
    phase: 'How the zones are cut out of the voice. Transparent: each zone is a soft bell that only touches the ' +
      'voice while it moves - at rest nothing changes, no delay. Classic: each zone is a band with steep edges, as ' +
      'in a classic multiband - at rest the timing around the edges shifts very slightly, no delay. Linear: the ' +
      'same steep bands with no timing shift at all, at the cost of a delay of about 50 ms (Low latency switches ' +
      'it to Classic while you record). Transparent for most vocals; Linear when a zone must be exact and the ' +
      'delay does not matter.',
    liftFloor: 'How quiet a zone may be and still be lifted, for zones on Hold down with a positive Range ' +
      '(\u2212110 \u2026 \u221230 dB). Towards 0: lifted down to near silence - the gaps between words, breaths and ' +
      'the room\'s hiss come up too. Towards 100: only the voice itself is lifted, the gaps stay where they are. ' +
      'Around \u221260 dB keeps the gaps quiet.',
    mix: 'How much of the zones\' moving you hear (0 \u2026 100 %). Towards 0: none, the vocal as recorded. ' +
      'Towards 100: all of it. Leave it at 100; lower it for a lighter touch.',
    output: 'The level after Ardish (\u221212 \u2026 +12 dB). Towards 0: quieter. Towards 100: louder. Ardish ' +
      'changes little level; match it to the rest of your chain.'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: [], PRESETS: PRESETS, NZ: NZ, DEFAULT_HZ: DEFAULT_HZ, MODES: MODES, PRESET_LIST: PRESET_LIST,
    STATUS: STATUS, COPY: COPY, NO_ZONES: NO_ZONES, hzText: hzText, lineText: lineText, rangeText: rangeText,
    ratioText: ratioText, modeSentence: modeSentence, statusText: statusText
  });
  root.NuvelArdishMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
