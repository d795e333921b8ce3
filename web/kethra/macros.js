/* KETHRA's macro module: KETHRA and EDGE, the 14 factory presets as macro positions and parameters (the same
 * numbers as the plug-in's own preset table), the preset line with its hints, the status sentences and the
 * page's texts. Page global NuvelKethraMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kKethra', drives: [{ param: 'kDrive', points: [[0, 0], [1, 15]] }] },
    { key: 'kEdge', steps: 3, drives: [{ param: 'kSoft', points: [[0, 80], [0.5, 40], [1, 0]] }] }
  ];

  var SOFT = 0;
  var FIRM = 1;
  var HARD = 2;

  // Kethra 0..1, Edge 0 Soft .. 2 Hard, and what differs from Ceiling -1 dB at the full mix.
  function preset(kethra, edge, own) {
    var params = { kCeiling: -1, kMix: 100, kDelta: 0, kLimit: 1, kClipIn: 1, kAutoLevel: 1 };
    Object.keys(own || {}).forEach(function (k) { params[k] = own[k]; });
    return { macros: { kKethra: kethra, kEdge: edge }, params: params };
  }

  var PRESETS = {
    'Default': preset(0.25, FIRM),
    'A Bit Louder': preset(0.13, SOFT),
    'Peak Shave Clean': preset(0, FIRM, { kCeiling: -10 }),
    'Round The Tops': preset(0, SOFT, { kCeiling: -9 }),
    'Kethra And Clean': preset(0.45, SOFT),
    'Hook Push': preset(0.5, FIRM),
    'Rap Vocal Kethra': preset(0.55, FIRM),
    'Kethra And Hard': preset(0.6, HARD),
    'A Lot Louder': preset(0.7, FIRM),
    'Whisper Kethra': preset(0.6, SOFT),
    'Trim Before Compression': preset(0.03, SOFT, { kCeiling: -12 }),
    'Last In Chain Ceiling': preset(0.1, FIRM),
    'Parallel Clip': preset(0.6, HARD, { kMix: 50 }),
    'Gritty Kethra': preset(0.85, HARD)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'A little louder, the tops shaved clean \u00b7 a safe first move' },
    { name: 'A Bit Louder', hint: 'Slightly louder, nothing you\'d hear shaved \u00b7 any vocal' },
    { name: 'Peak Shave Clean', hint: 'Shaves only the spikiest peaks, same level \u00b7 spiky takes' },
    { name: 'Round The Tops', hint: 'Rounds the loud tops off softly, same level \u00b7 warmth' },
    { name: 'Kethra And Clean', hint: 'Clearly louder, still clean \u00b7 pop leads' },
    { name: 'Hook Push', hint: 'Pushes the hook up front \u00b7 choruses, hooks' },
    { name: 'Rap Vocal Kethra', hint: 'Loud, dense rap vocal \u00b7 rap verses' },
    { name: 'Kethra And Hard', hint: 'Louder with a hard edge \u00b7 aggressive vocals' },
    { name: 'A Lot Louder', hint: 'Much louder, the tops shaved hard \u00b7 loud mixes' },
    { name: 'Whisper Kethra', hint: 'Brings a soft voice up without crackle \u00b7 whispers' },
    { name: 'Trim Before Compression', hint: 'Takes the spikes off first \u00b7 before a compressor' },
    { name: 'Last In Chain Ceiling', hint: 'Nothing passes the ceiling, barely louder \u00b7 last in chain' },
    { name: 'Parallel Clip', hint: 'Half clipped, half dry: louder, keeps the punch \u00b7 leads' },
    { name: 'Gritty Kethra', hint: 'Very loud with some grit \u00b7 effects, hype ad-libs' }
  ];

  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [0.3, 'Louder \u2014 nothing shaved yet'],
      [3, 'Louder \u2014 tops shaved clean, no pumping'],
      [Infinity, 'Shaving a lot \u2014 turn Kethra down a little']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  var COPY = {
    name: 'KETHRA',
    full: 'Kethra Clipper',
    about: 'Kethra \u2014 the clipper. Makes the vocal louder by shaving the very tops off the loudest peaks, which ' +
      'the ear barely notices. No pumping, no squashing.',
    legend: ['Before', 'Louder'],
    window: 'Grey is your vocal. Orange is the louder version; the bright flat lines show where a peak was shaved.',
    KETHRA: {
      scale: '0 Clean \u2192 100 Loud',
      info: 'How much louder. Towards 0: nothing changes. Towards 100: the vocal is pushed up and more is shaved ' +
        'off the tops. Watch for the bright flat tops in the window \u2014 a few are fine, many is too much.'
    },
    EDGE: {
      info: 'How the tops are shaved. Soft: rounded off, gentler and warmer. Firm: in between. Hard: cut flat, ' +
        'louder and more aggressive. Start on Soft; go Hard only when the vocal has to hit.',
      text: 'How hard the tops are shaved'
    },
    resting: 'Louder \u2014 tops shaved clean, no pumping'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY
  });
  root.NuvelKethraMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
