/* The SELDRO page: SELDRO, FADE and LISTEN over the glass (the vocal's level against the dashed quiet line, the
 * gaps the gate closes shaded), Advanced with the gate's real parameters. Talks to the plug-in only through
 * NuvelRack: gestures out; values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelSeldroMacros;
  var F = C.formats;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kThreshold: 0, kRange: 1, kAttack: 2, kHold: 3, kRelease: 4, kHysteresis: 5, kMode: 6, kFocusLow: 7,
    kFocusHigh: 8, kListen: 9, kTrack: 10, kSeldro: 11, kFade: 12, kSeldroListen: 13, kPower: 14, kMix: 15,
    kLongRelease: 16, kAutoLevel: 17
  };
  var RANGE_MUTE = -81;
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;

  var params = [
    { name: 'Threshold', min: -80, max: 0, default: -45 },
    { name: 'Range', min: RANGE_MUTE, max: 0, default: -40 },
    { name: 'Attack', min: 0.1, max: 50, default: 1, display: 1 },
    { name: 'Hold', min: 0, max: 500, default: 50 },
    { name: 'Release', min: 5, max: 2000, default: 150, display: 1 },
    { name: 'Hysteresis', min: 0, max: 12, default: 4 },
    { name: 'Mode', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Focus Low', min: 20, max: 20000, default: 80, display: 1 },
    { name: 'Focus High', min: 20, max: 20000, default: 16000, display: 1 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Seldro', min: 0, max: 100, default: 40 },
    { name: 'Fade', min: 0, max: 100, default: 50 },
    { name: 'Listen', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Long Release', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  function range(v) {
    return v <= -80.5 ? 'silent' : F.db(v);
  }

  var ADVANCED = [
    { id: 'gate-threshold', idx: P.kThreshold, name: 'Threshold', format: F.db,
      info: 'Below this level it counts as noise and goes quiet (the dashed line). Towards 0: only the very ' +
        'quietest parts. Towards 100: louder parts too. Seldro sets it for you; touch it to move the line exactly.' },
    { id: 'gate-range', idx: P.kRange, name: 'Range', format: range,
      info: 'How far the quiet parts are turned down. Towards 0: all the way, fully silent. Towards 100: only a ' +
        'little quieter. Lower it for rap and clean edits; keep some level for natural singing.' },
    { id: 'gate-attack', idx: P.kAttack, name: 'Attack', format: F.ms,
      info: 'How fast it opens when a word starts. Towards 0: at once, crisp starts. Towards 100: slowly, soft ' +
        'starts. Keep it fast unless the opening clicks.' },
    { id: 'gate-hold', idx: P.kHold, name: 'Hold', format: F.ms,
      info: 'How long it stays open after a word before fading. Towards 0: it closes at once. Towards 100: it ' +
        'waits, keeping word endings. Fade sets it for you; raise it if word endings get cut.' },
    { id: 'gate-release', idx: P.kRelease, name: 'Release', format: F.ms,
      info: 'How long the fade into silence takes. Towards 0: a quick cut. Towards 100: a long, gentle fade. Fade ' +
        'sets it for you; lengthen it if the silence sounds abrupt.' },
    { 'switch': true, id: 'gate-long', idx: P.kLongRelease, name: 'Long release', format: F.onOff,
      text: 'Fade out over seconds',
      info: 'Makes every fade into silence five times longer, up to 10 seconds. On: the quiet parts sink away ' +
        'slowly, like a channel-strip gate set to a long release - room and breath fade instead of stopping. Off: ' +
        'the Release as set, up to 2 seconds. Use it on slow, airy takes where even the longest Release cuts off ' +
        'too soon.' },
    { id: 'gate-hyst', idx: P.kHysteresis, name: 'Hysteresis', format: F.db,
      info: 'How far below the threshold it waits before closing, so it doesn\'t flutter. Towards 0: it closes ' +
        'right at the line. Towards 100: it waits well below it. Seldro sets it for you; raise it if the gate ' +
        'chatters on held notes.' },
    { choice: ['Soft', 'Firm', 'Hard'], values: [1, 2, 0], aria: ['Exp 1:2', 'Exp 1:4', 'Gate'], id: 'gate-mode',
      idx: P.kMode, name: 'Mode',
      info: 'How the quiet parts are treated. Soft: turned down gently (an expander, 1:2). Firm: turned down more ' +
        'firmly (1:4). Hard: silenced (a gate). Use Soft or Firm when Hard sounds choppy.' },
    { id: 'gate-low', idx: P.kFocusLow, name: 'Focus low', format: F.hz,
      info: 'Ignores rumble below this in what opens the gate (sidechain filter). Towards 0: everything opens it. ' +
        'Towards 100: only the upper voice opens it. Raise it when traffic, wind or a bass opens the gate.' },
    { id: 'gate-high', idx: P.kFocusHigh, name: 'Focus high', format: F.hz,
      info: 'Ignores hiss above this in what opens the gate (sidechain filter). Towards 0: only the lower voice ' +
        'opens it. Towards 100: everything opens it. Lower it when hiss or cymbals open the gate.' },
    { 'switch': true, id: 'gate-listen', idx: P.kListen, name: 'Listen trigger', format: F.onOff,
      text: 'Hear what opens the gate',
      info: 'Hear what the gate listens to (the focused sidechain). On: the sound Focus low and Focus high leave. ' +
        'Off: the vocal as normal. Use it while you set Focus, then turn it off.' },
    C.autoLevelItem('gate-autolevel', P.kAutoLevel),
    { id: 'gate-mix', idx: P.kMix, name: 'Mix', format: F.blend,
      info: 'How much of the gated sound you hear against the original. Towards 0: only the original. Towards ' +
        '100: only the gated one. Turn it down to let some room sound back in; the MIX in the top bar is the same ' +
        'control.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Seldro, { threshold: function () { return R.valueReal(P.kThreshold); } }),
    mix: P.kMix,
    power: P.kPower,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 48,
      items: [
        { type: 'big', id: 'seldro-seldro', macro: 'kSeldro', linkBit: 0, name: 'SELDRO' },
        { type: 'small', id: 'seldro-fade', macro: 'kFade', linkBit: 1, name: 'FADE' },
        { type: 'switch', id: 'seldro-listen', idx: P.kSeldroListen, name: 'LISTEN',
          label: 'Hear only what\'s being removed' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // The quiet line follows the threshold, with or without frames coming.
  R.onParam(P.kThreshold, function () { picture.kick(); });

  // ---- The plug-in's meter frames: the status by how much of the last second the gate was closed ----
  var HELD = 250;   // one second of 4 ms frames
  var held = [];
  var closed = 0;
  function closedShare(f) {
    var shut = f.gr > 6 ? 1 : 0;
    held.push(shut);
    closed += shut;
    if (held.length > HELD) closed -= held.shift();
    return 100 * closed / held.length;
  }
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) {
    win.feed(C.parseMeter(buffer), { signalDb: -70, statusOf: closedShare, clipOf: function () { return false; } });
  });

  root.SELDRO = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
