/* OPHRAN's macro module: OPHRAN driving Reduction and KEEP AIR driving Threshold, Room, Release and Top, the 12
 * factory presets as macro positions (the same numbers as the plug-in's own preset table), the preset line with
 * its hints, the status sentences, the page's texts and its value texts. Page global NuvelOphranMacros; a module
 * outside the browser. */
(function (root) {
  'use strict';

  var MACROS = [
    { key: 'kOphran', drives: [{ param: 'kReduction', points: [[0, 0], [0.5, 20], [1, 30]] }] },
    { key: 'kKeepAir', drives: [
      { param: 'kThreshold', points: [[0, 16], [0.4, 12], [1, 6]] },
      { param: 'kRoom', points: [[0, 14], [0.4, 18], [0.7, 30], [1, 60]] },
      { param: 'kRelease', points: [[0, 15], [0.4, 20], [1, 150]] },
      { param: 'kTop', points: [[0, 80], [0.4, 60], [1, 20]] }
    ] }
  ];

  // Ophran and Keep Air 0..1; every preset learns at the Normal speed, keeps learning, at the full mix, on.
  function preset(ophran, keepAir) {
    return { macros: { kOphran: ophran, kKeepAir: keepAir },
      params: { kLearn: 1, kKeepLearning: 1, kMix: 100, kPower: 1 } };
  }

  var PRESETS = {
    'Default': preset(0.5, 0.4),
    'Light Room Tone': preset(0.3, 0.5),
    'Gentle Always-On': preset(0.25, 0.7),
    'Keep The Air': preset(0.5, 0.9),
    'Hiss Remover': preset(0.6, 0.3),
    'Laptop Fan': preset(0.6, 0.35),
    'Rumble And Hum': preset(0.65, 0.3),
    'Noisy Preamp': preset(0.7, 0.3),
    'Spoken Voice Clean': preset(0.65, 0.25),
    'Before Heavy Brightening': preset(0.6, 0.25),
    'Phone Recording Rescue': preset(0.65, 0.5),
    'Heavy Clean': preset(1, 0.35)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Cleans the noise between phrases \u00b7 a safe first move' },
    { name: 'Light Room Tone', hint: 'Turns a quiet room\'s sound down \u00b7 decent recordings' },
    { name: 'Gentle Always-On', hint: 'A light clean you can leave on \u00b7 any vocal' },
    { name: 'Keep The Air', hint: 'Cleans the noise, keeps breath and top \u00b7 airy voices' },
    { name: 'Hiss Remover', hint: 'Takes the steady hiss out \u00b7 hissy mics and cables' },
    { name: 'Laptop Fan', hint: 'Takes a fan\'s rush and whine out \u00b7 laptop recordings' },
    { name: 'Rumble And Hum', hint: 'Takes low rumble and mains hum out \u00b7 buzzy setups' },
    { name: 'Noisy Preamp', hint: 'Takes a loud, steady hiss out \u00b7 cheap or cranked preamps' },
    { name: 'Spoken Voice Clean', hint: 'Clean, close and dry \u00b7 podcasts, speech, rap' },
    { name: 'Before Heavy Brightening', hint: 'Cleans the top hard \u00b7 before adding lots of air' },
    { name: 'Phone Recording Rescue', hint: 'Strong clean for a phone recording \u00b7 voice memos' },
    { name: 'Heavy Clean', hint: 'The most noise out \u00b7 very noisy takes, use with care' }
  ];

  // The status value is 1 once the noise is learned, else 0.
  var STATUS = {
    idle: 'Waiting for audio',
    bands: [
      [0.5, 'Learning the noise \u2014 play a gap'],
      [Infinity, 'Cleaning the quiet parts \u2014 the voice untouched']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal',
    clip: 'Too loud \u2014 turn Volume down a little'
  };

  var COPY = {
    name: 'OPHRAN',
    full: 'Ophran Noise Cleaner',
    about: 'Ophran \u2014 the noise cleaner. Takes the hiss, hum and room noise out of a badly recorded vocal. It ' +
      'learns the noise by itself from the gaps between your phrases and keeps listening while the song plays; ' +
      'the voice itself is left as it was. Put it first, before everything else.',
    legend: ['Before', 'Cleaned'],
    window: 'Grey is your vocal as it was recorded, and the dim band is the noise OPHRAN has learned from the ' +
      'gaps. Orange is what comes out: the same voice with the quiet parts cleaned, so between the phrases the ' +
      'orange drops below the band.',
    resting: 'Cleaning the quiet parts \u2014 the voice untouched',
    OPHRAN: {
      scale: '0 Off \u2192 100 Strong',
      info: 'How much of the background noise is taken out of the quiet parts. Towards 0: you hear the recording ' +
        'as it is, hiss and hum included. Towards 100: the gaps between phrases go nearly silent while the voice ' +
        'stays as it was. Raise it until the hiss between phrases is gone, and back off if the ends of words ' +
        'start to sound clipped.'
    },
    KEEP_AIR: {
      scale: '0 Clean \u2192 100 Airy',
      info: 'How much breath and room sound is left around the voice. Towards 0: clean and dry, with the breaths ' +
        'and the room\'s echo between phrases taken out too. Towards 100: airy, with the breaths, the room and ' +
        'the very top end kept and only the steady noise gone. Turn it up for soft, breathy singing, and down ' +
        'for rap or speech that should sound close and clean.'
    },
    track: 'Whether OPHRAN cleans with no delay, for recording. On: no delay, the gaps are cleaned a little less ' +
      'and the voice is left fully open. Off: the full cleaning, about 21 ms later, which your DAW lines up. Turn ' +
      'it on while you record through OPHRAN and off when you mix.'
  };

  // ---- Value texts ----
  function db(v) {
    return v.toFixed(1) + ' dB';
  }
  function room(v) {
    return v >= 59.95 ? 'off' : Math.round(v) + ' dB under';
  }
  // Below 100 ms to the millisecond, from 100 ms to ten.
  function release(v) {
    return (v < 100 ? Math.round(v) : Math.round(v / 10) * 10) + ' ms';
  }
  function pct(v) {
    return Math.round(v) + ' %';
  }
  var FORMAT = { db: db, room: room, release: release, pct: pct, blend: root.NuvelCleanMacros.formatBlend,
    onOff: root.NuvelCleanMacros.formatOnOff };

  // The noise message's payload (float32 learned, float32 level dBFS), or null when it is too short to hold both.
  function readNoise(buffer) {
    if (!buffer || buffer.byteLength < 8) return null;
    var view = new DataView(buffer);
    return { learned: view.getFloat32(0, true) >= 0.5, levelDb: view.getFloat32(4, true) };
  }

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY, FORMAT: FORMAT,
    readNoise: readNoise
  });
  root.NuvelOphranMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
