/* The URVANE page: SPEED and URVANE over the glass (the phrase loudness as sung and after the ride around the
 * dashed target line), Advanced with the rider's real parameters. Talks to the plug-in only through NuvelRack:
 * gestures out; values, the macro links and the rider's frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelUrvaneMacros;
  var F = C.formats;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kTarget: 0, kRangeUp: 1, kRangeDown: 2, kSpeed: 3, kFloor: 4, kScHpf: 5, kOutputTrim: 6, kLookahead: 7,
    kRiderIn: 8, kTrack: 9, kUrvane: 10, kMix: 11, kAutoLevel: 12
  };
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;

  var params = [
    { name: 'Target', min: -30, max: -6, default: -18 },
    { name: 'Range Up', min: 0, max: 12, default: 6 },
    { name: 'Range Down', min: 0, max: 12, default: 6 },
    { name: 'Speed', min: 3, max: 60, default: Math.sqrt(180), display: 1 },
    { name: 'Floor', min: -60, max: -30, default: -45 },
    { name: 'SC HPF', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'Lookahead', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Rider In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Urvane', min: 0, max: 100, default: 40 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  function speed(v) {
    return (Math.round(v * 10) / 10).toFixed(1) + ' dB/s';
  }

  var ADVANCED = [
    { id: 'ride-target', idx: P.kTarget, name: 'Target', format: F.db,
      info: 'The loudness it rides the vocal toward (the dashed line in the window). Towards 0: quieter. Towards ' +
        '100: louder. Set it near the vocal\'s average level.' },
    { id: 'ride-up', idx: P.kRangeUp, name: 'Range up', format: F.db,
      info: 'How far it may turn a quiet phrase up. Towards 0: never up. Towards 100: up as far as it goes. Urvane ' +
        'sets it for you; lower it if breaths come up.' },
    { id: 'ride-down', idx: P.kRangeDown, name: 'Range down', format: F.db,
      info: 'How far it may turn a loud phrase down. Towards 0: never down. Towards 100: down as far as it goes. ' +
        'Urvane sets it for you.' },
    { id: 'ride-speed', idx: P.kSpeed, name: 'Speed', format: speed,
      info: 'How fast the fader moves (dB per second). Towards 0: slow and smooth. Towards 100: fast, word by ' +
        'word. Speed on the main screen sets it; touch it for an exact value.' },
    { id: 'ride-floor', idx: P.kFloor, name: 'Floor', format: F.db,
      info: 'Below this level it leaves the vocal alone, so breaths and room noise are not turned up. Towards 0: ' +
        'even quiet parts are ridden. Towards 100: only louder parts are ridden. Raise it if breaths or noise ' +
        'come up.' },
    { choice: ['Off', '80 Hz', '160 Hz'], id: 'ride-schpf', idx: P.kScHpf, name: 'Ignore bass',
      info: 'Stops deep notes and rumble from steering the fader (sidechain filter). Off: everything steers it. ' +
        '80 Hz: rumble is ignored. 160 Hz: deep voices and bass are ignored too. Raise it when low sounds push ' +
        'the fader around.' },
    { id: 'ride-output', idx: P.kOutputTrim, name: 'Output', format: F.db,
      info: 'The level after the ride. Towards 0: quieter. Towards 100: louder. Use it to match the level with the ' +
        'plugin on and off.' },
    { 'switch': true, id: 'ride-lookahead', idx: P.kLookahead, name: 'Lookahead', format: F.onOff,
      text: 'Moves just before each phrase',
      info: 'Moves the fader just before a phrase arrives instead of just after. On: it catches the start of each ' +
        'phrase (adds a short delay). Off: no delay, the fader reacts. Leave it on when you mix, off while you ' +
        'record.' },
    { id: 'ride-mix', idx: P.kMix, name: 'Mix', format: F.blend,
      info: 'How much of the ridden sound you hear against the original. Towards 0: only the original. Towards ' +
        '100: only the ridden one. Turn it down for a gentler ride; the MIX in the top bar is the same control.' },
    C.autoLevelItem('ride-autolevel', P.kAutoLevel)
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Urvane, { target: function () { return R.valueReal(P.kTarget); } }),
    mix: P.kMix,
    power: P.kRiderIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 64,
      items: [
        { type: 'small', id: 'urvane-speed', idx: P.kSpeed, name: 'SPEED', format: speed },
        { type: 'big', id: 'urvane-urvane', macro: 'kUrvane', linkBit: 0, name: 'URVANE' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // The dashed line follows the target, with or without frames coming.
  R.onParam(P.kTarget, function () { picture.kick(); });

  // ---- The rider's frames: fader, input RMS, output RMS, phrase level, above-floor ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) {
    win.feed(C.parseMeter(buffer), {
      statusOf: function (f) { return f.outPeak >= 0.5 ? Math.abs(f.gr) : 0; },
      clipOf: function (f) { return f.outRms > 0; }
    });
  });

  root.URVANE = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
