/* MORRET's macro module: MORRET, HUMAN and the Tuning dial, the 13 factory presets as macro positions and
 * parameters (the same numbers as the plug-in's own preset table), the preset line with its hints, the status
 * sentences, the page's texts, and the pure rules of the page: note spelling, the scale's lines, the offer of the
 * key YORVEL found and the tuning texts. Page global NuvelMorretMacros; a module outside the browser. */
(function (root) {
  'use strict';

  var TUNING_LO = 415.3;
  var TUNING_HI = 466.2;

  var MACROS = [
    { key: 'kMorret', drives: [{ param: 'kSpeed', points: [[0, 11], [0.7, 3], [1, 0]] }] },
    { key: 'kHuman', drives: [
      { param: 'kHumanize', points: [[0, 0], [0.5, 11], [1, 60]] },
      { param: 'kNatVib', points: [[0, -12], [0.5, 0], [1, 0]] }
    ] },
    { key: 'kTuning', range: [TUNING_LO, TUNING_HI], drives: [{ param: 'kRefPitch', points: [[0, TUNING_LO], [1, TUNING_HI]] }] }
  ];

  // MORRET and HUMAN in %, Input Type (0 low, 1 normal, 2 high) and Quality (0 Fast, 1 Studio); Key, Scale and
  // Tuning are left as they are.
  function preset(morret, human, inputType, quality) {
    return {
      macros: { kMorret: morret / 100, kHuman: human / 100 },
      params: { kInputType: inputType, kQuality: quality, kFormant: 0, kMix: 100, kMorretIn: 1, kCleanNotes: 1,
        kCleanBreaks: 1 }
    };
  }

  var PRESETS = {
    'Default': preset(10, 50, 1, 0),
    'Natural Touch': preset(0, 80, 1, 0),
    'Gentle Ballad': preset(5, 70, 1, 1),
    'Keep The Vibrato': preset(40, 50, 1, 1),
    'Melodic Glide': preset(25, 65, 1, 0),
    'Pop Polish': preset(50, 50, 1, 1),
    'Modern Rap': preset(80, 50, 1, 0),
    'Fast Rap Tight': preset(90, 50, 1, 0),
    'Tight Harmony Stack': preset(85, 50, 1, 1),
    'Hard Morret': preset(100, 50, 1, 0),
    'Low Voice': preset(30, 50, 0, 0),
    'High Voice': preset(30, 50, 2, 0),
    'Robot': preset(100, 0, 1, 0)
  };

  var PRESET_LIST = [
    { name: 'Default', hint: 'Light, natural pull onto the notes \u00b7 start here' },
    { name: 'Natural Touch', hint: 'The lightest pull, slides kept \u00b7 a singer nearly in tune' },
    { name: 'Gentle Ballad', hint: 'Soft, careful tuning, vibrato kept \u00b7 slow songs' },
    { name: 'Keep The Vibrato', hint: 'Firm on the notes, vibrato as sung \u00b7 long, wavy notes' },
    { name: 'Melodic Glide', hint: 'Tunes the notes, leaves the slides \u00b7 melodic lines' },
    { name: 'Pop Polish', hint: 'Clean, polished pitch \u00b7 modern pop vocals' },
    { name: 'Modern Rap', hint: 'Tight, crisp pitch \u00b7 melodic rap' },
    { name: 'Fast Rap Tight', hint: 'Snaps quick notes into place \u00b7 fast rap flows' },
    { name: 'Tight Harmony Stack', hint: 'Every note dead on \u00b7 harmonies that must line up' },
    { name: 'Hard Morret', hint: 'Snaps straight to the note \u00b7 the hard rap-vocal effect' },
    { name: 'Low Voice', hint: 'Listens for a deep voice \u00b7 low male vocals' },
    { name: 'High Voice', hint: 'Listens for a high voice \u00b7 high or female vocals' },
    { name: 'Robot', hint: 'Snaps to the note, dead steady \u00b7 the robot voice effect' }
  ];

  // ---- Notes, scales and spelling ----
  var SHARPS = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  var FLATS = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'];
  // By Scale value: 1 Major, 2 Minor, 3 Harmonic Minor, 4 Pentatonic Major, 5 Pentatonic Minor.
  var INTERVALS = { 1: [0, 2, 4, 5, 7, 9, 11], 2: [0, 2, 3, 5, 7, 8, 10], 3: [0, 2, 3, 5, 7, 8, 11],
    4: [0, 2, 4, 7, 9], 5: [0, 3, 5, 7, 10] };
  var SCALE_NAMES = ['', 'major', 'minor', 'harmonic minor', 'major pentatonic', 'minor pentatonic', 'custom scale'];
  var FLAT_MAJOR_ROOTS = [1, 3, 5, 8, 10];
  var FLAT_MINOR_ROOTS = [0, 2, 3, 5, 7, 10];

  function pitchClass(n) {
    return ((Math.round(n) % 12) + 12) % 12;
  }
  // Flats for the flat keys: Db Eb F Ab Bb major (and major pentatonic), C D Eb F G Bb minor (any minor).
  function usesFlats(key, scale) {
    var k = pitchClass(key);
    if (scale === 1 || scale === 4) return FLAT_MAJOR_ROOTS.indexOf(k) >= 0;
    if (scale === 2 || scale === 3 || scale === 5) return FLAT_MINOR_ROOTS.indexOf(k) >= 0;
    return false;
  }
  function className(pc, flats) {
    return (flats ? FLATS : SHARPS)[pitchClass(pc)];
  }
  // MIDI note m as a name with its octave: 60 is C4.
  function noteName(m, flats) {
    var n = Math.round(m);
    return className(n, flats) + (Math.floor(n / 12) - 1);
  }
  // The pitch classes the picture draws: the scale moved by the key; Custom the switched-on notes (absolute);
  // Chromatic none, which the picture shows as all twelve.
  function scaleClasses(key, scale, notesOn) {
    if (scale === 6) {
      var on = [];
      for (var i = 0; i < 12; i++) if (notesOn && notesOn[i]) on.push(i);
      return on;
    }
    var iv = INTERVALS[scale];
    if (!iv) return [];
    return iv.map(function (d) { return pitchClass(key + d); }).sort(function (a, b) { return a - b; });
  }
  // The status's key text: the key's name and the scale's page name; none for Chromatic.
  function keyText(key, scale) {
    if (!(scale >= 1 && scale <= 6)) return '';
    return className(key, usesFlats(key, scale)) + ' ' + SCALE_NAMES[scale];
  }

  // ---- The offer of YORVEL's key ----
  function hz1(hz) {
    return (Math.round(hz * 10) / 10).toFixed(1);
  }
  // "440 Hz" within 0.05 Hz of 440, else one decimal.
  function tuningHzText(hz) {
    return Math.abs(hz - 440) < 0.05 ? '440 Hz' : hz1(hz) + ' Hz';
  }
  // The identity the plug-in keeps for a closed offer: root, mode and a4_hz with one decimal.
  function offerIdentity(record) {
    return record.root + ' ' + record.mode + ' ' + hz1(record.a4_hz);
  }
  function recordClasses(record) {
    var rootIndex = SHARPS.indexOf(record.root);
    return scaleClasses(rootIndex, record.mode === 'minor' ? 2 : 1, null);
  }
  // MORRET's key is YORVEL's when root and mode agree (Scale Major or Minor) or the notes are the same
  // (A minor is C major); the tuning when Tuning lies within 0.05 Hz of a4_hz.
  function sameKey(record, key, scale, notesOn) {
    var mode = scale === 1 ? 'major' : scale === 2 ? 'minor' : null;
    if (mode && mode === record.mode && SHARPS[pitchClass(key)] === record.root) return true;
    var own = scale === 0 ? [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] : scaleClasses(key, scale, notesOn);
    var theirs = recordClasses(record);
    return own.length === theirs.length && own.every(function (pc, i) { return pc === theirs[i]; });
  }
  function differs(record, key, scale, notesOn, tuning) {
    if (!record) return false;
    return !sameKey(record, key, scale, notesOn) || !(Math.abs(tuning - record.a4_hz) < 0.05);
  }
  // What the offer says: YORVEL found (or suggests) the key, the tuning below it.
  function offerText(record) {
    return { text: 'YORVEL ' + (record.suggested ? 'suggests' : 'found') + ' ' + record.root + ' ' + record.mode,
      sub: tuningHzText(record.a4_hz) };
  }
  // What "Use it" sets: Key, Scale (Minor 2 for minor, else Major 1) and Tuning clamped to its range.
  function useIt(record) {
    return { key: Math.max(0, SHARPS.indexOf(record.root)), scale: record.mode === 'minor' ? 2 : 1,
      tuning: clampTuning(record.a4_hz) };
  }

  // ---- Tuning ----
  function clampTuning(hz) {
    return Math.min(TUNING_HI, Math.max(TUNING_LO, hz));
  }
  function centsFrom440(hz) {
    return 1200 * Math.log2(hz / 440);
  }
  function pillText(hz) {
    return 'A = ' + tuningHzText(hz);
  }
  function panelTitle(hz) {
    return 'Tuning \u2014 A = ' + tuningHzText(hz);
  }
  // One cent up (+1) or down (-1) from the nearest whole cent.
  function nudge(hz, dir) {
    return clampTuning(440 * Math.pow(2, (Math.round(centsFrom440(hz)) + dir) / 1200));
  }
  function centsText(hz) {
    var c = Math.round(centsFrom440(hz));
    if (c === 0) return 'right on 440';
    var n = Math.abs(c);
    return n + (n === 1 ? ' cent ' : ' cents ') + (c < 0 ? 'below' : 'above') + ' 440';
  }
  // A typed frequency (a comma counts as a decimal point), clamped; null when it is no number.
  function parseTuning(text) {
    var v = parseFloat(String(text == null ? '' : text).trim().replace(',', '.'));
    return isFinite(v) ? clampTuning(v) : null;
  }
  function tuningNorm(hz) {
    return (clampTuning(hz) - TUNING_LO) / (TUNING_HI - TUNING_LO);
  }

  // ---- Advanced texts ----
  function speedText(ms) {
    return ms < 0.05 ? '0 ms' : ms.toFixed(1) + ' ms';
  }
  function vibratoText(v) {
    return '\u00d7 ' + (v <= 0 ? 1 + v / 12 : 1 + 1.4 * v / 12).toFixed(2);
  }
  function formantText(st) {
    var r = Math.round(st * 10) / 10;
    return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + Math.abs(r).toFixed(1) + ' st';
  }

  // ---- A pitch record as the picture and the status line take it ----
  // {time, f0, target, confidence, ratio} at reference a4 and the MORRET dial's position: the sung and the tuned
  // pitch in MIDI (0 when not voiced), the status state (0 holding, 1 between notes, 2 pulling hard) and the
  // held note, when there is one.
  function readRecord(r, a4, morretPosition) {
    var voiced = r.f0 > 0 && r.confidence > 0.3;
    var sung = voiced ? 69 + 12 * Math.log2(r.f0 / a4) : 0;
    var tuned = voiced ? 69 + 12 * Math.log2(r.f0 * r.ratio / a4) : 0;
    var state = 0;
    var held = null;
    if (voiced && r.target >= 0) {
      held = r.target;
      if (Math.abs(sung - r.target) > 0.4) state = 1;
      if (morretPosition > 0.85) state = 2;
    }
    return { voiced: voiced, sung: sung, tuned: tuned, state: state, held: held };
  }

  // The holding sentence names the held note and the key text, which the page keeps in STATUS.now.
  function holding(note, key) {
    return 'Holding ' + note + ' \u2014 in tune' + (key ? ', ' + key : '');
  }
  var STATUS = {
    idle: 'Waiting for audio',
    hysteresis: 0,
    now: { note: '', key: '' },
    holding: holding,
    bands: [
      [0.5, function () { return holding(STATUS.now.note, STATUS.now.key); }],
      [1.5, 'Between notes \u2014 choose a key if this happens a lot'],
      [Infinity, 'Pulling hard \u2014 robotic']
    ],
    off: 'Off \u2014 you\'re hearing your original vocal'
  };

  var COPY = {
    name: 'MORRET',
    about: 'Morret \u2014 pitch correction. Pulls the sung notes onto the notes of the key, from a light touch to ' +
      'the hard, robotic effect.',
    legend: ['Sung', 'Tuned'],
    window: 'The pitch of the last seconds against the notes of the key. Grey is how it was sung; orange is how ' +
      'it comes out.',
    KEY: {
      info: 'The key and scale of the song: the notes Morret pulls the voice onto. Any lets every note through.'
    },
    MORRET: {
      scale: '0 Natural \u2192 100 Robotic',
      info: 'How hard the notes are pulled. Towards 0: natural, slides and vibrato kept. Towards 100: snapped ' +
        'straight onto the note, the robotic effect.'
    },
    HUMAN: {
      scale: '0 Exact \u2192 100 Loose',
      info: 'How much of the singer stays. Towards 0: exact, dead steady notes. Towards 100: loose, the ' +
        'movement of the voice kept.'
    },
    tuningInfo: 'Most music sits at 440. A beat made from an old record can sit a little off; match it here and ' +
      'the tuned vocal sits right on the beat. Put NUVEL YORVEL on the beat track and it finds this for you.',
    reset: 'Reset to 440',
    use: 'Use it',
    notNow: 'Not now',
    undo: 'Undo'
  };

  var m = root.NuvelCleanMacros.page({
    MACROS: MACROS, PRESETS: PRESETS, PRESET_LIST: PRESET_LIST, STATUS: STATUS, COPY: COPY,
    TUNING: { lo: TUNING_LO, hi: TUNING_HI }, SCALE_NAMES: SCALE_NAMES, usesFlats: usesFlats, noteName: noteName,
    className: className, scaleClasses: scaleClasses, keyText: keyText, tuningHzText: tuningHzText,
    offerIdentity: offerIdentity, sameKey: sameKey, differs: differs, offerText: offerText, useIt: useIt,
    pillText: pillText, panelTitle: panelTitle, nudge: nudge, centsText: centsText, parseTuning: parseTuning,
    tuningNorm: tuningNorm, speedText: speedText, vibratoText: vibratoText, formantText: formantText,
    readRecord: readRecord
  });
  root.NuvelMorretMacros = m;
  if (typeof module === 'object' && module.exports) module.exports = m;
})(typeof globalThis !== 'undefined' ? globalThis : this);
