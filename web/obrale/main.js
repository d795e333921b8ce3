/* The OBRALE page: STYLE over OBRALE and BITE, the glass with the transfer picture (one wave before and after the
 * pedal), Advanced with the pedal's eleven settings. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the transfer curve and the meter records in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelObraleMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kGain: 0, kMode: 1, kFocus: 2, kTone: 3, kSag: 4, kSpeaker: 5, kMix: 6, kOutputTrim: 7, kAutoGain: 8,
    kPedalIn: 9, kTrack: 10, kObrale: 11, kBite: 12, kStyle: 13, kHeavy: 14, kAutoLevel: 15
  };

  var CTRL_TAG_METER = 0;
  var CTRL_TAG_CURVE = 3;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_CURVE = 3;

  var params = [
    { name: 'Gain', min: 0, max: 60, default: 30 },
    { name: 'Mode', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Focus', min: 20, max: 500, default: 80, display: 1 },
    { name: 'Tone', min: 1000, max: 12000, default: 6000, display: 1 },
    { name: 'Sag', min: 0, max: 100, default: 0 },
    { name: 'Speaker', min: 0, max: 100, default: 35 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'Auto Gain', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Pedal In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Obrale', min: 0, max: 100, default: 50 },
    { name: 'Bite', min: 0, max: 100, default: 50 },
    { name: 'Style', type: 'enum', min: 0, max: 3, default: 1 },
    { name: 'Heavy', min: 0, max: 100, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  function hz(v) {
    if (v >= 1000) return (v / 1000).toFixed(1) + ' kHz';
    return Math.round(v) + ' Hz';
  }
  function percent(v) {
    return Math.round(v) + ' %';
  }
  // Values arrive normalised: one set at a threshold comes back a rounding error off it, still on its side.
  var EDGE_HZ = 1e-6;
  function toneText(v) {
    return v >= 11999 - EDGE_HZ ? 'open' : hz(v);
  }
  function focusText(v) {
    return v <= 20.5 + EDGE_HZ ? 'off' : hz(v);
  }

  var ADVANCED = [
    { id: 'drive-gain', idx: P.kGain, name: 'Gain', format: db,
      info: 'How hard the vocal hits the pedal. Towards 0: barely dirty. Towards 100: fully driven. Obrale sets it ' +
        'for you; touch it to fine-tune the amount.' },
    { choice: ['Drive', 'Distortion', 'Fuzz'], id: 'drive-mode', idx: P.kMode, name: 'Mode',
      info: 'The clipper. Drive: soft and mid-forward. Distortion: hard and aggressive. Fuzz: thick and woolly. ' +
        'Style sets it for you; change it to build your own sound.' },
    { id: 'drive-tone', idx: P.kTone, name: 'Tone', format: toneText,
      info: 'The low-pass after the dirt. Towards 0: dark and muffled. Towards 100: bright and open. Bite sets it ' +
        'for you; lower it if the dirt fizzes.' },
    { id: 'drive-focus', idx: P.kFocus, name: 'Focus', format: focusText,
      info: 'Keeps the low end out of the dirt (a high-pass before it). Towards 0: the whole voice is driven, thick ' +
        'and muddy. Towards 100: only the upper voice, thin and cutting. Raise it when the dirt gets muddy.' },
    { id: 'drive-sag', idx: P.kSag, name: 'Sag', format: percent,
      info: 'Starves the Fuzz: it sputters and gates on decaying notes. Towards 0: a steady fuzz. Towards 100: a ' +
        'dying, sputtering fuzz. Use it in Fuzz for a broken, vintage feel.' },
    { id: 'drive-speaker', idx: P.kSpeaker, name: 'Speaker', format: percent,
      info: 'A small speaker cabinet after the pedal. Towards 0: no cabinet, full range. Towards 100: boxy, like a ' +
        'small amp. Raise it for a telephone or amp-mic sound.' },
    { id: 'drive-mix', idx: P.kMix, name: 'Mix', format: percent,
      info: 'Mixes the dirty vocal with the original. Towards 0: only the original. Towards 100: only the dirty ' +
        'one. Turn it down to keep the words clear under heavy dirt; the MIX in the top bar is the same control.' },
    { id: 'drive-output', idx: P.kOutputTrim, name: 'Output', format: db,
      info: 'The level after the pedal. Towards 0: quieter. Towards 100: louder. Use it to match the level with ' +
        'the plugin on and off.' },
    { id: 'drive-heavy', idx: P.kHeavy, name: 'Heavy', format: percent,
      info: 'Pushes the vocal off-centre before the pedal: a thicker, rougher upper-mid colour and a heavier ' +
        'edge, there even with Obrale at 0. Towards 0: off, the pedal as before. Towards 100: a heavy, uneven ' +
        'colour. Use a little (20 - 50) for colour you feel more than hear.' },
    { 'switch': true, id: 'drive-autolevel', idx: P.kAutoLevel, name: 'Auto level',
      text: 'Adapts to the recording level',
      info: 'Listens to how loud the vocal comes in and moves this plugin\'s thresholds and drive to where the ' +
        'preset was made, so a quiet or a hot recording gets the same treatment. On: the preset works the same at ' +
        'any recording level. Off: the settings act on the level as it arrives - the way to go when you set the ' +
        'plugin by hand for this vocal. It never turns the vocal up or down.' },
    { 'switch': true, id: 'drive-autogain', idx: P.kAutoGain, name: 'Auto gain',
      text: 'Same loudness as Obrale goes up',
      info: 'Keeps the loudness about the same as Obrale goes up. On: you hear the dirt, not just louder. Off: ' +
        'more Obrale is also louder. Leave it on while you choose the amount.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Transfer, { obrale: true, outPeakPx: 44 }),
    mix: P.kMix,
    power: P.kPedalIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    topRow: {
      name: 'STYLE',
      info: M.COPY.STYLE.info,
      tracks: [{ id: 'obrale-style', idx: P.kStyle, macro: 'kStyle', linkBit: 2,
        options: ['Fuzz', 'Crunch', 'Fold', 'Crush'], label: 'Style' }]
    },
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'obrale-obrale', macro: 'kObrale', linkBit: 0, name: 'OBRALE' },
        { type: 'big', id: 'obrale-bite', macro: 'kBite', linkBit: 1, name: 'BITE' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The status sentence names the current Style ----
  R.onParam(P.kStyle, function () {
    M.STATUS.style = Math.round(R.valueReal(P.kStyle));
    win.statusLine.flush();
  });

  // ---- The plug-in's display messages ----
  var floatsOf = C.floatsOf;
  C.onMessage(CTRL_TAG_CURVE, MSG_TAG_CURVE, function (buffer) {
    var f = floatsOf(buffer);
    if (f.count < 2) return;
    var n = Math.min(Math.max(0, Math.trunc(f.at(0)) || 0), f.count - 2);
    var out = [];
    for (var i = 0; i < n; i++) out.push(f.at(2 + i));
    picture.setLinear(f.at(1), out);
  });
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) {
    var f = floatsOf(buffer);
    if (f.count < 2) return;
    var ms = f.at(0);
    var n = Math.min(Math.max(0, Math.trunc(f.at(1)) || 0), Math.floor((f.count - 2) / 4));
    var status = win.statusLine;
    for (var i = 0; i < n; i++) status.push(100 * R.value(P.kObrale), ms, f.at(2 + 4 * i) > -60, false);
    status.flush();
  });

  root.OBRALE = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
