'use strict';
// MORRET's page rules under node: note spelling, the scale's lines, the offer of YORVEL's key and its "differs"
// rule, the tuning texts and nudges, the Advanced texts, the pitch records as the picture and the status read
// them, and the picture's view and note lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit({ noHost: true });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'morret', 'macros.js'), 'utf8'), ctx);
const M = ctx.NuvelMorretMacros;
const V = ctx.NuvelClean.pictureKit.morret;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('spelling: flats for the flat major and minor keys, sharps otherwise; octaves from MIDI 60 = C4', () => {
  const rows = [
    // key, scale, flats
    [1, 1, true], [3, 1, true], [5, 1, true], [8, 1, true], [10, 1, true], [0, 1, false], [6, 1, false],
    [2, 1, false], [10, 4, true], [6, 4, false],
    [0, 2, true], [2, 2, true], [3, 2, true], [5, 2, true], [7, 2, true], [10, 2, true], [9, 2, false],
    [4, 2, false], [1, 2, false], [0, 3, true], [9, 3, false], [7, 5, true], [11, 5, false],
    [10, 0, false], [3, 6, false]
  ];
  for (const [key, scale, flats] of rows) assert.equal(M.usesFlats(key, scale), flats, `key ${key} scale ${scale}`);
  const names = [[60, false, 'C4'], [61, false, 'C#4'], [61, true, 'Db4'], [70, true, 'Bb4'], [59, false, 'B3'],
    [69, false, 'A4'], [21, false, 'A0'], [12, true, 'C0'], [11, true, 'B-1'], [66, true, 'Gb4'], [63, true, 'Eb4']];
  for (const [m, flats, name] of names) assert.equal(M.noteName(m, flats), name, `${m} ${flats}`);
});

test('the scale\'s lines and the key text', () => {
  assert.deepEqual(plain(M.scaleClasses(0, 1)), [0, 2, 4, 5, 7, 9, 11]);
  assert.deepEqual(plain(M.scaleClasses(9, 2)), [0, 2, 4, 5, 7, 9, 11], 'A minor: the notes of C major');
  assert.deepEqual(plain(M.scaleClasses(9, 3)), [0, 2, 4, 5, 8, 9, 11]);
  assert.deepEqual(plain(M.scaleClasses(7, 4)), [2, 4, 7, 9, 11]);
  assert.deepEqual(plain(M.scaleClasses(4, 5)), [2, 4, 7, 9, 11]);
  assert.deepEqual(plain(M.scaleClasses(0, 0)), [], 'Chromatic: none, drawn as all twelve');
  const custom = Array.from({ length: 12 }, (_, i) => i === 1 || i === 6 || i === 11);
  assert.deepEqual(plain(M.scaleClasses(5, 6, custom)), [1, 6, 11], 'Custom: the switched-on notes, not moved by Key');
  const texts = [[0, 2, 'C minor'], [3, 1, 'Eb major'], [3, 3, 'Eb harmonic minor'], [6, 1, 'F# major'],
    [1, 4, 'Db major pentatonic'], [9, 5, 'A minor pentatonic'], [2, 6, 'D custom scale'], [4, 0, '']];
  for (const [key, scale, text] of texts) assert.equal(M.keyText(key, scale), text, `key ${key} scale ${scale}`);
  assert.equal(M.STATUS.holding('D4', 'C minor'), 'Holding D4 \u2014 in tune, C minor');
  assert.equal(M.STATUS.holding('A3', ''), 'Holding A3 \u2014 in tune');
});

test('the offer: its identity, its text and when YORVEL\'s key differs from MORRET\'s', () => {
  const found = (root, mode, a4, more) => Object.assign({ root, mode, a4_hz: a4, suggested: false }, more || {});
  const allOn = Array(12).fill(true);
  const rows = [
    // record, MORRET key, scale, tuning (A4), differs, why
    [found('A', 'minor', 440), 0, 1, 440, false, 'A minor equals C major: the same notes'],
    [found('A', 'minor', 440), 9, 2, 440, false, 'the same root and mode'],
    [found('A', 'minor', 438.9), 9, 2, 440, true, 'another tuning'],
    [found('A', 'minor', 440), 9, 2, 440.04, false, 'within 0.05 Hz'],
    [found('A', 'minor', 440), 9, 2, 440.05, true, '0.05 Hz is another tuning'],
    [found('C', 'major', 440), 0, 2, 440, true, 'C minor is not C major'],
    [found('D', 'major', 440), 11, 2, 440, false, 'B minor: the notes of D major'],
    [found('A', 'minor', 440), 9, 3, 440, true, 'harmonic minor has other notes'],
    [found('A', 'minor', 440), 0, 0, 440, true, 'Any has every note'],
    [found('C', 'major', 440), 5, 6, 440, false, 'Custom with the notes of C major (all on, but the row given)'],
    [null, 0, 1, 440, false, 'no record']
  ];
  const cMajorOnly = Array.from({ length: 12 }, (_, i) => [0, 2, 4, 5, 7, 9, 11].includes(i));
  for (const [record, key, scale, tuning, differs, why] of rows) {
    const notes = scale === 6 ? cMajorOnly : allOn;
    assert.equal(M.differs(record, key, scale, notes, tuning), differs, why);
  }
  assert.equal(M.differs(found('C', 'major', 440), 5, 6, allOn, 440), true, 'Custom with all twelve on');

  assert.equal(M.offerIdentity(found('A', 'minor', 438.9)), 'A minor 438.9');
  assert.equal(M.offerIdentity(found('F#', 'major', 440)), 'F# major 440.0');
  assert.equal(M.offerIdentity(found('A', 'minor', 439.25)), 'A minor 439.3');
  assert.deepEqual(plain(M.offerText(found('A', 'minor', 438.9))), { text: 'YORVEL found A minor', sub: '438.9 Hz' });
  assert.deepEqual(plain(M.offerText(found('E', 'major', 440.02, { suggested: true }))),
    { text: 'YORVEL suggests E major', sub: '440 Hz' });
  assert.deepEqual(plain(M.useIt(found('A#', 'minor', 438.9))), { key: 10, scale: 2, tuning: 438.9 });
  assert.deepEqual(plain(M.useIt(found('C', 'major', 405))), { key: 0, scale: 1, tuning: 415.3 }, 'clamped');
  assert.deepEqual(plain(M.useIt(found('G', 'major', 470))), { key: 7, scale: 1, tuning: 466.2 });
});

test('the tuning texts: the pill, the panel\'s title and cents line, the nudges and a typed value', () => {
  const pills = [[440, 'A = 440 Hz'], [440.04, 'A = 440 Hz'], [439.96, 'A = 440 Hz'], [440.06, 'A = 440.1 Hz'],
    [438.9, 'A = 438.9 Hz'], [415.3, 'A = 415.3 Hz']];
  for (const [hz, text] of pills) assert.equal(M.pillText(hz), text, `${hz}`);
  assert.equal(M.panelTitle(438.9), 'Tuning \u2014 A = 438.9 Hz');
  const cents = [[440, 'right on 440'], [440.1, 'right on 440'], [440.254, '1 cent above 440'],
    [439.746, '1 cent below 440'], [438.9, '4 cents below 440'], [466.16, '100 cents above 440'],
    [415.3, '100 cents below 440']];
  for (const [hz, text] of cents) assert.equal(M.centsText(hz), text, `${hz}`);
  const up = M.nudge(440, 1);
  assert.ok(Math.abs(up - 440 * Math.pow(2, 1 / 1200)) < 1e-9);
  assert.ok(Math.abs(M.nudge(438.9, -1) - 440 * Math.pow(2, -5 / 1200)) < 1e-9, 'from the nearest whole cent');
  assert.ok(Math.abs(M.nudge(438.9, 1) - 440 * Math.pow(2, -3 / 1200)) < 1e-9);
  assert.equal(M.nudge(466.2, 1), 466.2, 'clamped at the top');
  assert.equal(M.nudge(415.3, -1), 415.3);
  const typed = [['438,9', 438.9], [' 441.5 ', 441.5], ['500', 466.2], ['400', 415.3], ['abc', null], ['', null]];
  for (const [text, hz] of typed) assert.equal(M.parseTuning(text), hz, `"${text}"`);
  assert.equal(M.tuningNorm(415.3), 0);
  assert.equal(M.tuningNorm(466.2), 1);
  assert.ok(Math.abs(M.tuningNorm(438.9) - (438.9 - 415.3) / 50.9) < 1e-12);
});

test('the Advanced texts', () => {
  const rows = [
    [M.speedText, 0, '0 ms'], [M.speedText, 0.04, '0 ms'], [M.speedText, 0.05, '0.1 ms'], [M.speedText, 9.86, '9.9 ms'],
    [M.vibratoText, 0, '\u00d7 1.00'], [M.vibratoText, -12, '\u00d7 0.00'], [M.vibratoText, -6, '\u00d7 0.50'],
    [M.vibratoText, 6, '\u00d7 1.70'], [M.vibratoText, 12, '\u00d7 2.40'],
    [M.formantText, 0, '0.0 st'], [M.formantText, 1.26, '+1.3 st'], [M.formantText, -12, '\u221212.0 st'],
    [M.formantText, -0.04, '0.0 st']
  ];
  for (const [fn, v, text] of rows) assert.equal(fn(v), text, `${fn.name}(${v})`);
});

test('a pitch record: sung and tuned pitch, the status state and the held note', () => {
  const rec = (f0, target, confidence, ratio) => ({ time: 0, f0, target, confidence, ratio });
  const a4 = 440;
  let r = M.readRecord(rec(440, 69, 0.9, 1), a4, 0.1);
  assert.deepEqual(plain(r), { voiced: true, sung: 69, tuned: 69, state: 0, held: 69 });
  r = M.readRecord(rec(440 * Math.pow(2, 0.5 / 12), 69, 0.9, Math.pow(2, -0.5 / 12)), a4, 0.1);
  assert.equal(r.state, 1, 'half a semitone off the target');
  assert.ok(Math.abs(r.tuned - 69) < 1e-9);
  assert.equal(M.readRecord(rec(440, 69, 0.9, 1), a4, 0.9).state, 2, 'the MORRET dial above 0.85');
  r = M.readRecord(rec(220, 57, 0.25, 1), a4, 0.9);
  assert.deepEqual(plain(r), { voiced: false, sung: 0, tuned: 0, state: 0, held: null }, 'confidence 0.25 draws nothing');
  assert.deepEqual(plain(M.readRecord(rec(0, -1, 0.9, 1), a4, 0.1)), { voiced: false, sung: 0, tuned: 0, state: 0,
    held: null });
  assert.equal(M.readRecord(rec(440, -1, 0.9, 1), a4, 0.9).state, 0, 'no target note');
  assert.ok(Math.abs(M.readRecord(rec(438.9, 69, 0.9, 1), 438.9, 0).sung - 69) < 1e-9, 'against A4');
});

test('the picture\'s view: centred on the pitches, at least 7 semitones, widening at once and gliding', () => {
  assert.equal(V.viewTarget([0, 0]), null);
  assert.deepEqual(plain(V.viewTarget([60, 0, 62])), { lo: 57.5, hi: 64.5 });
  assert.deepEqual(plain(V.viewTarget([50, 62])), { lo: 49.5, hi: 62.5 }, 'range + 1');
  assert.deepEqual(plain(V.glideView(null, [], 0.1)), { lo: 56.5, hi: 63.5 }, 'no pitch: the default view');
  assert.deepEqual(plain(V.glideView({ lo: 40, hi: 47 }, [0], 0.1)), { lo: 40, hi: 47 }, 'no pitch: kept');
  // Far away: the view takes in the pitch at once, with 0.05 to spare.
  const jumped = V.glideView({ lo: 40, hi: 47 }, [70], 0.01);
  assert.ok(jumped.hi >= 70.05 - 1e-12 && jumped.hi - jumped.lo >= 7 - 1e-12);
  // Near: one time constant moves it 63 % of the way.
  const glided = V.glideView({ lo: 56, hi: 63 }, [60.5], 0.6);
  assert.ok(Math.abs(glided.lo - (56 + (57 - 56) * (1 - Math.exp(-1)))) < 1e-9);
  assert.ok(Math.abs(glided.hi - glided.lo - 7) < 1e-9);
});

test('the picture\'s note lines: the scale\'s notes in view, thinned and labelled from the anchor', () => {
  const view = { lo: 56.5, hi: 63.5 };
  const cMajor = [0, 2, 4, 5, 7, 9, 11];
  let lines = V.noteLines(view, cMajor, 60);
  assert.deepEqual(plain(lines.map((l) => l.note)), [57, 59, 60, 62]);
  // The narrowest gap (B to C) is 10.3 px: under the 11 a label needs, so every second line from C4 is labelled.
  assert.deepEqual(plain(lines.filter((l) => l.labelled).map((l) => l.note)), [57, 60]);
  const pentatonic = V.noteLines({ lo: 57.5, hi: 64.5 }, [0, 2, 4, 7, 9], 0);
  assert.ok(pentatonic.length >= 3 && pentatonic.every((l) => l.labelled), 'pentatonic gaps of 20 px: all labelled');
  assert.ok(Math.abs(lines[0].y - (108 - 0.5 / 7 * 72)) < 1e-9);
  // Chromatic over 24 semitones: gaps of 3 px, every third line drawn (9 px apart), every second drawn line
  // labelled (18 px apart, room for a 9 px label).
  lines = V.noteLines({ lo: 48, hi: 72 }, [], 61);
  const drawn = lines.map((l) => l.note);
  assert.ok(drawn.includes(61), 'the anchor line');
  assert.ok(drawn.every((n) => (n - 61) % 3 === 0));
  const labelled = lines.filter((l) => l.labelled).map((l) => l.note);
  assert.deepEqual(plain(labelled), [49, 55, 61, 67]);
  // The path breaks at every 0.
  assert.equal(V.pathOf([0, 3, 6, 9], [60, 0, 60, 60], view), 'M0.0 72.0M6.0 72.0L9.0 72.0');
});
