/* The PARVEL page: SPEED, PARVEL and BLEND over the glass (the vocal in grey, the gain reduction hanging from the
 * top in orange), Advanced with the compressor's real parameters. Talks to the plug-in only through NuvelRack:
 * gestures out; values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelParvelMacros;
  var F = C.formats;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kThreshold: 0, kRatio: 1, kKnee: 2, kAttack: 3, kRelease: 4, kAutoRelease: 5, kMakeup: 6, kAutoMakeup: 7,
    kDetector: 8, kRmsWindow: 9, kScHpf: 10, kMix: 11, kLookahead: 12, kIn: 13, kTrack: 14, kParvel: 15, kSpeed: 16,
    kAdaptiveMakeup: 17, kRmsExtra: 18, kKneeExtra: 19, kLimiter: 20, kCeiling: 21, kLimiterRelease: 22,
    kAutoLevel: 23
  };
  var RATIO_INF = 100;
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_METER_FRAMES = 0;

  var params = [
    { name: 'Threshold', min: -60, max: 0, default: -20 },
    { name: 'Ratio', min: 1, max: RATIO_INF, default: 4, display: 1 },
    { name: 'Knee', min: 0, max: 24, default: 6 },
    { name: 'Attack', min: 0.1, max: 300, default: 10, display: 1 },
    { name: 'Release', min: 10, max: 3000, default: 200, display: 1 },
    { name: 'Auto Release', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Makeup', min: -12, max: 24, default: 0 },
    { name: 'Auto Makeup', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Detector', type: 'enum', min: 0, max: 1, default: 1 },
    { name: 'RMS Window', min: 1, max: 50, default: 10, display: 1 },
    { name: 'SC HPF', type: 'enum', min: 0, max: 3, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Lookahead', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Parvel', min: 0, max: 100, default: 35 },
    { name: 'Speed', min: 0, max: 100, default: 50 },
    { name: 'Adaptive Makeup', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Longer RMS', min: 0, max: 450, default: 0 },
    { name: 'Wider Knee', min: 0, max: 48, default: 0 },
    { name: 'Limiter', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Ceiling', min: -30, max: 0, default: -0.5 },
    { name: 'Limiter Release', min: 1, max: 1000, default: 50, display: 1 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  // ---- Texts ----
  function ratio(v) {
    return v >= 99.99 ? '\u221e : 1' : (Math.round(v * 10) / 10).toFixed(1) + ' : 1';
  }
  function longer(v) {
    return v < 0.05 ? 'off' : '+' + F.ms(v);
  }
  function wider(v) {
    return v < 0.05 ? 'off' : '+' + F.db(v).replace(/^[+\u2212]/, '');
  }
  function lookahead(v) {
    return v >= 0.5 ? '2 ms' : 'off';
  }


  var ADVANCED = [
    { id: 'comp-threshold', idx: P.kThreshold, name: 'Threshold', format: F.db,
      info: 'The level where holding starts. Towards 0: low, it holds almost everything. Towards 100: high, only ' +
        'the loudest words. Parvel sets it for you.' },
    { id: 'comp-ratio', idx: P.kRatio, name: 'Ratio', format: ratio,
      info: 'How firmly loud words are held back above the threshold. Towards 0: gently (1 : 1 does nothing). ' +
        'Towards 100: a wall (\u221e : 1). Parvel sets it for you.' },
    { id: 'comp-knee', idx: P.kKnee, name: 'Knee', format: F.db,
      info: 'How gently the hold comes in around the threshold. Towards 0: hard, it starts at once. Towards 100: ' +
        'wide and soft. Widen it for a smoother, more natural hold.' },
    { id: 'comp-attack', idx: P.kAttack, name: 'Attack', format: F.ms,
      info: 'How fast it grabs a word. Towards 0: at once. Towards 100: slowly, the start gets through. Speed sets ' +
        'it for you.' },
    { id: 'comp-release', idx: P.kRelease, name: 'Release', format: F.ms,
      info: 'How fast it lets go after a word. Towards 0: quickly, lively. Towards 100: slowly, calm. Speed sets it ' +
        'for you.' },
    { id: 'comp-makeup', idx: P.kMakeup, name: 'Makeup', format: F.db,
      info: 'Extra level after the hold (added to the automatic make-up when that is on). Towards 0: quieter. ' +
        'Towards 100: louder. Use it to match the level with the plugin on and off.' },
    { 'switch': true, id: 'comp-automakeup', idx: P.kAutoMakeup, name: 'Auto makeup', format: F.onOff,
      text: 'Level back up by what it holds',
      info: 'Brings the level back up by what the hold takes away. On: on and off sound about equally loud. Off: ' +
        'more hold is also quieter. Leave it on while you set Parvel.' },
    { 'switch': true, id: 'comp-autorelease', idx: P.kAutoRelease, name: 'Auto release', format: F.onOff,
      text: 'Faster after peaks, slower after phrases',
      info: 'Adapts how fast it lets go. On: faster after short peaks, slower after long phrases. Off: Release ' +
        'alone decides. Turn it on when one release time doesn\'t fit the whole take.' },
    { choice: ['Peak', 'RMS'], id: 'comp-detector', idx: P.kDetector, name: 'Detector',
      info: 'What it listens to. Peak: every spike, tight and fast. RMS: the loudness, smoother on vocals. Use ' +
        'Peak to catch sharp words, RMS for an even ride.' },
    { id: 'comp-rms', idx: P.kRmsWindow, name: 'RMS window', format: F.ms,
      info: 'How long the RMS detector listens. Towards 0: short, it follows each syllable. Towards 100: long, ' +
        'smoother. It only matters with Detector on RMS.' },
    { choice: ['Off', '60 Hz', '120 Hz', '250 Hz'], id: 'comp-schpf', idx: P.kScHpf, name: 'Ignore bass',
      info: 'Stops deep notes and breath pops from triggering the hold (sidechain filter). Off: everything ' +
        'triggers it. 60 Hz: the deepest rumble is ignored. 120 Hz: deep voices and bassy beats are ignored. 250 ' +
        'Hz: only the upper voice triggers it. Raise it when low sounds make the vocal duck.' },
    { 'switch': true, id: 'comp-lookahead', idx: P.kLookahead, name: 'Lookahead', format: lookahead,
      text: 'Sees each word 2 ms early',
      info: 'Sees each word 2 ms early. On: even the fastest start is held (adds 2 ms of delay). Off: no delay, ' +
        'the very start may slip through. Turn it on when sharp words still spike.' },
    C.autoLevelItem('comp-autolevel', P.kAutoLevel),
    { 'switch': true, id: 'comp-adaptive', idx: P.kAdaptiveMakeup, name: 'Adaptive makeup', format: F.onOff,
      text: 'Output as loud as the input',
      info: 'Measures how loud the vocal comes in and brings the output back to that level over about a third of ' +
        'a second, the way a channel strip\'s automatic make-up does. On: the level follows the take - the first ' +
        'word untouched, words after a pause a little louder. Off: Makeup and Auto makeup set a fixed level. Turn ' +
        'it on for a strip-style ride that sounds as loud on as off.' },
    { id: 'comp-longer', idx: P.kRmsExtra, name: 'Longer RMS', format: longer,
      info: 'Makes the RMS detector listen longer than the RMS window alone allows. Towards 0: nothing added, the ' +
        'RMS window as set. Towards 100: up to 450 ms more - a slow, smooth ride like a channel strip\'s RMS ' +
        'compressor. It only matters with Detector on RMS.' },
    { id: 'comp-wider', idx: P.kKneeExtra, name: 'Wider knee', format: wider,
      info: 'Makes the knee wider than Knee alone allows. Towards 0: nothing added, the knee as set. Towards 100: ' +
        'up to 48 dB more - the hold creeps in over a very wide range, barely noticed, like a gentle bus ' +
        'compressor. Use it when even the widest knee comes in too suddenly.' },
    { 'switch': true, id: 'comp-limiter', idx: P.kLimiter, name: 'Limiter', format: F.onOff,
      text: 'No peak above the ceiling',
      info: 'A peak limiter after everything else, like the one built into a one-knob vocal compressor. On: no ' +
        'sample goes above Ceiling (with Lookahead on it starts 2 ms early and sounds cleaner). Off: no limiting. ' +
        'Turn it on when the held vocal still has peaks that poke out.' },
    { id: 'comp-ceiling', idx: P.kCeiling, name: 'Ceiling', format: F.db,
      info: 'The highest level the limiter lets through. Towards 0: low (\u221230 dB), the peaks held far down. ' +
        'Towards 100: 0 dB, only the overs are caught. It only matters with Limiter on.' },
    { id: 'comp-limrelease', idx: P.kLimiterRelease, name: 'Limiter release', format: F.ms,
      info: 'How fast the limiter lets go after a peak. Towards 0: quickly, louder but rougher. Towards 100: ' +
        'slowly, smooth but the vocal dips after each peak. It only matters with Limiter on.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Parvel),
    mix: P.kMix,
    power: P.kIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 40,
      items: [
        { type: 'small', id: 'parvel-speed', macro: 'kSpeed', linkBit: 1, name: 'SPEED' },
        { type: 'big', id: 'parvel-parvel', macro: 'kParvel', linkBit: 0, name: 'PARVEL' },
        { type: 'small', id: 'parvel-blend', idx: P.kMix, name: 'BLEND', format: F.blend }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's meter frames ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });

  root.PARVEL = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
