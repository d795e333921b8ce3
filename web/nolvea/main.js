/* The NOLVEA page: MID NOLVEA and HIGH NOLVEA over the glass (the vocal's spectrum as a grey mountain with what the
 * plug-in adds in orange on top), Advanced with the other nine controls. Talks to the plug-in only through
 * NuvelRack: gestures out; values, the meter frames and the two spectra in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelNolveaMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kMidNolvea: 0, kHighNolvea: 1, kMidFrom: 2, kHighFrom: 3, kDrive: 4, kMix: 5, kOutputDb: 6, kIn: 7, kTrack: 8,
    kTransients: 9, kTop: 10, kSnap: 11, kAutoLevel: 12
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_SPECTRUM = 3;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_SPECTRUM = 4;
  var FORMAT = M.FORMAT;

  var params = [
    { name: 'Mid Nolvea', min: 0, max: 100, default: 25 },
    { name: 'High Nolvea', min: 0, max: 100, default: 25 },
    { name: 'Mid From', min: 1500, max: 5000, default: 3130, display: 1 },
    { name: 'High From', min: 5000, max: 12000, default: 8840, display: 1 },
    { name: 'Drive', min: 0, max: 100, default: 50 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Transients', min: 0, max: 100, default: 0 },
    { name: 'Top', min: -12, max: 12, default: 0 },
    { name: 'Snap', min: 0, max: 100, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  var ADVANCED = [
    { id: 'nolvea-midfrom', param: 'kMidFrom', name: 'Mid from', unit: 'hz',
      info: 'Where Mid nolvea starts (1.5 \u2026 5 kHz); nothing is added under it. Towards 0: lower, the shimmer ' +
        'reaches into the voice\'s body. Towards 100: higher, only the upper presence. Around 3 kHz for most ' +
        'vocals; raise it if Mid nolvea sounds nasal.' },
    { id: 'nolvea-highfrom', param: 'kHighFrom', name: 'High from', unit: 'hz',
      info: 'Where High nolvea starts (5 \u2026 12 kHz). Towards 0: lower, the sparkle includes the S\'s. Towards ' +
        '100: higher, only the very top air. Around 9 kHz for most vocals; raise it when High nolvea makes the ' +
        'S\'s sharp.' },
    { id: 'nolvea-drive', param: 'kDrive', name: 'Drive', unit: 'pct',
      info: 'How hard the shimmer is pushed (0 \u2026 100 %): how soon it comes in and how much bite it has. ' +
        'Towards 0: gentle, it shows only on the loud words. Towards 100: hot, even quiet words get it, with more ' +
        'edge. Around the middle; lower it if the air sounds gritty.' },
    { id: 'nolvea-mix', param: 'kMix', name: 'Mix', unit: 'pct',
      info: 'How much of the added air you hear (0 \u2026 100 %). Towards 0: none, the vocal as recorded. Towards ' +
        '100: all of it. Leave it at 100 and use the two dials; lower it to fine-tune a whole preset at once.' },
    { id: 'nolvea-output', param: 'kOutputDb', name: 'Output', unit: 'db',
      info: 'The level after Nolvea (\u221212 \u2026 +12 dB). Towards 0: quieter. Towards 100: louder. Nolvea adds ' +
        'little level; change it only to match the rest of your chain.' }
  ];
  var ADVANCED_MORE = [
    { id: 'nolvea-transients', param: 'kTransients', name: 'Transients', unit: 'pct',
      info: 'How much of a short, sharp moment - the click of a T or a K, a snap - gets the full shimmer before ' +
        'Nolvea holds it down. Towards 0: held down at once, smooth. Towards 100: the short moments get all of ' +
        'it, crisper and snappier (and a little more air overall). Raise it for bite on consonants; lower it if ' +
        'clicks get spiky.' },
    { id: 'nolvea-top', param: 'kTop', name: 'Top', unit: 'db',
      info: 'The very top of High nolvea, the last octave. Towards 0: less of it, softer. Towards 100: more of it, ' +
        'more open; quiet parts get the most. The middle leaves it as it is; raise it when the top still sounds ' +
        'closed.' },
    { id: 'nolvea-snap', param: 'kSnap', name: 'Snap', unit: 'pct',
      info: 'Extra shimmer on short, sharp moments - a click, a T, a snap get more air than a held note. Towards ' +
        '0: none, every moment the same. Towards 100: the sharp moments sparkle and jump out. Use it with ' +
        'Transients for a crisp, snappy top; lower it if consonants get spiky.' }
  ];

  // An Advanced entry as the kit takes it: its index and its formatter. Auto Level is the kit's own switch, with
  // the text every page with Auto Level shows.
  function advancedItem(e) {
    return { id: e.id, idx: P[e.param], name: e.name, info: e.info, format: FORMAT[e.unit] };
  }

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Nolvea),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    trackInfo: M.COPY.track,
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'nolvea-mid', idx: P.kMidNolvea, name: 'MID NOLVEA', scale: M.COPY.MID.scale,
          info: M.COPY.MID.info },
        { type: 'big', id: 'nolvea-high', idx: P.kHighNolvea, name: 'HIGH NOLVEA', scale: M.COPY.HIGH.scale,
          info: M.COPY.HIGH.info }
      ]
    },
    advanced: ADVANCED.concat(ADVANCED_MORE).map(advancedItem)
      .concat([C.autoLevelItem('nolvea-autolevel', P.kAutoLevel)])
  });
  var picture = win.picture;

  // The two amounts are the page's one place where the info popover may speak in units.
  ['nolvea-mid', 'nolvea-high'].forEach(function (id) {
    var dial = win.series && win.series.dials[id];
    var name = dial && dial.el && dial.el.querySelector ? dial.el.querySelector('.fc-dial-name') : null;
    if (name) name.setAttribute('data-info-units', '1');
  });

  // ---- The plug-in's messages ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });
  // [512, 10, 30000, 512 dB values of the dry signal, 512 of the added signal].
  R.onControlMessage(CTRL_TAG_SPECTRUM, function (msgTag, buffer) {
    if (msgTag !== MSG_TAG_SPECTRUM || !picture) return;
    var count = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    if (count < 3) return;
    var f = new Float32Array(buffer, 0, count);
    var k = Math.trunc(f[0]);
    if (!(k > 0) || 3 + 2 * k > count) return;
    picture.setSpectrum(f[1], f[2], f.subarray(3, 3 + k), f.subarray(3 + k, 3 + 2 * k));
  });

  root.NOLVEA = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
