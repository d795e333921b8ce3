/* TIVARN's macro module: TIVARN and APART, the 12 factory presets as dial positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelTivarnMacros. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kTivarn', drives: [{ param: 'kDoubles', points: [[0, -30], [0.6, -6], [1, 2]] }] },
    { key: 'kApart', drives: [
      { param: 'kDetune', points: [[0, 3], [0.35, 10], [1, 25]] },
      { param: 'kTime', points: [[0, 8], [0.35, 18], [1, 32]] },
      { param: 'kHumanize', points: [[0, 10], [0.35, 30], [1, 70]] }
    ] }
  ];

  // Dial positions 0..1, Width in %, the added voices (2 or 4; the parameter holds the choice's index), Tone in
  // dB and the mode (0 Insert, 1 Send).
  function preset(tivarn, apart, width, voices, tone, mode) {
    return { macros: { kTivarn: tivarn, kApart: apart },
      params: { kWidth: width, kVoices: voices === 4 ? 1 : 0, kTone: tone, kMode: mode, kMix: 100, kTivarnIn: 1 } };
  }

  var PRESETS = {
    'Default': preset(0.6, 0.35, 80, 2, -2, 0),
    'Tight Tivarn': preset(0.55, 0.08, 70, 2, -2, 0),
    'Subtle Width': preset(0.35, 0.25, 60, 2, -2, 0),
    'Wide Tivarn': preset(0.7, 0.35, 100, 2, -2, 0),
    'Narrow Tivarn': preset(0.55, 0.2, 25, 2, -2, 0),
    'Loose Human Tivarn': preset(0.6, 0.85, 85, 2, -2, 0),
    'Thick Hook': preset(0.8, 0.45, 85, 4, -1.5, 0),
    'Soft Layer': preset(0.5, 0.35, 70, 2, -6, 0),
    'Ad-lib Spread': preset(0.75, 0.55, 100, 4, -1.5, 0),
    'Group Stack': preset(0.7, 0.45, 100, 4, -1, 0),
    'Backing Stack': preset(0.9, 0.6, 100, 4, -3, 0),
    'Send Full Wet': preset(0.6, 0.25, 100, 4, -2, 1)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Two doubles either side \u00b7 a safe start on any lead' },
    { name: 'Tight Tivarn', hint: 'A close, in-time double \u00b7 thicken a lead, no smear' },
    { name: 'Subtle Width', hint: 'A faint double, a little wider \u00b7 verses' },
    { name: 'Wide Tivarn', hint: 'Doubles out left and right \u00b7 open up a chorus' },
    { name: 'Narrow Tivarn', hint: 'A thicker double kept near the centre \u00b7 busy mixes' },
    { name: 'Loose Human Tivarn', hint: 'Like a second take, loosely in time \u00b7 real feel' },
    { name: 'Thick Hook', hint: 'Four doubles, full and wide \u00b7 hooks and choruses' },
    { name: 'Soft Layer', hint: 'Quiet, darker doubles tucked under \u00b7 warm, soft parts' },
    { name: 'Ad-lib Spread', hint: 'Ad-libs spread wide around the lead \u00b7 ad-lib tracks' },
    { name: 'Group Stack', hint: 'Four doubles spread wide, a group sound \u00b7 big hooks' },
    { name: 'Backing Stack', hint: 'Many wide, loose doubles \u00b7 backing vocal groups' },
    { name: 'Send Full Wet', hint: 'Doubles only, no dry voice \u00b7 on a send / aux' }
  ];

  // By the TIVARN dial (0..100) while audio comes in.
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    bands: [
      [30, 'A hint of doubling'],
      [75, 'Two singers either side \u2014 thicker and wider'],
      [Infinity, 'Full double \u2014 thick and wide']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'TIVARN',
    full: 'Tivarn Doubler',
    about: 'Tivarn \u2014 adds extra singers. Copies of your vocal slightly apart in time, placed left and right, ' +
      'like the singer recorded it twice. Thicker and wider.',
    legend: ['Your vocal', 'Doubles'],
    window: 'The stage from above. Grey in the middle is your vocal; orange are the added singers \u2014 further ' +
      'out as you turn Spread up.',
    resting: 'Two singers either side \u2014 thicker and wider',
    TIVARN: {
      scale: '0 Thin \u2192 100 Thick',
      info: 'How much of the extra singers you hear. Towards 0: just a hint. Towards 100: a full double-tracked ' +
        'sound. Raise it for hooks; keep it low on verses.'
    },
    SPREAD: {
      scale: '0 Centre \u2192 100 Wide',
      info: 'How far left and right the doubles sit. Towards 0: in the middle with the main voice. Towards 100: ' +
        'out to the sides. Widen it to make room for the lead.'
    },
    APART: {
      scale: '0 Tight \u2192 100 Loose',
      info: 'How loosely the doubles follow the main voice. Towards 0: almost together, like one thicker voice. ' +
        'Towards 100: like two separate takes. Loosen it for a real double-tracked feel; tighten it if it sounds ' +
        'out of time.'
    },
    INFO: {
      doubles: 'The extra singers\' level. Towards 0: silent. Towards 100: as loud as the main voice. Tivarn sets ' +
        'it for you; touch it to fine-tune.',
      detune: 'How far out of tune the copies drift. Towards 0: perfectly in tune. Towards 100: clearly detuned, ' +
        'chorus-like. Apart sets it for you; lower it if the doubles sound sour.',
      time: 'How late the copies come. Towards 0: right with the voice. Towards 100: clearly behind, like a ' +
        'separate take. Apart sets it for you; lower it if the words start to smear.',
      humanize: 'How much the copies wander, like real takes. Towards 0: mechanically steady. Towards 100: ' +
        'drifting like a second singer. Apart sets it for you; raise it if the double sounds artificial.',
      voices: 'How many copies. Two: one each side, a clean double. Four: two each side, a thick stack. Use Four ' +
        'for big hooks and backing vocals.',
      tone: 'How dark the copies are. Towards 0: as bright as the main voice. Towards 100: darker, behind the main ' +
        'voice. Raise it when the doubles crowd the lead.',
      mix: 'Mixes the doubled vocal with the original (insert only). Towards 0: only the original. Towards 100: ' +
        'only the doubled vocal. Turn it down for a subtle double; the MIX in the top bar is the same control.',
      send: 'How it is used. Insert: the original plus the copies. Send: only the copies come out, for a send / ' +
        'bus. Pick Send when Tivarn sits on a bus fed from the vocal.'
    }
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY,
    dbText: root.NuvelCleanMacros.formatDb
  });
  root.NuvelTivarnMacros = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
