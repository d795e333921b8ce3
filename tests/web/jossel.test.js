'use strict';
// The JOSSEL page's pure parts in node: the macro module's curves (the "Default" preset's positions among them),
// the presets it builds, the status sentences and the texts of the Advanced controls.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit({ noHost: true });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'jossel', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/jossel/macros.js' });
const M = ctx.NuvelJosselMacros;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the Jossel curve: Input and Make-up to 0.01 between the tenths, the ratio steps at 55 and 85', () => {
  const cases = [
    [0.15, { input: -0.15, ratio: 0, makeup: 5.23 }], // "Default"
    [-1, { input: -5.12, ratio: 0, makeup: 7.52 }], [0, { input: -5.12, ratio: 0, makeup: 7.52 }],
    [0.5, { input: 8.01, ratio: 0, makeup: 2.38 }], [0.5499, { input: 8.14, ratio: 0, makeup: 3.01 }],
    [0.55, { input: 8.14, ratio: 1, makeup: 3.02 }], [0.8499, { input: 12.26, ratio: 1, makeup: 3.04 }],
    // Halves of a hundredth away from zero: 3.045 and 10.895, whose binary forms lie just below.
    [0.85, { input: 12.26, ratio: 2, makeup: 3.05 }], [0.75, { input: 10.9, ratio: 1, makeup: 3.06 }],
    [1, { input: 14.36, ratio: 2, makeup: 2.98 }], [2, { input: 14.36, ratio: 2, makeup: 2.98 }]
  ];
  for (const [a, want] of cases) {
    assert.deepEqual(plain(M.evennessParams(a)), want, `evennessParams(${a})`);
    assert.equal(M.ratioAt(a), want.ratio, `ratioAt(${a})`);
  }
  assert.equal(M.josselParams, M.evennessParams);
  assert.equal(M.amountParams, M.evennessParams);
  assert.equal(M.EVENNESS_TABLE, M.AMOUNT_TABLE);
  assert.equal(M.JOSSEL_TABLE, M.AMOUNT_TABLE);
  // The table's own ratio column follows the steps at its rows.
  for (const row of M.AMOUNT_TABLE) assert.equal(M.ratioAt(row[0]), row[2], `row ${row[0]}`);
});

test('the Speed curve: a fast attack and slow release at 0, the other way round at 100', () => {
  const cases = [[0.45, { attack: 3.2, release: 4.25 }], [0, { attack: 5, release: 2 }],
    [1, { attack: 1, release: 7 }], [0.333, { attack: 3.67, release: 3.67 }], [1.5, { attack: 1, release: 7 }]];
  for (const [s, want] of cases) assert.deepEqual(plain(M.speedParams(s)), want, `speedParams(${s})`);
  assert.deepEqual(plain(M.SPEED), { attack: [5, 1], release: [2, 7] });
});

test('presets: the macro positions give Input, Ratio, Make-up, Attack and Release, beside the fixed values', () => {
  assert.deepEqual(plain(M.presetParams('Default')), { jossel: 15, input: -0.15, ratio: 0, makeup: 5.23, speed: 45,
    attack: 3.2, release: 4.25, mix: 100, scHpf: 0, output: -0.14, power: 1, autoLevel: 1 });
  const peaks = M.presetParams('Peaks Only');
  assert.equal(peaks.headroom, 20, 'Headroom only where a preset sets it');
  assert.equal(M.presetParams('In Your Face').headroom, undefined);
  assert.equal(M.presetParams('In Your Face').makeup, 3.05);
  assert.equal(M.presetParams('Whisper Up Close').input, 10.9);
  assert.equal(M.presetParams('Parallel Crush').mix, 50);
  assert.equal(M.presetParams('Nothing'), undefined);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 14);
  assert.ok(M.PRESET_LIST.every((p) => / \u00b7 /.test(p.hint)), 'every hint: what it does \u00b7 what it is for');
});

test('status: the sentence by the gain reduction, the idle one without audio', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, idle: M.STATUS.idle });
  const cases = [[0, 'Barely touching the vocal \u2014 raise Jossel if you want more'],
    [2, 'Light touch \u2014 natural and even'], [5, 'Working well \u2014 every word comes through'],
    [11, 'Working hard \u2014 upfront, in your face'],
    [20, 'Squeezing \u2014 pull Jossel back if it sounds flat or pumping']];
  let t = 0;
  for (const [gr, text] of cases) assert.equal(picker.update(gr, true, t += 1000, false), text, `${gr} dB`);
  assert.equal(picker.update(5, false, t += 1000, false), 'Waiting for audio');
  assert.equal(M.STATUS.label, 'Right now');
  assert.equal(M.STATUS.off, 'Off \u2014 you\'re hearing your original vocal');
  assert.equal(M.STATUS.clip, 'Too loud \u2014 turn Volume down a little');
});

test('texts: dB with the minus sign, the knob times, the blend and the ratio names', () => {
  const F = M.FORMAT;
  const cases = [
    [F.db, -0.14, '\u22120.1 dB'], [F.db, 0.04, '0 dB'], [F.db, -0.04, '0 dB'], [F.db, 8, '+8 dB'],
    [F.db, -2.5, '\u22122.5 dB'], [F.db, 5.25, '+5.3 dB'], [F.db, -5.25, '\u22125.3 dB'],
    [F.attack, 3, '260 \u00b5s'], [F.attack, 7, '20 \u00b5s'], [F.attack, 3.5, '184 \u00b5s'], [F.attack, 1, '800 \u00b5s'],
    [F.release, 5, '140 ms'], [F.release, 7, '50 ms'], [F.release, 0, '1100 ms'],
    [F.blend, 99.96, 'full effect'], [F.blend, 0.04, 'original'], [F.blend, 50.4, '50 %'], [F.blend, 50.5, '51 %'],
    [F.ratio, 0, '4 : 1'], [F.ratio, 3, '20 : 1'], [F.ratio, 4, 'All']
  ];
  for (const [format, value, text] of cases) assert.equal(format(value), text, `${value}`);
  assert.ok(Math.abs(M.taper(M.ATTACK_US, 3.5) - Math.sqrt(260 * 130)) < 1e-9);
});
