'use strict';
// The ESKARI page's pure parts in node: the status value from the macros, the readings, the bars' bands and caps,
// and the presets as macro positions driving the same values the plug-in's table holds.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'eskari', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/eskari/macros.js' });
const M = ctx.NuvelEskariMacros;
const K = ctx.NuvelClean.pictureKit;

test('the status value: Eskari and Shine above 0.05 each add something; Smooth adds nothing', () => {
  const cases = [[0, 0, 0], [0.05, 0.05, 0], [0.3, 0, 1], [0, 0.3, 2], [0.3, 0.06, 3], [1, 1, 3]];
  for (const [eskari, shine, value] of cases) assert.equal(M.eskariState(eskari, shine), value, `${eskari} ${shine}`);
  const sentence = (v) => M.STATUS.bands.find((b) => v < b[0])[1];
  assert.equal(sentence(0), 'Nothing added yet');
  assert.equal(sentence(1), 'Warming \u2014 fuller low end');
  assert.equal(sentence(2), 'Shining \u2014 silky top');
  assert.equal(sentence(3), 'Warm and shiny \u2014 fuller low end, silky top');
});

test('readings: the Output in dB with its sign and the shortest number, the knobs with one decimal', () => {
  for (const [v, text] of [[1.25, '+1.3 dB'], [-2, '\u22122 dB'], [0, '0 dB'], [0.04, '0 dB'], [-0.06, '\u22120.1 dB']]) {
    assert.equal(M.dbText(v), text, String(v));
  }
  assert.equal(M.knobText(4.5), '4.5');
  assert.equal(M.knobText(7), '7.0');
});

test('the bars: twelve bands from 20 Hz to 20 kHz; a cap from 0.1 dB of mean boost', () => {
  assert.ok(Math.abs(K.eskariBand(0).lo - 20) < 1e-9);
  assert.ok(Math.abs(K.eskariBand(11).hi - 20000) < 1e-6);
  const centre = (i) => Math.sqrt(K.eskariBand(i).lo * K.eskariBand(i).hi);
  assert.ok(Math.abs(centre(0) - 26.7) < 0.1 && Math.abs(centre(11) - 15000) < 60);
  assert.equal(K.eskariCap(0.09), 0);
  assert.equal(K.eskariCap(0.1), 4.25);
  assert.equal(K.eskariCap(2), 9);
});

test('the presets as the macros drive them', () => {
  assert.deepEqual(Object.keys(M.PRESETS), Array.from(M.PRESET_LIST, (p) => p.name));
  const cases = [['Default', 3.6, 1.2, 2.45, 0.7], ['Thick Low', 6.5, 3.1, 0, 0], ['Male Chest', 4.14, 1.38, 0, 0.7],
    ['Old Record', 0, 0, 6.3, 7]];
  for (const [name, lowBoost, lowAtten, highBoost, highAtten] of cases) {
    const p = M.presetParams(name);
    assert.ok(Math.abs(p.kLowBoost - lowBoost) < 1e-9, `${name} Low Boost ${p.kLowBoost}`);
    assert.ok(Math.abs(p.kLowAtten - lowAtten) < 1e-9, `${name} Low Atten ${p.kLowAtten}`);
    assert.ok(Math.abs(p.kHighBoost - highBoost) < 1e-9, `${name} High Boost ${p.kHighBoost}`);
    assert.ok(Math.abs(p.kHighAtten - highAtten) < 1e-9, `${name} High Atten ${p.kHighAtten}`);
  }
});
