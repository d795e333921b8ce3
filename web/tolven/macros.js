/* TOLVEN's page module: the band names, the 16 factory presets in the page's parameter keys (built by the same
 * rule as the plug-in's own table), the preset line with its hints, the texts of the band controls, the status
 * sentence and the page's copy. TOLVEN has no macros. Page global NuvelTolvenMacros; a module outside the
 * browser. */
(function (root) {
  'use strict';

  var NB = 4;
  var BAND_NAMES = ['Low', 'Low-mid', 'High-mid', 'High'];
  var SMOOTH = 0;
  var PUNCHY = 1;

  // ---- Texts ----
  var T = root.NuvelClean.pictureKit.hembra;
  var hzText = T.hzText;
  var lineText = T.lineText;
  var signed = T.signedDb;
  function ratioText(r) {
    return r < 1 ? 'by Character' : Number(r).toFixed(1) + ':1';
  }

  var NOTHING = 'Nothing yet \u2014 Tolven is at 0';
  var RESTING = 'All four bands resting';

  // bands: [{on, cut}]; amount: the Tolven parameter's normalised value.
  function statusText(bands, chosen, amount) {
    if (!(amount > 0.005)) return NOTHING;
    var moving = [];
    (bands || []).forEach(function (b, i) { if (b.on && Math.abs(Number(b.cut) || 0) > 0.5) moving.push(i); });
    if (!moving.length) return RESTING;
    var more = moving.length > 1 ? ' and ' + (moving.length - 1) + ' more' : '';
    return BAND_NAMES[moving[0]] + more + ' \u2014 moving now';
  }

  // ---- Factory presets, in page keys ----
  // bands: four [Line, Range, Gain, Speed] (a fifth entry: Release); own: what differs from the rule.
  function preset(bands, own) {
    var params = { kTolven: 100, kLookahead: 0, kMix: 100, kOutputDb: 0, kIn: 1, kAutoLevel: 1, kSplit: 1, kKnee: 0,
      kReleaseMode: 0, kCharacter: SMOOTH, kDiv1: 150, kDiv2: 1000, kDiv3: 5000 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    bands.forEach(function (b, i) {
      var n = i + 1;
      params['kB' + n + 'On'] = 1;
      params['kB' + n + 'Line'] = b[0];
      params['kB' + n + 'Range'] = b[1];
      params['kB' + n + 'Gain'] = b[2];
      params['kB' + n + 'Speed'] = b[3];
      params['kB' + n + 'Attack'] = 10;
      params['kB' + n + 'Release'] = b.length > 4 ? b[4] : 150;
    });
    return { macros: {}, params: params };
  }
  function dividers(d1, d2, d3) {
    return { kDiv1: d1, kDiv2: d2, kDiv3: d3 };
  }
  function and(a, b) {
    return Object.assign({}, a, b);
  }

  var PRESETS = {
    'Default': preset([[-52, -3, 0, 45], [-23, -3, 0, 50], [-26, -3, 0, 55], [-42, -3, 0, 60]],
      { kLookahead: 1, kOutputDb: 2 }),
    'Pop Vocal Polish': preset([[-60, 0, 0, 50], [-21, -3, 0, 50], [-34, -3, 0.5, 55], [-44, -2, 1.5, 60]],
      and(dividers(40, 2000, 6000), { kOutputDb: 1.72 })),
    'Low-Mid Control': preset([[-52, 0, 0, 50], [-32, -6, 0, 50], [-27, 0, 0, 50], [-43, 0, 0, 50]],
      and(dividers(150, 600, 5000), { kOutputDb: 0.7 })),
    'Body Evener': preset([[-60, 0, 0, 50], [-23, -4.5, 0, 40], [-34, 0, 0, 50], [-44, 0, 0, 50]],
      and(dividers(40, 2000, 6000), { kOutputDb: 2.4 })),
    'Harshness Tamer': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-36, -5, 0, 65], [-43, 0, 0, 50]],
      and(dividers(40, 2000, 5000), { kOutputDb: 0.06 })),
    'Sibilance Duck': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-27, 0, 0, 50], [-41, -8, 0, 80, 25]],
      and(dividers(40, 2000, 6000), { kCharacter: PUNCHY, kLookahead: 1, kOutputDb: -0.35 })),
    'Nasal Tamer': preset([[-52, 0, 0, 50], [-24, 0, 0, 50], [-33, -5, 0, 55], [-43, 0, 0, 50]],
      and(dividers(150, 800, 1600), { kOutputDb: 1.55 })),
    'Low End Tighten': preset([[-50, -5, 0, 40], [-24, 0, 0, 50], [-27, 0, 0, 50], [-43, 0, 0, 50]],
      dividers(180, 1000, 5000)),
    'Proximity Fix': preset([[-38, -6, -1.5, 45], [-24, 0, 0, 50], [-27, 0, 0, 50], [-43, 0, 0, 50]],
      dividers(250, 1000, 5000)),
    'Presence Lift': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-30, -3, 2.5, 55], [-43, 0, 0, 50]],
      and(dividers(40, 2000, 6000), { kLookahead: 1, kOutputDb: -0.65 })),
    'Air Open': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-27, 0, 0, 50], [-42, -2, 4, 60]],
      and(dividers(40, 5000, 8000), { kOutputDb: -0.32 })),
    'Bright Mic Tamer': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-36, -4, -1, 60], [-46, -4, -1.5, 65]],
      and(dividers(40, 2500, 6000), { kOutputDb: 0.02 })),
    'Dark Mic Opener': preset([[-60, 0, 0, 50], [-24, 0, 0, 50], [-36, 0, 1.5, 55], [-46, 0, 3, 55]],
      and(dividers(40, 2500, 6000), { kOutputDb: -0.44 })),
    'Rap Vocal Tight': preset([[-60, 0, 0, 50], [-24, -5, 0, 65], [-36, -5, 0, 70], [-46, -4, 0, 75]],
      and(dividers(40, 2000, 6000), { kCharacter: PUNCHY, kLookahead: 1, kOutputDb: 4 })),
    'Backing Vocal Smooth': preset([[-60, 0, 0, 50], [-23, -4, 0, 40], [-35, -4, 0, 45], [-46, -5, -1.5, 50]],
      and(dividers(40, 2000, 6000), { kLookahead: 1, kOutputDb: 2.55 })),
    'Full Squeeze': preset([[-56, -8, 0, 60], [-28, -8, 0, 60], [-31, -8, 0, 65], [-46, -8, 0, 70]],
      { kCharacter: PUNCHY, kLookahead: 1, kOutputDb: 5.95 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Four parts held gently \u00b7 a start for any vocal' },
    { name: 'Pop Vocal Polish', hint: 'Even body, a little more top \u00b7 pop lead vocals' },
    { name: 'Low-Mid Control', hint: 'Holds the muddy low-mids on loud notes \u00b7 chesty voices' },
    { name: 'Body Evener', hint: 'Keeps the body of the voice even \u00b7 uneven singers' },
    { name: 'Harshness Tamer', hint: 'Holds the harsh upper mids \u00b7 edgy, loud words' },
    { name: 'Sibilance Duck', hint: 'Ducks the S\'s as they happen \u00b7 sharp, hissy S\'s' },
    { name: 'Nasal Tamer', hint: 'Holds the nasal, honky middle \u00b7 nasal voices' },
    { name: 'Low End Tighten', hint: 'Holds the low end firm \u00b7 boomy or uneven lows' },
    { name: 'Proximity Fix', hint: 'Pulls down the boom of a close mic \u00b7 mic too close' },
    { name: 'Presence Lift', hint: 'More presence, held in check \u00b7 voices that sit back' },
    { name: 'Air Open', hint: 'More air on top, held in check \u00b7 dull or flat takes' },
    { name: 'Bright Mic Tamer', hint: 'Holds and lowers the top \u00b7 bright, sharp mics' },
    { name: 'Dark Mic Opener', hint: 'Opens up the top \u00b7 dark or dull mics' },
    { name: 'Rap Vocal Tight', hint: 'Every part held fast and tight \u00b7 rap verses' },
    { name: 'Backing Vocal Smooth', hint: 'Smooth, darker and steady \u00b7 backing vocals' },
    { name: 'Full Squeeze', hint: 'All four parts held hard \u00b7 dense effect vocals' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [[Infinity, RESTING]],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Output down a little in Advanced'
  };

  var COPY = {
    name: 'TOLVEN',
    about: 'Tolven \u2014 four bands side by side over the whole voice: low, low-mid, high-mid and high. Each has ' +
      'its own line and its own range: when a band rises above its line it is held down (or lifted, with a ' +
      'positive range), never further than its range. Tolven scales all four together.',
    legend: ['Vocal', 'Moved now'],
    window: 'The grey mountain is your vocal, split into four bands. Each numbered circle sits in its band, the ' +
      'short line is its line. When a band crosses its line it moves - the orange piece taken off, or added when ' +
      'it lifts. Drag a line up or down to move that band\'s line.',
    BAND: 'The four bands. Click a number to choose one; its settings appear below. Click the chosen one again to ' +
      'switch that band off or on.',
    LISTEN: 'Hear only the chosen band. On: just that part of the voice. Off: the whole vocal. Use it to hear what ' +
      'a band holds.',
    LINE: 'Where the chosen band\'s line sits. Towards 0: low, the band moves often. Towards 100: high, only the ' +
      'loudest moments. Set it just under where that band gets too loud.',
    RANGE: 'How far the chosen band may move. Towards 0: down, held back by up to 24 dB. Towards 100: up, lifted by ' +
      'up to 24 dB above its line. In the middle it does nothing. Around \u22123 to \u22126 dB for control.',
    LEVEL: 'The chosen band\'s level after it is held. Towards 0: quieter, \u221212 dB. Towards 100: louder, ' +
      '+12 dB. Use it to rebalance on purpose.',
    SPEED: 'How fast the chosen band reacts and lets go. Towards 0: slow, it follows the phrases. Towards 100: ' +
      'fast, it catches each syllable. Slower for the lows, faster for the top.',
    SPEED_SCALE: '0 Slow \u2192 100 Fast',
    TOLVEN: 'How much all four bands move, together. Towards 0: nothing moves, the original passes. Towards 100: ' +
      'every band moves its full range. Turn it down to make a preset gentler without losing its balance.',
    TOLVEN_SCALE: '0 Off \u2192 100 Full',
    attack: 'How fast the chosen band moves once it crosses its line (0.5 \u2026 300 ms; Speed scales it). Towards ' +
      '0: at once. Towards 100: slowly, the start of each word comes through. Around 10 ms.',
    release: 'How fast the chosen band comes back (5 \u2026 3000 ms; Speed scales it). Towards 0: at once, more ' +
      'movement. Towards 100: slowly, steadier. Around 150 ms; Auto release adapts it.',
    knee: 'How the bands go into moving at their lines. Soft: gradually, from well before the line. Hard: right ' +
      'at the line. Soft for most vocals.',
    releaseMode: 'How the bands let go. Auto: a long hold lets go slower, a short peak faster - smooth. Manual: ' +
      'always the set Release. Auto for most vocals.',
    character: 'How the bands hear and hold. Smooth: they listen over a little time and hold gently. Punchy: they ' +
      'catch each peak and hold harder. Smooth for singing, Punchy for rap.',
    crossover: 'How the four bands are cut apart at the dividers. Steep: sharp edges, each band hears only its own ' +
      'part of the voice. Gentle: soft edges that blend each band into the next, the way many classic multiband ' +
      'compressors split - its Q below sets how. Steep for most vocals; Gentle to match such a unit or for a ' +
      'smoother blend.',
    split: 'How the four bands are cut out of the voice. Classic: a crossover at the dividers - the classic ' +
      'multiband sound (Crossover and its Q below set it); it turns the voice\'s phase at the dividers even when ' +
      'nothing moves, which can raise the peaks. Transparent: each band is shaped on the voice itself; when ' +
      'nothing moves, the voice passes exactly as it came in. Transparent for most vocals.',
    crossoverQ: 'How the Gentle dividers bend around their frequency (0.50 \u2026 1.00; only with Crossover ' +
      'Gentle). Towards 0: rounder, the bands overlap more. Towards 100: sharper corners, the bands overlap less. ' +
      'Around 0.6 to 0.75.',
    ratio: 'How firmly every band is held down above its line (0 \u2026 10:1). At 0: as Character sets it (Smooth ' +
      '3:1, Punchy 6:1). Towards 100: firmer, up to 10:1. A low ratio (1.3 to 2:1) with a large Range holds the ' +
      'bands gently and evenly over a wide span of levels - fast peaks are rounded off without squashing.',
    div1: 'Where the low band ends (40 \u2026 1000 Hz). Towards 0: lower, only the deep lows. Towards 100: higher, ' +
      'the chest counts as low. Around 150 Hz.',
    div2: 'Where the low-mid band ends (200 Hz \u2026 6 kHz). Towards 0: lower. Towards 100: higher. Around 1 kHz.',
    div3: 'Where the high band begins (1.5 \u2026 16 kHz). Towards 0: lower, presence counts as high. Towards 100: ' +
      'higher, only the air. Around 5 kHz.',
    lookahead: 'Lets Tolven see the voice 5 ms ahead, so even the first moment of a loud word is held. On: 5 ms ' +
      'delay. Off: no delay. Low latency turns it off while you record.',
    mix: 'How much of the moving you hear (0 \u2026 100 %). Towards 0: none. Towards 100: all of it. Lower it for a ' +
      'parallel touch.',
    output: 'The level after Tolven (\u221212 \u2026 +12 dB). Towards 0: quieter. Towards 100: louder. Match it to ' +
      'the original when you compare.'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: [], PRESETS: PRESETS, NB: NB, BAND_NAMES: BAND_NAMES, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY,
    NOTHING: NOTHING, RESTING: RESTING, hzText: hzText, lineText: lineText, rangeText: signed, signed: signed,
    ratioText: ratioText, statusText: statusText
  });
  root.NuvelTolvenMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
