'use strict';
// BIRSEL's page helpers in node: the picture message's reader, the value formats, the macro's curves against the
// factory presets' Depth and Selectivity, and the pure parts of the Birsel picture (its mountain, smoothing and
// tamed runs).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');

const ctx = loadKit({ files: [...LOAD_ORDER, 'clean/js/pictures-birsel.js'] });
const macrosFile = path.join(REPO, 'web', 'birsel', 'macros.js');
vm.runInContext(fs.readFileSync(macrosFile, 'utf8'), ctx, { filename: macrosFile });
const M = ctx.NuvelBirselMacros;
const B = ctx.NuvelClean.pictureKit.birsel;
const close = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol;

test('the picture message: bands, edges, input and reduction; a message shorter than it says is refused', () => {
  const n = 4;
  const frame = M.readDisplay([n, 20, 20000, -100, -95, -60, -89.5, 0, 0.4, 6.5, 2]);
  assert.equal(frame.lo, 20);
  assert.equal(frame.hi, 20000);
  assert.deepEqual([...frame.input], [-100, -95, -60, -89.5]);
  assert.deepEqual([...frame.reduction], [0, 0.4, 6.5, 2]);
  assert.equal(frame.largest, 6.5);
  assert.equal(frame.hasInput, true);
  assert.equal(M.readDisplay([2, 20, 20000, -95, -91, 0, 0]).hasInput, false, 'every band at or below -90 dB');
  for (const bad of [[], [3, 20, 20000, 0, 0, 0, 0, 0], [0, 20, 20000], [-1, 20, 20000], [NaN, 20, 20000]]) {
    assert.equal(M.readDisplay(bad), null, JSON.stringify(bad));
  }
});

test('formats: dB with a sign and a decimal, hertz whole below 1 kHz, kilohertz with two decimals, one from 10 kHz', () => {
  const F = M.format;
  const rows = [
    [F.db, 6, '+6.0 dB'], [F.db, -0.04, '0.0 dB'], [F.db, -12, '\u221212.0 dB'], [F.hz, 999.4, '999 Hz'],
    [F.hz, 1000, '1.00 kHz'], [F.hz, 2500, '2.50 kHz'], [F.hz, 9990, '9.99 kHz'], [F.hz, 10000, '10.0 kHz'],
    [F.hz, 16000, '16.0 kHz'], [F.ms, 4.47, '4.5 ms'], [F.ms, 224, '224 ms'], [F.threshold, -80, 'Off'],
    [F.threshold, -28, '\u221228.0 dB'], [F.width, 0.7, '0.70'], [F.pct, 49.6, '50 %']
  ];
  for (const [fn, v, text] of rows) assert.equal(fn(v), text, `${fn.name}(${v})`);
});

test('the macro: Depth 2 .. 6 .. 14 dB and Selectivity 10 .. 7 .. 3.5 dB; presets carry what it gives', () => {
  assert.equal(M.presetParams('Default').kDepth, 5.6);
  assert.equal(M.presetParams('Default').kSelectivity, 7.3);
  assert.equal(M.presetParams('Default').kBirsel, 45);
  assert.equal(M.presetParams('Mud').kDepth, 4.4);
  assert.equal(M.presetParams('Mud').kSelectivity, 8.2);
  assert.equal(M.presetParams('Pinpoint Rings').kDepth, 7.6);
  assert.equal(M.presetParams('Pinpoint Rings').kSelectivity, 6.3);
  assert.deepEqual(Object.keys(M.PRESETS), [...M.PRESET_LIST].map((e) => e.name), 'the preset line lists every preset');
  for (const name of Object.keys(M.PRESETS)) {
    const p = M.presetParams(name);
    assert.ok(p.kBirsel >= 30 && p.kBirsel <= 65, `${name}: Birsel ${p.kBirsel}`);
    assert.ok(p.kFocusLow < p.kFocusHigh, `${name}: the focus band`);
  }
});

test('the picture: the mountain rises from y 130 at -60 dB to y 35 at 0 dB', () => {
  const rows = [[-120, 130], [-60, 130], [-30, 82.5], [0, 35], [10, 35]];
  for (const [db, y] of rows) assert.ok(close(B.mountainY(db), y), `${db} dB`);
});

test('the picture smooths 1, 2, 1 across bands and 0.35 of the way per frame', () => {
  assert.deepEqual([...B.smoothBands([0, 4, 0, 0])], [1, 2, 1, 0]);
  assert.deepEqual([...B.smoothBands([8])], [8]);
  assert.deepEqual([...B.smoothTime(null, [1, 2])], [1, 2]);
  const next = B.smoothTime([0, 10], [10, 0]);
  assert.ok(close(next[0], 3.5) && close(next[1], 6.5));
  assert.deepEqual([...B.smoothTime([1, 2, 3], [4, 5])], [4, 5], 'a new band count starts over');
});

test('the picture fills every run of more than 0.5 dB reduction', () => {
  const runs = (r) => JSON.parse(JSON.stringify(B.tamedRuns(r)));
  assert.deepEqual(runs([0, 0.6, 1, 0.5, 0.2, 3, 3]), [[1, 2], [5, 6]]);
  assert.deepEqual(runs([0.5, 0, 0.49]), []);
  assert.ok(close(B.bandHz(20, 20000, 255, 256), 20000));
  assert.ok(close(B.bandHz(20, 20000, 0, 256), 20));
  assert.ok(close(B.bandHz(20, 20000, 85, 256), 200, 1e-6));
});
