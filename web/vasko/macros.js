/* VASKO's macro module: BODY and AIR, the 21 factory presets as macro positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelVaskoMacros. */
(function (root) {
  'use strict';

  var MACRO_POINTS = [[0, -8], [0.5, 0], [1, 8]];
  var MACROS = [
    { key: 'kBody', drives: [{ param: 'kBodyGain', points: MACRO_POINTS }] },
    { key: 'kAir', drives: [{ param: 'kAirGain', points: MACRO_POINTS }] }
  ];

  // What every preset sets before its own changes.
  var BASE = {
    kOutputGain: 0, kScale: 100, kEqIn: 1, kAnalyzer: 3,
    kBodyUsed: 1, kBodyType: 0, kBodyFreq: 220, kBodyQ: 0.7,
    kAirUsed: 1, kAirType: 2, kAirFreq: 10000, kAirQ: 0.7,
    kRumbleUsed: 1, kRumbleFreq: 60, kRumbleSlope: 2, kRumbleQ: 0.71,
    kMudUsed: 1, kMudFreq: 350, kMudGain: 0, kMudQ: 1,
    kPresenceUsed: 1, kPresenceFreq: 3000, kPresenceGain: 0, kPresenceQ: 1,
    kHarshUsed: 1, kHarshFreq: 7000, kHarshGain: 0, kHarshQ: 2,
    kNasalUsed: 0, kNasalFreq: 1200, kNasalGain: 0, kNasalQ: 1.5
  };

  function preset(body, air, own) {
    var params = {};
    Object.keys(BASE).forEach(function (k) { params[k] = BASE[k]; });
    Object.keys(own).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kBody: body / 100, kAir: air / 100 }, params: params };
  }

  var PRESETS = {
    'Default': preset(50, 56, { kOutputGain: 0.16, kAirFreq: 8000, kMudFreq: 300, kMudGain: -1 }),
    'Vocal Clarity': preset(50, 60, { kOutputGain: 0, kMudFreq: 300, kMudGain: -2.5, kPresenceFreq: 3500,
      kPresenceGain: 2.5 }),
    'Low Cut Only': preset(50, 50, { kOutputGain: 0, kRumbleFreq: 100 }),
    'Remove Mud': preset(50, 50, { kOutputGain: 0.46, kRumbleUsed: 0, kMudFreq: 300, kMudGain: -4.5, kMudQ: 1.4 }),
    'Remove Boxiness': preset(50, 50, { kOutputGain: 1.53, kRumbleUsed: 0, kMudFreq: 550, kMudGain: -4.5,
      kMudQ: 1.4 }),
    'Less Nasal': preset(50, 50, { kOutputGain: 1.67, kRumbleUsed: 0, kNasalUsed: 1, kNasalFreq: 1100,
      kNasalGain: -4 }),
    'Less Harsh': preset(50, 50, { kOutputGain: 0.39, kRumbleUsed: 0, kHarshFreq: 3800, kHarshGain: -4.5,
      kHarshQ: 1.2 }),
    'Presence Forward': preset(50, 50, { kOutputGain: -0.72, kRumbleUsed: 0, kPresenceFreq: 3200,
      kPresenceGain: 3.5, kPresenceQ: 0.9 }),
    'Air And Shine': preset(50, 74, { kOutputGain: 0, kAirFreq: 9000, kRumbleUsed: 0 }),
    'Warm Body': preset(66, 45, { kOutputGain: -0.34, kBodyFreq: 200, kRumbleUsed: 0 }),
    'Tilt Brighter': preset(38, 66, { kOutputGain: 0, kBodyFreq: 180, kAirFreq: 6000, kRumbleUsed: 0,
      kMudFreq: 400, kMudGain: -1, kMudQ: 0.5, kPresenceGain: 1.5, kPresenceQ: 0.5 }),
    'Tilt Darker': preset(66, 36, { kOutputGain: -0.6, kBodyFreq: 200, kAirFreq: 5000, kRumbleUsed: 0,
      kMudFreq: 400, kMudGain: 0.5, kMudQ: 0.5 }),
    'Thicken Thin Voice': preset(64, 50, { kOutputGain: -0.57, kBodyFreq: 180, kRumbleUsed: 0, kMudFreq: 400,
      kMudGain: 1 }),
    'Brighten Dark Mic': preset(50, 72, { kOutputGain: -0.18, kAirFreq: 8000, kRumbleUsed: 0, kMudFreq: 300,
      kMudGain: -1.5, kPresenceFreq: 4000, kPresenceGain: 2.5, kPresenceQ: 0.8 }),
    'Soften Bright Mic': preset(50, 36, { kOutputGain: 0.31, kAirFreq: 8000, kRumbleUsed: 0, kHarshFreq: 5000,
      kHarshGain: -3, kHarshQ: 0.8 }),
    'Proximity Fix': preset(30, 50, { kOutputGain: 0.44, kBodyFreq: 150, kRumbleFreq: 90, kMudFreq: 250,
      kMudGain: -2 }),
    'Rap Lead Cut-Through': preset(50, 62, { kOutputGain: -0.29, kRumbleFreq: 90, kMudFreq: 280, kMudGain: -2.5,
      kPresenceGain: 3 }),
    'Soft Singer Silk': preset(55, 70, { kOutputGain: 0, kAirFreq: 12000, kRumbleUsed: 0, kHarshFreq: 4500,
      kHarshGain: -2, kHarshQ: 1 }),
    'Backing Vocals Tuck': preset(40, 58, { kOutputGain: 0.77, kBodyFreq: 150, kRumbleFreq: 150, kRumbleSlope: 1,
      kPresenceGain: -3, kPresenceQ: 0.8 }),
    'Radio': preset(30, 15, { kOutputGain: -0.09, kBodyFreq: 180, kAirFreq: 5000, kRumbleFreq: 130,
      kRumbleSlope: 1, kHarshFreq: 10000, kHarshGain: -10, kHarshQ: 0.6, kNasalUsed: 1, kNasalFreq: 1800,
      kNasalGain: 2, kNasalQ: 0.9 }),
    'Telephone': preset(0, 0, { kOutputGain: 2.38, kBodyFreq: 180, kAirFreq: 4000, kRumbleFreq: 320,
      kRumbleSlope: 3, kPresenceFreq: 12000, kPresenceGain: -15, kPresenceQ: 0.7, kHarshFreq: 7000,
      kHarshGain: -20, kHarshQ: 0.5, kNasalUsed: 1, kNasalFreq: 1500, kNasalGain: 3, kNasalQ: 0.9 })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Rumble out, a touch less mud, a hint of air \u00b7 start here' },
    { name: 'Vocal Clarity', hint: 'Less mud, more presence and air \u00b7 a clear, modern vocal' },
    { name: 'Low Cut Only', hint: 'Only clears the rumble under the voice \u00b7 a clean start' },
    { name: 'Remove Mud', hint: 'Takes out the muddy low-mids \u00b7 boomy, muffled voices' },
    { name: 'Remove Boxiness', hint: 'Takes out the boxy, cardboard tone \u00b7 small-room takes' },
    { name: 'Less Nasal', hint: 'Softens the nasal, honky tone \u00b7 voices that honk' },
    { name: 'Less Harsh', hint: 'Smooths the sharp upper middle \u00b7 tiring, piercing vocals' },
    { name: 'Presence Forward', hint: 'Brings the voice to the front \u00b7 when it hides in the beat' },
    { name: 'Air And Shine', hint: 'Adds sparkle on the very top \u00b7 dull or flat vocals' },
    { name: 'Warm Body', hint: 'Fuller, warmer low-mids \u00b7 thin or cold vocals' },
    { name: 'Tilt Brighter', hint: 'Leans the whole tone brighter \u00b7 a gentle overall lift' },
    { name: 'Tilt Darker', hint: 'Leans the whole tone darker \u00b7 a gentle overall softening' },
    { name: 'Thicken Thin Voice', hint: 'Adds weight and body \u00b7 thin, light voices' },
    { name: 'Brighten Dark Mic', hint: 'Opens up the top and the presence \u00b7 dark or dull mics' },
    { name: 'Soften Bright Mic', hint: 'Calms the edgy top \u00b7 bright or brittle mics' },
    { name: 'Proximity Fix', hint: 'Takes out the boom of singing too close \u00b7 close-mic boom' },
    { name: 'Rap Lead Cut-Through', hint: 'Clean low end, upfront bite \u00b7 a rap lead over a busy beat' },
    { name: 'Soft Singer Silk', hint: 'Smooth upper middle, silky top \u00b7 soft, breathy singing' },
    { name: 'Backing Vocals Tuck', hint: 'Lighter and further back \u00b7 backing vocals behind the lead' },
    { name: 'Radio', hint: 'Narrow, mid-heavy radio sound \u00b7 an effect for one part' },
    { name: 'Telephone', hint: 'Thin, boxed-in phone sound \u00b7 an effect for one part' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [0.5, 'Flat \u2014 nothing changed yet'],
      [1.5, 'Adding body \u2014 fuller'],
      [2.5, 'Adding air \u2014 brighter'],
      [3.5, 'Adding body and air \u2014 fuller and brighter'],
      [4.5, 'Taking away body \u2014 lighter'],
      [Infinity, 'Taking away air \u2014 softer']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  // The status index of BODY and AIR (both normalised): 3 both up, 1 body up, 2 air up, 4 body down, 5 air
  // down, 0 neither; a dial within 3 % of the middle counts as neither.
  function vaskoState(body, air) {
    var bodyUp = body > 0.53;
    var airUp = air > 0.53;
    if (bodyUp && airUp) return 3;
    if (bodyUp) return 1;
    if (airUp) return 2;
    if (body < 0.47) return 4;
    if (air < 0.47) return 5;
    return 0;
  }

  var COPY = {
    name: 'VASKO',
    about: 'Vasko \u2014 the EQ. Shapes the sound of the voice: more body, more air, or less of either. Two dials; ' +
      'the Advanced ones do the fine work.',
    legend: ['Vocal', 'Vasko'],
    window: 'The grey mountain is your vocal\'s sound from low (left) to high (right). The orange line is the ' +
      'shape Vasko is adding \u2014 bumps up are more, dips are less. A drop at the far left is the rumble below ' +
      'the voice being removed \u2014 that\'s normal.',
    BODY: {
      scale: '0 Thin \u2192 100 Full',
      info: 'The weight of the voice. Towards 0: thin, lighter and cleaner. Towards 100: full, bigger and rounder. ' +
        '50 is the voice as recorded: move it when the vocal sounds too thin or too heavy in the mix.'
    },
    AIR: {
      scale: '0 Dark \u2192 100 Bright',
      info: 'The sparkle on top. Towards 0: dark, softer and warmer. Towards 100: bright, open and airy. 50 is the ' +
        'voice as recorded: raise it when the vocal sounds dull next to the beat.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, vaskoState: vaskoState, COPY: COPY
  });
  root.NuvelVaskoMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
