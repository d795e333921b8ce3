/* The LORMEN page: LORMEN and COLOR over the glass (the vocal as it comes in and, smoother, as it goes out),
 * Advanced with the leveller's real parameters. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelLormenMacros;
  var F = M.FORMAT;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kPeakReduction: 0, kGain: 1, kMode: 2, kEmphasis: 3, kScHpf: 4, kMeterMode: 5, kMix: 6, kTrack: 7, kLormen: 8,
    kLormenColor: 9, kPower: 10, kVoicing: 11, kCatch: 12, kAutoLevel: 13
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 1;
  var MSG_TAG_METER_FRAMES = 0;

  var params = [
    { name: 'Peak Reduction', min: 0, max: 100, default: 40 },
    { name: 'Gain', min: -20, max: 30, default: 0 },
    { name: 'Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Emphasis', min: -6, max: 6, default: -3 },
    { name: 'SC HPF', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Meter', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Lormen', min: 0, max: 100, default: 35 },
    { name: 'Color', min: 0, max: 100, default: 25 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Voicing', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Fast Catch', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  var ADVANCED = [
    { id: 'lormen-peak', idx: P.kPeakReduction, name: 'Peak reduction', format: F.whole,
      info: 'How hard the optical cell is driven (peak reduction). Towards 0: hardly any holding. Towards 100: the ' +
        'loud parts held much further down. Lormen sets it for you; touch it to fine-tune.' },
    { id: 'lormen-gain', idx: P.kGain, name: 'Output', format: F.db,
      info: 'The level after the hold (make-up gain). Towards 0: quieter. Towards 100: louder. Lormen sets it for ' +
        'you, so on and off sound alike.' },
    { choice: ['Compress', 'Limit'], id: 'lormen-mode', idx: P.kMode, name: 'Mode',
      info: 'How firmly it holds. Compress: gently, the classic levelling. Limit: the loudest parts held firmly (a ' +
        'higher ratio). Use Limit for a vocal with big jumps in level.' },
    { id: 'lormen-emphasis', idx: P.kEmphasis, name: 'Emphasis', format: F.db,
      info: 'How much the top end pushes the hold (detector HF emphasis). Towards 0: the whole voice pushes it ' +
        'alike. Towards 100: bright parts push it most \u2014 warmer and softer on top. Color sets it for you.' },
    { choice: ['Off', '60 Hz', '120 Hz'], aria: ['off', '60 Hz', '120 Hz'], id: 'lormen-schpf', idx: P.kScHpf,
      name: 'Ignore bass',
      info: 'Stops deep notes and breath pops from triggering the hold (sidechain filter). Off: everything ' +
        'triggers it. 60 Hz: the deepest rumble is ignored. 120 Hz: deep voices and bassy beats are ignored too. ' +
        'Raise it when low notes make the vocal duck.' },
    { id: 'lormen-mix', idx: P.kMix, name: 'Blend', format: F.blend,
      info: 'How much of the held vocal you hear against your untouched one. Towards 0: only the untouched vocal. ' +
        'Towards 100: full effect (normal). Pull it back to keep the vocal\'s natural life; the MIX in the top bar ' +
        'is the same control.' },
    C.autoLevelItem('lormen-autolevel', P.kAutoLevel),
    { choice: ['Warm', 'Open'], id: 'lormen-voicing', idx: P.kVoicing, name: 'Voicing',
      info: 'The colour the leveller adds. Warm: a fuller low end that blooms when you drive it (the classic ' +
        'LORMEN). Open: leaner lows and a little more air on top, the way a studio optical leveller sounds - it ' +
        'also lets the deepest rumble fade out slowly in the pauses. Use Open when LORMEN makes the vocal muddy ' +
        'or dull.' },
    { 'switch': true, id: 'lormen-catch', idx: P.kCatch, name: 'Fast catch', text: 'Grabs sudden peaks faster',
      info: 'How quickly a sudden loud word is caught. On: a word that jumps out of a quiet moment is held at once ' +
        'and let go quickly - fewer peaks poke out. Off: the gentle, slower classic grab. Turn it on when the ' +
        'first syllable after a pause still jumps out.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Lormen),
    mix: P.kMix,
    power: P.kPower,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 64,
      items: [
        { type: 'big', id: 'lormen-lormen', macro: 'kLormen', linkBit: 0, name: 'LORMEN' },
        { type: 'small', id: 'lormen-color', macro: 'kLormenColor', linkBit: 1, name: 'COLOR' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's meter frames: status sentence and picture ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });

  root.LORMEN = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
