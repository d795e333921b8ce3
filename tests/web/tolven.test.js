'use strict';
// The TOLVEN page module in node: the ratio text, the status sentence and the preset rule.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit({ noHost: true });
const file = path.join(REPO, 'web', 'tolven', 'macros.js');
vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
const M = ctx.NuvelTolvenMacros;

test('the ratio reads "by Character" below 1, else with one decimal', () => {
  const rows = [[0, 'by Character'], [0.99, 'by Character'], [1, '1.0:1'], [6.25, '6.3:1'], [10, '10.0:1']];
  for (const [r, text] of rows) assert.equal(M.ratioText(r), text, String(r));
  assert.equal(M.signed(-1.5), '\u22121.5 dB');
});

test('the status counts the moving bands that are on', () => {
  const band = (on, cut) => ({ on, cut });
  const rows = [
    [[band(true, 3), band(true, 3), band(true, 3), band(true, 3)], 0.005, 'Nothing yet \u2014 Tolven is at 0'],
    [[band(false, 3), band(true, 0.2), band(true, 0), band(true, 0)], 1, 'All four bands resting'],
    [[band(false, 3), band(true, -0.6), band(true, 0), band(true, 2)], 1, 'Low-mid and 1 more \u2014 moving now'],
    [[band(true, 0), band(true, 0), band(true, 0), band(true, -4)], 0.4, 'High \u2014 moving now']
  ];
  for (const [bands, amount, sentence] of rows) assert.equal(M.statusText(bands, 0, amount), sentence);
});

test('every preset sets 41 values: the amount, the switches, the dividers and each band but its Listen', () => {
  assert.equal(Object.keys(M.PRESETS).length, 16);
  for (const name of Object.keys(M.PRESETS)) {
    const p = M.presetParams(name);
    assert.equal(Object.keys(p).length, 41, name);
    assert.deepEqual([p.kTolven, p.kMix, p.kIn, p.kAutoLevel, p.kSplit, p.kKnee, p.kReleaseMode], [100, 100, 1, 1, 1, 0, 0],
      name);
    for (const key of ['kTrack', 'kCrossover', 'kCrossoverQ', 'kRatio']) assert.equal(key in p, false, `${name}: ${key}`);
    for (let n = 1; n <= 4; n++) {
      assert.equal(p[`kB${n}On`], 1);
      assert.equal(p[`kB${n}Attack`], 10);
      assert.equal(`kB${n}Listen` in p, false);
    }
  }
  assert.equal(M.presetParams('Sibilance Duck').kB4Release, 25);
  assert.equal(M.presetParams('Sibilance Duck').kB3Release, 150);
});
