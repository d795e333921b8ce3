/* The KETHRA page: KETHRA and EDGE over the glass (the vocal as it comes in and as it goes out between the
 * ceiling's dashed lines), Advanced with the clipper's real parameters. Talks to the plug-in only through
 * NuvelRack: gestures out; values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelKethraMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kDrive: 0, kCeiling: 1, kSoft: 2, kMix: 3, kDelta: 4, kLimit: 5, kClipIn: 6, kTrack: 7, kKethra: 8, kEdge: 9,
    kCeilingLift: 10, kSampleClip: 11, kAutoLevel: 12
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;

  var params = [
    { name: 'Drive', min: 0, max: 24, default: 0 },
    { name: 'Ceiling', min: -12, max: 0, default: -0.3 },
    { name: 'Soft', min: 0, max: 100, default: 30 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Delta', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Limit', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Clip In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Kethra', min: 0, max: 100, default: 25 },
    { name: 'Edge', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Ceiling Lift', min: 0, max: 12, default: 0 },
    { name: 'Sample Clip', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  function pct(v) {
    return Math.round(v) + ' %';
  }
  var blend = C.formats.blend;
  var onOff = C.formats.onOff;

  var ADVANCED = [
    { id: 'clip-drive', idx: P.kDrive, name: 'Drive', format: db,
      info: 'How hard the vocal is pushed into the ceiling. Towards 0: it barely touches it. Towards 100: pushed ' +
        'hard, louder and more shaved. Kethra sets it for you; touch it to fine-tune how loud it gets.' },
    { id: 'clip-ceiling', idx: P.kCeiling, name: 'Ceiling', format: db,
      info: 'The highest level anything may reach (the dashed lines). Towards 0: a low ceiling (\u221212 dB), more ' +
        'room left. Towards 100: up to full scale. Set it once for what comes after; leave it otherwise.' },
    { id: 'clip-soft', idx: P.kSoft, name: 'Soft', format: pct,
      info: 'How rounded the shaving is. Towards 0: hard, flat tops, crisp and loud. Towards 100: soft, rounded ' +
        'tops, gentler and warmer. Edge sets it for you; touch it to fine-tune the character.' },
    { id: 'clip-mix', idx: P.kMix, name: 'Blend', format: blend,
      info: 'How much of the shaved vocal you hear against the untouched one. Towards 0: only the untouched ' +
        'vocal. Towards 100: only the shaved one (normal). Pull it back to keep some of the original punch; the ' +
        'MIX in the top bar is the same control.' },
    { 'switch': true, id: 'clip-delta', idx: P.kDelta, name: 'Delta', format: onOff,
      text: 'Hear only what is shaved off',
      info: 'Hear only what is being shaved off. On: just the removed part. Off: the vocal as normal. Use it to ' +
        'check that only the tops go, then turn it off.' },
    { 'switch': true, id: 'clip-limit', idx: P.kLimit, name: 'Limit', format: onOff,
      text: 'Nothing passes the ceiling',
      info: 'A safety limiter after the clipper, so nothing ever passes the ceiling. On: nothing goes over, even ' +
        'between samples. Off: the clipper alone, a touch more open. Leave it on when this is the last plugin ' +
        'before the export.' },
    { id: 'clip-lift', idx: P.kCeilingLift, name: 'Ceiling lift', format: db,
      info: 'Lets the ceiling go above full scale, for KETHRA as a saturation step early in the chain (a ' +
        'floating-point session keeps what is above 0 dB). Towards 0: the ceiling is where Ceiling puts it. ' +
        'Towards 100: up to 12 dB higher. Leave it at 0 when KETHRA is the last plugin before the export.' },
    { 'switch': true, id: 'clip-sample', idx: P.kSampleClip, name: 'Sample clip', format: onOff,
      text: 'Cut every sample at the ceiling',
      info: 'Cuts every single sample at the ceiling, like a plain digital clip. On: the peaks sit exactly on the ' +
        'ceiling and nothing goes over, with a touch more grit. Off: the smooth clipper (normal), whose peaks can ' +
        'land a little over the ceiling. Use it to copy a hard 0 dB clip, or when the peaks must sit exactly on ' +
        'the ceiling.' },
    C.autoLevelItem('clip-autolevel', P.kAutoLevel)
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Kethra, {
      ceiling: function () { return R.valueReal(P.kCeiling) + R.valueReal(P.kCeilingLift); }
    }),
    mix: P.kMix,
    power: P.kClipIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 56,
      items: [
        { type: 'big', id: 'kethra-kethra', macro: 'kKethra', linkBit: 0, name: 'KETHRA' },
        { type: 'choice', id: 'kethra-edge', idx: P.kEdge, name: 'EDGE', options: ['Soft', 'Firm', 'Hard'],
          label: 'Edge' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's meter frames ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });

  root.KETHRA = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
