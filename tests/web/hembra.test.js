'use strict';
// HEMBRA's page helpers in node: the cut state message's reader, the status sentence of each find state, where a
// "Sticks out" line is drawn, the level of a cut added by a click, the wheel's width step, the first free cut and
// the factory presets' pattern.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
const macrosFile = path.join(REPO, 'web', 'hembra', 'macros.js');
vm.runInContext(fs.readFileSync(macrosFile, 'utf8'), ctx, { filename: macrosFile });
const M = ctx.NuvelHembraMacros;

test('the cut state message: the find state, the cuts Find holds and four readings a cut; a short one is refused', () => {
  const values = [2, 1];
  for (let c = 0; c < 8; c++) values.push(c, -40 - c, -20 - c, -60 - c);
  const s = M.readState(values);
  assert.equal(s.find, 2);
  assert.equal(s.held, 1);
  assert.equal(s.cuts.length, 8);
  assert.deepEqual({ ...s.cuts[3] }, { cut: 3, level: -43, line: -23, surround: -63 });
  assert.equal(M.readState(values.slice(0, 33)), null);
  assert.equal(M.readState(null), null);
});

test('the status: running from 0.5, "marked" at 2, "nothing rings" from 2.5; with Find off the cuts decide', () => {
  const T = M.TEXT;
  const rows = [[1, 0, T.finding], [0.5, 0, T.finding], [2, 0, T.marked], [3, 0, T.clean], [2.5, 9, T.clean],
    [0, 0, T.resting], [0, 0.5, T.resting], [0, 0.6, T.cutting], [0.4, 3, T.cutting]];
  for (const [find, cut, text] of rows) assert.equal(M.statusText(find, cut), text, `find ${find}, cut ${cut}`);
  assert.equal(T.clean, 'Nothing rings \u2014 this vocal is clean');
});

test('a "Sticks out" line sits Above over the level around the cut, over -26 dB before a reading above -100 dB', () => {
  const rows = [[-40, 6, -34], [-99.9, 4, -95.9], [-100, 4, -22], [-120, 0, -26]];
  for (const [surround, above, line] of rows) assert.ok(Math.abs(M.sticksOutLine(surround, above) - line) < 1e-9);
});

test('a cut added by a click takes its line in half decibels within -36 .. 0 dB', () => {
  const rows = [[-17.3, -17.5], [-17.2, -17], [-17.25, -17], [3, 0], [-50, -36], [-0.2, 0]];
  for (const [line, level] of rows) assert.equal(M.addedLevel(line), level, `${line}`);
});

test('the wheel moves the width by 0.02 of its range, 0.002 with Shift, within the range', () => {
  const rows = [[0.5, 1, false, 0.52], [0.5, -1, false, 0.48], [0.5, 1, true, 0.502], [0.99, 1, false, 1],
    [0.001, -1, true, 0]];
  for (const [n, dir, fine, want] of rows) assert.ok(Math.abs(M.wheelWidth(n, dir, fine) - want) < 1e-12);
});

test('the first free cut is the lowest-numbered one that is off', () => {
  assert.equal(M.firstFreeCut([true, true, false, false, true, true, true, true]), 2);
  assert.equal(M.firstFreeCut(new Array(8).fill(true)), -1);
  assert.equal(M.firstFreeCut(new Array(8).fill(false)), 0);
});

test('every preset sets the shared values and all six fields of every cut; Find, Listen and Track in none', () => {
  assert.deepEqual(Object.keys(M.PRESETS), [...M.PRESET_LIST].map((e) => e.name));
  for (const name of Object.keys(M.PRESETS)) {
    const p = M.presetParams(name);
    assert.deepEqual([p.kFindSens, p.kQuality, p.kMix, p.kOutputDb, p.kIn], [50, 0, 100, 0, 1], name);
    for (let c = 0; c < 8; c++) for (let f = 0; f < 6; f++) assert.ok(M.cutKey(c, f) in p, `${name}: ${M.cutKey(c, f)}`);
    assert.ok(!('kFind' in p) && !('kListen' in p) && !('kTrack' in p), name);
  }
  const strict = M.presetParams('Strict Sticks Out');
  assert.deepEqual([strict.kSpeed, strict.kDepth, strict.kS1On, strict.kS1Freq, strict.kS1Line, strict.kS1Above,
    strict.kS1Width, strict.kS2On], [80, 18, 1, 2800, 1, 2, 0.3, 0]);
  const unused = M.presetParams('Default');
  assert.deepEqual([unused.kS8Freq, unused.kS8Line, unused.kS8Level, unused.kS8Above, unused.kS8Width],
    [6500, 0, -20, 6, 0.25]);
});
