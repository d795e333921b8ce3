/* The LUVIAN page: LUVIAN and ROUND over the glass (a test wave drawn through the plug-in's transfer curve),
 * Advanced with the tape's real parameters. Talks to the plug-in only through NuvelRack: gestures out; values,
 * the macro links, the curve and the meter records in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelLuvianMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kDrive: 0, kRound: 1, kTone: 2, kBump: 3, kSpeed: 4, kMix: 5, kOutputTrim: 6, kAutoGain: 7, kLuvianIn: 8,
    kTrack: 9, kLuvian: 10, kRoundness: 11, kAutoLevel: 12
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_CURVE = 1;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_CURVE = 2;

  var params = [
    { name: 'Drive', min: 0, max: 24, default: 9 },
    { name: 'Round', min: 0, max: 100, default: 25 },
    { name: 'Tone', min: -6, max: 6, default: 0 },
    { name: 'Bump', min: 0, max: 6, default: 2 },
    { name: 'Speed', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'Auto Gain', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Luvian In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Luvian', min: 0, max: 100, default: 30 },
    { name: 'Roundness', min: 0, max: 100, default: 50 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  function pct(v) {
    return Math.round(v) + ' %';
  }

  var ADVANCED = [
    { id: 'tape-drive', idx: P.kDrive, name: 'Drive', format: db,
      info: 'How hard the vocal hits the tape. Towards 0: barely touched. Towards 100: hard into the tape, thick. ' +
        'Luvian sets it for you.' },
    { id: 'tape-round', idx: P.kRound, name: 'Round', format: pct,
      info: 'The curve\'s shape. Towards 0: soft, gradual rounding. Towards 100: hard, sudden rounding. Round sets ' +
        'it for you.' },
    { id: 'tape-tone', idx: P.kTone, name: 'Tone', format: db,
      info: 'Tilts the sound darker or brighter around 1 kHz. Towards 0: darker. Towards 100: brighter. Round sets ' +
        'it for you.' },
    { id: 'tape-bump', idx: P.kBump, name: 'Bump', format: db,
      info: 'The tape\'s low-end bump. Towards 0: no bump. Towards 100: a big, warm low end. Raise it on a thin ' +
        'vocal; lower it on a boomy one.' },
    { choice: ['Slow', 'Medium', 'Fast'], aria: ['7.5 ips', '15 ips', '30 ips'], id: 'tape-speed', idx: P.kSpeed,
      name: 'Speed',
      info: 'The tape speed. Slow: 7.5 ips, darker with more bump. Medium: 15 ips, the classic. Fast: 30 ips, ' +
        'brighter and cleaner. Medium suits most vocals.' },
    { id: 'tape-mix', idx: P.kMix, name: 'Mix', format: pct,
      info: 'Mixes the taped vocal with the original. Towards 0: only the original. Towards 100: only the taped ' +
        'one. Turn it down to keep the clarity under heavy tape; the MIX in the top bar is the same control.' },
    { id: 'tape-output', idx: P.kOutputTrim, name: 'Output', format: db,
      info: 'The level after the tape. Towards 0: quieter. Towards 100: louder. Use it to match the level with ' +
        'the plugin on and off.' },
    { 'switch': true, id: 'tape-autolevel', idx: P.kAutoLevel, name: 'Auto level',
      text: 'Adapts to the recording level',
      info: 'Listens to how loud the vocal comes in and moves this plugin\'s thresholds and drive to where the ' +
        'preset was made, so a quiet or a hot recording gets the same treatment. On: the preset works the same ' +
        'at any recording level. Off: the settings act on the level as it arrives - the way to go when you set ' +
        'the plugin by hand for this vocal. It never turns the vocal up or down.' },
    { 'switch': true, id: 'tape-autogain', idx: P.kAutoGain, name: 'Auto gain',
      text: 'Same loudness as Luvian goes up',
      info: 'Keeps the loudness about the same as Luvian goes up. On: you hear the colour, not just louder. Off: ' +
        'more Luvian is also louder. Leave it on while you choose the amount.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Transfer),
    mix: P.kMix,
    power: P.kLuvianIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'luvian-luvian', macro: 'kLuvian', linkBit: 0, name: 'LUVIAN' },
        { type: 'big', id: 'luvian-round', macro: 'kRoundness', linkBit: 1, name: 'ROUND' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's display messages ----
  // [256, low dB, high dB, 256 output levels in dB].
  C.onFeedBlock(CTRL_TAG_CURVE, MSG_TAG_CURVE, function (block) {
    picture.setCurve(block.lo, block.hi, block.values);
  });
  // [frame ms, n, then n records of input RMS dB, output RMS dB, input peak, clip dB]: the status line follows the
  // LUVIAN dial while audio comes in.
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) {
    var floats = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    if (floats < 2) return;
    var dv = new DataView(buffer);
    var ms = dv.getFloat32(0, true);
    var n = Math.min(Math.max(0, Math.trunc(dv.getFloat32(4, true)) || 0), Math.floor((floats - 2) / 4));
    var status = win.statusLine;
    for (var i = 0; i < n; i++) status.push(100 * R.value(P.kLuvian), ms, dv.getFloat32(4 * (2 + 4 * i), true) > -60, false);
    status.flush();
  });

  root.LUVIAN = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
