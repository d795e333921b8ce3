'use strict';
// The LORMEN page's pure parts in node: the macro module's presets (the macros' curves at the presets'
// positions, halves of a hundredth away from zero), the status sentences and the texts of the Advanced controls.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit({ noHost: true });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'lormen', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/lormen/macros.js' });
const M = ctx.NuvelLormenMacros;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: Peak Reduction, Gain and Emphasis from the macros, beside the fixed values', () => {
  assert.deepEqual(plain(M.presetParams('Parallel Thicken')), { kLormen: 100, kPeakReduction: 90, kGain: 17.56,
    kLormenColor: 50, kEmphasis: 0, kScHpf: 1, kMode: 0, kMix: 50, kPower: 1, kAutoLevel: 1 });
  // The Gain curve's halves: 3.175, 6.955, 4.945, 9.105 and 13.825 go up.
  const gains = [['Second In Line', 3.18], ['Intimate Close', 3.18], ['Rap Body', 6.96], ['Ballad Warmth', 4.95],
    ['Backing Vocal Bed', 9.11], ['Heavy Lormen', 13.83], ['Thick And Slow', 8.88], ['Gentle Hold', 0.71]];
  for (const [name, gain] of gains) assert.equal(M.presetParams(name).kGain, gain, name);
  assert.equal(M.presetParams('Stack Hold').kPeakReduction, 61.4);
  assert.equal(M.presetParams('Second In Line').kEmphasis, -4.2);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 13);
});

test('the macros: Lormen drives Peak Reduction and Gain, Color drives Emphasis', () => {
  assert.deepEqual(plain(M.drive('kLormen', 0.35)), { kPeakReduction: 47.75, kGain: 3.18 });
  assert.deepEqual(plain(M.drive('kLormen', 0)), { kPeakReduction: 25, kGain: 0.08 });
  assert.deepEqual(plain(M.drive('kLormenColor', 0.25)), { kEmphasis: -3 });
  assert.deepEqual(plain(M.drive('kLormenColor', 1.2)), { kEmphasis: 6 });
});

test('status: the sentence by the gain reduction, the idle one without audio', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, idle: M.STATUS.idle });
  const cases = [[0, 'Barely touching \u2014 raise Lormen for more'], [2, 'Light hold \u2014 smooth and natural'],
    [5, 'Gently holding \u2014 smooth and glued'], [10, 'Holding tight \u2014 thick and glued'],
    [14, 'Squashing \u2014 pull Lormen back a little']];
  let t = 0;
  for (const [gr, text] of cases) assert.equal(picker.update(gr, true, t += 1000, false), text, `${gr} dB`);
  assert.equal(picker.update(5, false, t += 1000, false), 'Waiting for audio');
  assert.equal(M.COPY.resting, 'Gently holding \u2014 smooth and glued');
});

test('texts: dB with the minus sign, whole numbers and the blend', () => {
  const F = M.FORMAT;
  const cases = [[F.db, -3.04, '\u22123 dB'], [F.db, 0.04, '0 dB'], [F.db, 17.56, '+17.6 dB'],
    [F.db, -4.25, '\u22124.3 dB'], [F.whole, 44.5, '45'], [F.whole, 40, '40'],
    [F.blend, 99.96, 'full effect'], [F.blend, 0.04, 'original'], [F.blend, 50, '50 %']];
  for (const [format, value, text] of cases) assert.equal(format(value), text, `${value}`);
});
