'use strict';
// The SANDIL page's pure parts in node: the macro module's presets on the dial's curve, the value texts, the voice
// state the status is chosen by and its sentences, and the envelope picture drawn into a stand-in document (the two
// mountains 1.2 px a dB under the input's top, the floor, the axis of the message, nothing of the output while off).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-sandil.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'sandil', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/sandil/macros.js' });
const M = ctx.NuvelSandilMacros;
const C = ctx.NuvelClean;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('presets: the dial and Formant on the curve, Character, Quality and Output as the rows give them', () => {
  assert.deepEqual(plain(M.presetParams('Tiny')), {
    kSandil: 0, kFormant: 8, kInputType: 1, kPitch: 0, kCharacter: 0, kQuality: 0, kMix: 100, kFormantIn: 1,
    kOutputDb: 0.8
  });
  const rows = [
    ['Default', 50, 0, 0, 0], ['Slightly Deeper', 56.25, -1, 0, 0], ['Deeper', 62.5, -2, 0, 0],
    ['Much Deeper', 67.19, -2.75, 0, 0], ['Slightly Lighter', 43.75, 1, 0, 0], ['Lighter', 37.5, 2, 0, 0],
    ['Much Lighter', 31.25, 3, 0, 0], ['Thicker Chest', 53.13, -0.5, 1, 1], ['Smaller Mouth', 48.44, 0.25, 2, 1],
    ['Deeper Double', 59.38, -1.5, 0, 0], ['Lighter Double', 40.63, 1.5, 0, 0], ['Tiny', 0, 8, 0, 0],
    ['Giant', 93.75, -7, 0, 0]
  ];
  for (const [name, sandil, formant, character, quality] of rows) {
    const p = M.presetParams(name);
    assert.deepEqual([p.kSandil, p.kFormant, p.kCharacter, p.kQuality], [sandil, formant, character, quality], name);
    assert.equal(p.kOutputDb, { Tiny: 0.8, Giant: 0.6 }[name], `${name}: Output`);
  }
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), rows.map((r) => r[0]));
  assert.deepEqual(plain(Object.keys(M.PRESETS)), rows.map((r) => r[0]));
  assert.equal(M.PRESET_LIST[0].hint, 'As recorded \u00b7 turn SANDIL for deeper or lighter');
  // The dial's curve itself: 25 % +4, 75 % -4, the middle exactly 0.
  assert.deepEqual(plain([0.25, 0.5, 0.75].map((x) => M.drive('kSandil', x).kFormant)), [4, 0, -4]);
});

test('value texts: semitones signed off 0, decibels signed beyond 0.05, halves away from zero; Mix rounded', () => {
  const cases = [
    [M.semitones, 4, '+4.0 st'], [M.semitones, -2.54, '\u22122.5 st'], [M.semitones, 0, '0.0 st'],
    [M.semitones, 12, '+12.0 st'], [M.semitones, -0.25, '\u22120.3 st'], [M.semitones, 1.05, '+1.1 st'],
    [M.decibels, -0.25, '\u22120.3 dB'], [M.decibels, 2.45, '+2.5 dB'],
    [M.decibels, 0.8, '+0.8 dB'], [M.decibels, -6, '\u22126.0 dB'], [M.decibels, 0.05, '0.1 dB'],
    [M.decibels, -0.04, '0.0 dB'], [M.decibels, 0, '0.0 dB'], [M.decibels, 0.06, '+0.1 dB'],
    [M.percent, 99.5, '100 %'], [M.percent, 40.4, '40 %'], [M.percent, 0, '0 %']
  ];
  for (const [format, value, text] of cases) assert.equal(format(value), text, `${format.name}(${value})`);
});

test('status: the voice state by the effective shift, and its sentences', () => {
  const states = [[0, 0], [0.25, 0], [-0.25, 0], [0.26, 2], [-0.26, 1], [-4, 1], [12, 2]];
  for (const [st, state] of states) assert.equal(M.voiceState(st), state, `${st} st`);
  const picker = new C.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const sentences = [[0, 'As recorded'], [1, 'Deeper voice \u2014 same notes, more body'],
    [2, 'Lighter voice \u2014 same notes, less body'], [0, 'As recorded']];
  let t = 0;
  for (const [state, text] of sentences) assert.equal(picker.update(state, true, t += 1000, false), text, `${state}`);
  assert.equal(picker.update(1, false, t += 1000, false), 'Waiting for audio');
  assert.equal(M.STATUS.off, 'Off \u2014 you\'re hearing your original vocal');
});

// The picture fed one envelope message's worth.
function drawn(before, after, on, lo = 20, hi = 20000) {
  const display = { appendChild(c) { return c; } };
  const picture = new C.pictures.Sandil(display, {});
  if (on === false) picture.setOn(false);
  picture.setEnvelopes(lo, hi, before, after);
  picture.draw();
  return picture;
}
const points = (el) => el.attrs.points.split(' ').filter(Boolean).map((p) => p.split(',').map(Number));

test('the picture: layers back to front, the mountains 1.2 px a dB under the input\'s top on the floor line', () => {
  const flat = (db) => Array(144).fill(db);
  const p = drawn(flat(-20), flat(-30));
  assert.deepEqual(p.svg.children.map((e) => e.attrs.id || e.tag), ['defs', 'fc-sandil-floor', 'fc-sandil-in',
    'fc-sandil-bloom', 'fc-sandil-out']);
  assert.equal(p.svg.children[1].attrs.y1, '128.5');
  const inPts = points(p.inEl);
  assert.equal(inPts.length, 2 + 225, 'x 0 to 672 in steps of 3, closed on the floor');
  assert.deepEqual(inPts[0], [0, 128]);
  assert.deepEqual(inPts[inPts.length - 1], [672, 128]);
  assert.deepEqual([...new Set(inPts.slice(1, -1).map((q) => q[1]))], [64]);
  assert.deepEqual([...new Set(points(p.outEl).slice(1, -1).map((q) => q[1]))], [76], '10 dB under: 12 px lower');
  assert.equal(p.bloomEl.attrs.points, p.outEl.attrs.points);
  // 60 dB under the top: on the floor.
  assert.deepEqual([...new Set(points(drawn(flat(0), flat(-60)).outEl).slice(1, -1).map((q) => q[1]))], [128]);
  // Off: the input alone.
  const off = drawn(flat(-20), flat(-30), false);
  assert.equal(off.outEl.attrs.points, '');
  assert.equal(off.bloomEl.attrs.points, '');
  assert.equal(points(off.inEl).length, 227);
});

test('the picture: each x at its frequency on the message\'s axis, between the points', () => {
  // A ramp of one dB a point: 144 points from 20 Hz to 20 kHz, so x (20 Hz x 10^(3x/672)) sits at point 143 x/672.
  const ramp = Array.from({ length: 144 }, (_, i) => 0 - i);
  const pts = points(drawn(ramp, ramp).inEl);
  for (const [x, y] of pts.slice(1, -1)) {
    const want = Math.min(128, 64 + (143 * x / 672) * 1.2);
    assert.ok(Math.abs(y - want) <= 0.051, `x ${x}: y ${y}, want ${want}`);
  }
  // The axis of the message: a message from 40 Hz up puts its first point at 40 Hz, and below it the first value.
  const valueAt = C.pictures.Sandil.valueAt;
  assert.equal(valueAt(ramp, 40, 20000, 40), 0);
  assert.equal(valueAt(ramp, 40, 20000, 20), 0);
  assert.equal(valueAt(ramp, 20, 20000, 20000), -143);
  assert.ok(Math.abs(valueAt(ramp, 20, 20000, 20 * Math.pow(1000, 0.5)) + 71.5) < 1e-9);
  assert.equal(drawn([], []).inEl.attrs.points, '', 'nothing to draw');
});
