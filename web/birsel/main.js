/* The BIRSEL page: LISTEN, BIRSEL and SHARPNESS under the glass (the vocal's spectrum with the spots being tamed),
 * Advanced with the suppressor's real parameters. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the macro links and the picture frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelBirselMacros;
  var F = M.format;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kDepth: 0, kSharpness: 1, kSelectivity: 2, kSpeed: 3, kFocusLow: 4, kFocusHigh: 5, kDelta: 6, kMix: 7,
    kQuality: 8, kStereoMode: 9, kResIn: 10, kTrack: 11, kPersistence: 12, kMode: 13, kBirsel: 14, kOutputDb: 15,
    kThreshold: 16, kPress: 17, kPressMode: 18, kSeparateTimes: 19, kAttack: 20, kRelease: 21,
    kNode1Freq: 22, kNode1Sens: 23, kNode1Q: 24, kNode2Freq: 25, kNode2Sens: 26, kNode2Q: 27,
    kNode3Freq: 28, kNode3Sens: 29, kNode3Q: 30, kNode4Freq: 31, kNode4Sens: 32, kNode4Q: 33,
    kLowEdge: 34, kLowEdgeSlope: 35, kHighEdge: 36, kHighEdgeSlope: 37, kAutoLevel: 38
  };
  var CTRL_TAG_DISPLAY = 1;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_DISPLAY = 2;

  var NODE_FREQS = [1000, 2500, 5000, 10000];
  var params = [
    { name: 'Depth', min: 0, max: 24, default: 6 },
    { name: 'Sharpness', min: 0, max: 100, default: 60 },
    { name: 'Selectivity', min: 0, max: 20, default: 7 },
    { name: 'Speed', min: 0, max: 100, default: 50 },
    { name: 'Focus Low', min: 100, max: 5000, default: 1000, display: 1 },
    { name: 'Focus High', min: 1000, max: 20000, default: 10000, display: 1 },
    { name: 'Delta', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Quality', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Stereo Mode', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Res In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Persistence', min: 0, max: 100, default: 50 },
    { name: 'Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Birsel', min: 0, max: 100, default: 50 },
    { name: 'Output', min: -12, max: 12, default: 0 },
    { name: 'Threshold', min: -80, max: 0, default: -80 },
    { name: 'Press', min: 0, max: 12, default: 0 },
    { name: 'Press Mode', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Separate Times', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Attack', min: 0.5, max: 100, default: 4.47, display: 1 },
    { name: 'Release', min: 10, max: 3000, default: 224, display: 1 }
  ];
  NODE_FREQS.forEach(function (freq, n) {
    params.push({ name: 'Node ' + (n + 1) + ' Freq', min: 20, max: 20000, default: freq, display: 1 });
    params.push({ name: 'Node ' + (n + 1) + ' Sens', min: -24, max: 24, default: 0 });
    params.push({ name: 'Node ' + (n + 1) + ' Q', min: 0.3, max: 6, default: 1, display: 1 });
  });
  params.push(
    { name: 'Low Edge', min: 20, max: 20000, default: 200, display: 1 },
    { name: 'Low Edge Slope', type: 'enum', min: 0, max: 3, default: 0 },
    { name: 'High Edge', min: 20, max: 20000, default: 16000, display: 1 },
    { name: 'High Edge Slope', type: 'enum', min: 0, max: 3, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  );

  var SLOPES = ['Off', 'Gentle', 'Medium', 'Steep'];
  var ADVANCED = [
    { id: 'res-depth', idx: P.kDepth, name: 'Depth', format: F.db,
      info: 'The most any spot is turned down. Towards 0: barely at all. Towards 100: up to 24 dB. Birsel sets it ' +
        'for you.' },
    { id: 'res-selectivity', idx: P.kSelectivity, name: 'Selectivity', format: F.db,
      info: 'How far a spot must stick out before it is tamed. Towards 0: even small bumps. Towards 100: only ' +
        'spots that stick out a lot. Birsel sets it for you.' },
    { id: 'res-speed', idx: P.kSpeed, name: 'Speed', format: F.pct,
      info: 'How fast the cuts come and go. Towards 0: slow and smooth. Towards 100: quick, following every ' +
        'syllable. Faster for short, spiky harshness; slower for a steady ring.' },
    { id: 'res-persistence', idx: P.kPersistence, name: 'Persistence', format: F.pct,
      info: 'How long a spot must keep ringing in the same place before it is tamed. Towards 0: briefly. Towards ' +
        '100: only spots that stay put. Raise it to leave the voice\'s own moving colour alone.' },
    { id: 'res-focus-low', idx: P.kFocusLow, name: 'Focus low', format: F.hz,
      info: 'The lowest frequency Birsel works on. Below it nothing is tamed. Raise it to keep the body of the ' +
        'voice untouched.' },
    { id: 'res-focus-high', idx: P.kFocusHigh, name: 'Focus high', format: F.hz,
      info: 'The highest frequency Birsel works on. Above it nothing is tamed. Lower it to leave the air alone.' },
    { choice: ['Resonance', 'Smooth'], id: 'res-mode', idx: P.kMode, name: 'Mode',
      info: 'How Birsel finds what to tame. Resonance: narrow spots that ring out of the voice. Smooth: any region ' +
        'louder than the voice around it, for a broader evening out.' },
    { id: 'res-mix', idx: P.kMix, name: 'Mix', format: F.pct,
      info: 'Mixes the tamed vocal with the original. Towards 0: only the original. Towards 100: only the tamed ' +
        'one. The MIX in the top bar is the same control.' },
    { choice: ['Low', 'Medium', 'High'], id: 'res-quality', idx: P.kQuality, name: 'Quality',
      info: 'How finely Birsel looks at the vocal. Low: quicker, less delay, coarser. High: the finest detail, ' +
        'more delay. Medium suits most vocals.' },
    { choice: ['Stereo', 'Left / right', 'Mid / side'], id: 'res-stereo', idx: P.kStereoMode, name: 'Stereo mode',
      info: 'How two channels are treated. Stereo: both together, the image kept. Left / right: each side on its ' +
        'own. Mid / side: the centre and the sides on their own.' },
    { id: 'res-output', idx: P.kOutputDb, name: 'Output', format: F.db,
      info: 'The level after Birsel. Towards 0: quieter. Towards 100: louder. Use it to match the level with the ' +
        'plugin on and off.' },
    { id: 'res-threshold', idx: P.kThreshold, name: 'Threshold', format: F.threshold,
      info: 'Tames only when the vocal is loud. Off: at every level. Higher: only the loud parts are tamed.' },
    { id: 'res-press', idx: P.kPress, name: 'Press', format: F.db,
      info: 'Extra taming on the loud parts above the threshold. Towards 0: none. Towards 100: up to 12 dB more. ' +
        'Works only with a threshold set.' },
    { choice: ['Soft', 'Hard'], id: 'res-press-mode', idx: P.kPressMode, name: 'Press mode',
      info: 'Where the press works. Soft: only on spots that stick out. Hard: on every loud spot.' },
    { 'switch': true, id: 'res-separate', idx: P.kSeparateTimes, name: 'Separate times',
      text: 'Attack and release on their own',
      info: 'Sets how fast the cuts come and go by hand. On: Attack and Release below. Off: Speed sets both.' },
    { id: 'res-attack', idx: P.kAttack, name: 'Attack', format: F.ms,
      info: 'How fast a cut comes in, with Separate times on. Towards 0: at once. Towards 100: slowly.' },
    { id: 'res-release', idx: P.kRelease, name: 'Release', format: F.ms,
      info: 'How fast a cut lets go, with Separate times on. Towards 0: at once. Towards 100: slowly.' }
  ];
  [P.kNode1Freq, P.kNode2Freq, P.kNode3Freq, P.kNode4Freq].forEach(function (idx, i) {
    var n = i + 1;
    ADVANCED.push(
      { id: 'res-spot' + n + '-freq', idx: idx, name: 'Spot ' + n + ' at', format: F.hz,
        info: 'Where spot ' + n + ' sits: a frequency where Birsel works harder or softer.' },
      { id: 'res-spot' + n + '-sens', idx: idx + 1, name: 'Spot ' + n + ' sensitivity', format: F.db,
        info: 'How much harder Birsel works around spot ' + n + '. Below 0: gentler there. Above 0: stronger.' },
      { id: 'res-spot' + n + '-width', idx: idx + 2, name: 'Spot ' + n + ' width', format: F.width,
        info: 'How narrow spot ' + n + ' is. Towards 0: wide. Towards 100: narrow.' });
  });
  ADVANCED.push(
    { id: 'res-low-edge', idx: P.kLowEdge, name: 'Low edge', format: F.hz,
      info: 'Birsel eases off below this frequency, as steeply as the slope says.' },
    { choice: SLOPES, id: 'res-low-slope', idx: P.kLowEdgeSlope, name: 'Low edge slope',
      info: 'How steeply Birsel eases off below the low edge. Off: not at all. Steep: quickly.' },
    { id: 'res-high-edge', idx: P.kHighEdge, name: 'High edge', format: F.hz,
      info: 'Birsel eases off above this frequency, as steeply as the slope says.' },
    { choice: SLOPES, id: 'res-high-slope', idx: P.kHighEdgeSlope, name: 'High edge slope',
      info: 'How steeply Birsel eases off above the high edge. Off: not at all. Steep: quickly.' },
    { 'switch': true, id: 'res-autolevel', idx: P.kAutoLevel, name: 'Auto level',
      text: 'Adapts to the recording level',
      info: 'Listens to how loud the vocal comes in and moves Birsel\'s threshold to where the preset was made, ' +
        'so a quiet or a hot recording gets the same treatment. It never turns the vocal up or down.' });

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Birsel),
    mix: P.kMix,
    power: P.kResIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 64,
      items: [
        { type: 'switch', id: 'birsel-listen', idx: P.kDelta, name: 'LISTEN' },
        { type: 'big', id: 'birsel-birsel', macro: 'kBirsel', linkBit: 0, name: 'BIRSEL' },
        { type: 'small', id: 'birsel-sharpness', idx: P.kSharpness, name: 'SHARPNESS', format: F.pct }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  // ---- The plug-in's picture frames ----
  // [256, 20, 20000, 256 input dB, 256 reduction dB]: the picture draws them, the status line follows the deepest
  // reduction while the vocal comes in.
  C.onMessage(CTRL_TAG_DISPLAY, MSG_TAG_DISPLAY, function (buffer) {
    var count = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    var frame = M.readDisplay(new Float32Array(buffer, 0, count));
    if (!frame) return;
    picture.push(frame.lo, frame.hi, frame.input, frame.reduction);
    win.statusLine.pushFrame(frame.largest, frame.hasInput);
  });

  root.BIRSEL = { app: win, P: P, picture: picture, status: win.statusLine };
})(window);
