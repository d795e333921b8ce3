/* WENDAL's page module: the shapes and steepness lists, width and Q, the band table, the 20 factory presets with
 * their hints (the same numbers as the plug-in's own preset table), the regions that name a band by where it works,
 * the readings, the status sentence and the page's texts. No macros. Page global NuvelWendalMacros; a module
 * outside the browser. */
(function (root) {
  'use strict';

  var SHAPES = ['Bell', 'Low cut', 'High cut', 'Low shelf', 'High shelf', 'Notch'];
  var BELL = 0;
  var LOW_CUT = 1;
  var HIGH_CUT = 2;
  var LOW_SHELF = 3;
  var HIGH_SHELF = 4;
  var NOTCH = 5;
  var STEEP = ['6 dB/oct', '12 dB/oct', '24 dB/oct', '48 dB/oct'];
  var SHAPE_LINES = [
    'a bump you can raise or lower',
    'everything below it goes',
    'everything above it goes',
    'everything below it up or down together',
    'everything above it up or down together',
    'a very narrow cut for one ringing spot'
  ];

  function isCut(shape) {
    return shape === LOW_CUT || shape === HIGH_CUT;
  }
  function hasAmount(shape) {
    return !isCut(shape) && shape !== NOTCH;
  }
  function qOfWidth(oct) {
    return 1 / (2 * Math.sinh(Math.LN2 / 2 * oct));
  }
  function widthOfQ(q) {
    return (2 / Math.LN2) * Math.asinh(1 / (2 * q));
  }

  // [on, shape, Hz, octaves, steepness] of a fresh instance's bands.
  var DEFAULTS = [
    [1, LOW_CUT, 90, 1.9, 2],
    [1, BELL, 250, 1.27, 2],
    [0, BELL, 1200, 2.18, 2],
    [1, BELL, 3200, 1.53, 2],
    [1, HIGH_SHELF, 10000, 1.9, 2]
  ];

  // The page keys of band b's fields (0-based b).
  function bandKey(b, field) {
    return 'kB' + (b + 1) + field;
  }
  var STEEP_OF = { 6: 0, 12: 1, 24: 2, 48: 3 };

  // A fresh instance, Output, EQ In and Mix, then the named bands: {n: [on, shape, Hz, dB, oct, dB/oct]} or
  // {n: 'off'} (fresh settings, switched off).
  function preset(output, bands) {
    var params = { kOutputGain: output, kEqIn: 1, kMix: 100 };
    DEFAULTS.forEach(function (d, b) {
      var v = [d[0], d[1], d[2], 0, d[3], d[4]];
      var own = bands && bands[b + 1];
      if (own === 'off') v[0] = 0;
      else if (own) v = [own[0], own[1], own[2], own[3], own[4], STEEP_OF[own[5]]];
      params[bandKey(b, 'On')] = v[0];
      params[bandKey(b, 'Shape')] = v[1];
      params[bandKey(b, 'Freq')] = v[2];
      params[bandKey(b, 'Gain')] = v[3];
      params[bandKey(b, 'Width')] = v[4];
      params[bandKey(b, 'Steep')] = v[5];
    });
    return { macros: {}, params: params };
  }

  var PRESETS = {
    'Default': preset(0),
    'Male Starting Point': preset(-0.26, { 2: [1, BELL, 250, -2, 1.27, 24], 4: [1, BELL, 3000, 2, 1.53, 24],
      5: [1, HIGH_SHELF, 10000, 2.5, 1.9, 24] }),
    'Female Starting Point': preset(0.37, { 1: [1, LOW_CUT, 120, 0, 1.9, 12], 2: [1, BELL, 350, -1.5, 1.27, 24],
      4: [1, BELL, 5000, -1, 1.5, 24], 5: [1, HIGH_SHELF, 12000, 3, 1.9, 24] }),
    'Low Cut 80': preset(0, { 1: [1, LOW_CUT, 80, 0, 1.9, 24] }),
    'Low Cut 100': preset(0, { 1: [1, LOW_CUT, 100, 0, 1.9, 24] }),
    'Low Cut 120': preset(0, { 1: [1, LOW_CUT, 120, 0, 1.9, 12] }),
    'Mud Scoop 300': preset(0.45, { 1: 'off', 2: [1, BELL, 300, -4.5, 1, 24] }),
    'Box Cut 500': preset(1.25, { 1: 'off', 2: [1, BELL, 500, -4.5, 1, 24] }),
    'Nasal Notch 1k': preset(0.83, { 1: 'off', 3: [1, NOTCH, 1000, 0, 0.3, 24] }),
    'Harsh Dip 3k': preset(0.34, { 1: 'off', 4: [1, BELL, 3000, -3, 1, 24] }),
    'Presence Bell 4k': preset(-0.4, { 1: 'off', 4: [1, BELL, 4000, 3, 1.5, 24] }),
    'Air Shelf 10k': preset(0, { 1: 'off', 5: [1, HIGH_SHELF, 10000, 4, 1.9, 24] }),
    'Low And Air': preset(0, { 2: [1, LOW_SHELF, 150, 3, 1.9, 24], 5: [1, HIGH_SHELF, 10000, 3.5, 1.9, 24] }),
    'De-mud Plus Air': preset(0.41, { 2: [1, BELL, 300, -3, 1.27, 24], 5: [1, HIGH_SHELF, 10000, 3.5, 1.9, 24] }),
    'Mid Forward': preset(-1.74, { 1: 'off', 3: [1, BELL, 1500, 3, 1.5, 24] }),
    'Chest Add 150': preset(-0.17, { 1: 'off', 2: [1, BELL, 150, 3.5, 1.5, 24] }),
    'Backing Vocal Carve': preset(0.47, { 1: [1, LOW_CUT, 180, 0, 1.9, 12], 4: [1, BELL, 3000, -3, 1.3, 24],
      5: [1, HIGH_SHELF, 10000, 1.5, 1.9, 24] }),
    'Thin Ad-lib': preset(0.44, { 1: [1, LOW_CUT, 200, 0, 1.9, 12], 2: [1, BELL, 500, -1.5, 1.27, 24],
      4: [1, BELL, 3500, 1, 1.5, 24] }),
    'Telephone Band': preset(0.18, { 1: [1, LOW_CUT, 300, 0, 1.9, 24], 5: [1, HIGH_CUT, 3000, 0, 1.9, 24] }),
    'Lo-fi Top Cut': preset(0.06, { 1: 'off', 5: [1, HIGH_CUT, 4000, 0, 1.9, 24] })
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Flat, rumble under 90 Hz cut \u00b7 shape it yourself' },
    { name: 'Male Starting Point', hint: 'Less 250 Hz, more 3 kHz and air \u00b7 lower voices' },
    { name: 'Female Starting Point', hint: 'Cut under 120 Hz, softer 5 kHz, air \u00b7 higher voices' },
    { name: 'Low Cut 80', hint: 'Cuts everything under 80 Hz \u00b7 deep voices, most vocals' },
    { name: 'Low Cut 100', hint: 'Cuts everything under 100 Hz \u00b7 the usual vocal clean-up' },
    { name: 'Low Cut 120', hint: 'Cuts everything under 120 Hz \u00b7 higher voices, busy mixes' },
    { name: 'Mud Scoop 300', hint: '-4.5 dB around 300 Hz \u00b7 muddy, boomy vocals' },
    { name: 'Box Cut 500', hint: '-4.5 dB around 500 Hz \u00b7 boxy, small-room sound' },
    { name: 'Nasal Notch 1k', hint: 'A narrow cut at 1 kHz \u00b7 a nasal ring or honk' },
    { name: 'Harsh Dip 3k', hint: '-3 dB around 3 kHz \u00b7 sharp, tiring vocals' },
    { name: 'Presence Bell 4k', hint: '+3 dB around 4 kHz \u00b7 bring the voice forward' },
    { name: 'Air Shelf 10k', hint: '+4 dB from 10 kHz up \u00b7 more air and sparkle' },
    { name: 'Low And Air', hint: 'More weight under 150 Hz, air on top \u00b7 a fuller polish' },
    { name: 'De-mud Plus Air', hint: 'Less 300 Hz, air from 10 kHz \u00b7 a quick clean polish' },
    { name: 'Mid Forward', hint: '+3 dB around 1.5 kHz \u00b7 cut through a dense mix' },
    { name: 'Chest Add 150', hint: '+3.5 dB around 150 Hz \u00b7 more chest on thin voices' },
    { name: 'Backing Vocal Carve', hint: 'Cut under 180 Hz, dip at 3 kHz \u00b7 backings behind a lead' },
    { name: 'Thin Ad-lib', hint: 'Cut under 200 Hz, a little bite \u00b7 small, thin ad-libs' },
    { name: 'Telephone Band', hint: 'Only 300 Hz to 3 kHz, like a phone \u00b7 an effect part' },
    { name: 'Lo-fi Top Cut', hint: 'Everything above 4 kHz cut \u00b7 a dark, lo-fi effect' }
  ];

  // [from Hz, name, what a lift does, what a cut does]; the last row starting at or below a frequency names it.
  var REGIONS = [
    [0, 'Rumble', 'more boom', 'cleaner, less rumble'],
    [80, 'Weight', 'heavier, more chest', 'lighter, less boom'],
    [160, 'Body', 'fuller, warmer', 'thinner, cleaner'],
    [320, 'Mud', 'thicker, boxier', 'cleaner, less boxy'],
    [700, 'Nasal', 'more forward, a little honky', 'smoother, less honky'],
    [1800, 'Presence', 'brighter, more upfront', 'smoother, further back'],
    [5000, 'Edge', 'sharper, more bite', 'softer, less harsh'],
    [9000, 'Air', 'brighter, more air', 'darker, softer']
  ];
  function regionOf(hz) {
    var found = REGIONS[0];
    REGIONS.forEach(function (r) { if (r[0] <= hz) found = r; });
    return { name: found[1], lifted: found[2], cut: found[3] };
  }

  function hzText(v) {
    if (v < 999.5) return Math.round(v) + ' Hz';
    return String(Math.round(v / 100) / 10) + ' kHz';
  }
  function dbText(v) {
    var sign = v > 0.05 ? '+' : v < -0.05 ? '\u2212' : '';
    return sign + Math.abs(v).toFixed(1) + ' dB';
  }

  // A band {n, on, shape, hz, db} changes the sound when it is on and cuts, notches or moves by 0.05 dB or more.
  function changes(b) {
    return !!b.on && (isCut(b.shape) || b.shape === NOTCH || Math.abs(b.db) >= 0.05);
  }
  function bandSentence(b) {
    var head = 'Band ' + b.n + ' \u00b7 ';
    if (!b.on) return head + 'off \u2014 double-click its circle to use it';
    var r = regionOf(b.hz);
    if (b.shape === LOW_CUT) return head + r.name + ' cut away \u2014 ' + (b.hz < 160 ? 'cleaner, less rumble' : 'thinner, lighter');
    if (b.shape === HIGH_CUT) return head + r.name + ' cut away \u2014 darker, softer';
    if (b.shape === NOTCH) return head + r.name + ' notched \u2014 one ringing spot taken out';
    if (Math.abs(b.db) < 0.05) return head + r.name + ' untouched \u2014 drag its circle up or down';
    return head + r.name + ' ' + (b.db > 0 ? 'lifted \u2014 ' + r.lifted : 'cut \u2014 ' + r.cut);
  }
  // The sentence for the bands [{n, on, shape, hz, db}] with band `chosen` (0-based) chosen.
  function statusText(bands, chosen) {
    var active = bands.filter(changes);
    if (!active.length) return 'Flat \u2014 nothing changed';
    var c = bands[chosen];
    if (c && c.on && !changes(c) && active.every(function (b) { return isCut(b.shape); })) {
      if (active.length === 1) return bandSentence(active[0]);
      var low = active.some(function (b) { return b.shape === LOW_CUT; });
      var high = active.some(function (b) { return b.shape === HIGH_CUT; });
      if (low && high) return 'Low and high ends cut away \u2014 the middle untouched';
      if (low) return 'Low end cut away \u2014 cleaner, less rumble';
      return 'High end cut away \u2014 darker, softer';
    }
    return bandSentence(c);
  }

  var COPY = {
    name: 'WENDAL',
    about: 'Wendal \u2014 the quick EQ. Drag the numbered circles on the line to shape the sound: up is more, down is ' +
      'less, left and right move where. Double-click a circle to switch that band off. Five bands are enough for ' +
      'any vocal.',
    legend: ['Vocal', 'Your shape'],
    window: 'The grey mountain is your vocal, low on the left, high on the right. The orange line is your shape; the ' +
      'circles are the five bands. Drag a circle: up is more, down is less, sideways moves it. The wheel on a ' +
      'circle makes it wider or narrower.',
    BAND: 'The five bands. Click a number to choose it; the chosen one is lit on the line too. Towards the left: ' +
      'lower, the body of the voice. Towards the right: higher, the air. Double-click a band to switch it off when ' +
      'you don\'t need it.',
    LISTEN: 'Hear only what the chosen band touches. On: just that part of the voice. Off: the vocal as normal. Use ' +
      'it to find a ringing spot, then turn it off.',
    SHAPE: 'What the chosen band does. Bell: a bump you raise or lower. Low cut: everything below it goes. High cut: ' +
      'everything above it goes. Low shelf: everything below it up or down together. High shelf: everything above ' +
      'it up or down together. Notch: a very narrow cut for one ringing spot. Bell for most things; the cuts to ' +
      'clean the ends.',
    FREQ: 'Where the band works. Towards 0: low, the body of the voice. Towards 100: high, the air. Sweep it with ' +
      'some boost to find the spot, then set the amount.',
    AMOUNT: 'How much the band raises or cuts. Towards 0: a deep cut, less of that spot. Towards 100: a big boost, ' +
      'more of it; the middle leaves it alone. Small cuts usually sound more natural than big boosts.',
    AMOUNT_CUT: 'How steep the cut is. 6 dB/oct: soft. 24: firm. 48: a wall. Steep on a vocal; soft when it sounds ' +
      'abrupt.',
    WIDTH: 'How wide the band is. Towards 0: narrow, only the exact spot. Towards 100: wide, more of the voice ' +
      'around it. Narrow for a ring, wide for a change of tone.',
    resting: 'Flat \u2014 nothing changed'
  };

  var m = root.NuvelCleanMacros.page({
    PRESETS: PRESETS, SHAPES: SHAPES, BELL: BELL, LOW_CUT: LOW_CUT, HIGH_CUT: HIGH_CUT, LOW_SHELF: LOW_SHELF,
    HIGH_SHELF: HIGH_SHELF, NOTCH: NOTCH, STEEP: STEEP, SHAPE_LINES: SHAPE_LINES, isCut: isCut, hasAmount: hasAmount,
    qOfWidth: qOfWidth, widthOfQ: widthOfQ, DEFAULTS: DEFAULTS, PRESET_LIST: PRESET_LIST, REGIONS: REGIONS,
    regionOf: regionOf, hzText: hzText, dbText: dbText, statusText: statusText, COPY: COPY
  });
  root.NuvelWendalMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
