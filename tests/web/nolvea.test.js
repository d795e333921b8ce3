'use strict';
// The NOLVEA page's pure parts in node: the Advanced readings and their rounding, the status bands with their
// hold and hysteresis, the presets as the template and their changes make them, and the picture's scale.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'nolvea', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/nolvea/macros.js' });
const M = ctx.NuvelNolveaMacros;
const C = ctx.NuvelClean;

test('readings: Output to 0.1 dB with halves towards +infinity, percentages, frequencies in kHz', () => {
  const cases = [
    ['db', -0.05, '0 dB'], ['db', 0.05, '+0.1 dB'], ['db', -0.06, '\u22120.1 dB'], ['db', 0.24, '+0.2 dB'],
    ['db', -12, '\u221212 dB'], ['db', 12, '+12 dB'], ['db', 0, '0 dB'], ['db', -0.15, '\u22120.1 dB'],
    ['pct', 49.5, '50 %'], ['pct', 0, '0 %'], ['pct', 100, '100 %'],
    ['hz', 10000, '10.0 kHz'], ['hz', 8840, '8.84 kHz'], ['hz', 1500, '1.50 kHz'], ['hz', 9999, '10.00 kHz'], ['hz', 9999.9999, '10.0 kHz'],
    ['hz', 12000, '12.0 kHz']
  ];
  for (const [unit, value, text] of cases) assert.equal(M.FORMAT[unit](value), text, `${unit} ${value}`);
});

// The kit's status picker over the page's bands: a value of 29 reads "Nothing added yet"; 54 and more reads "A lot
// of air" once the 800 ms hold is over, and the band is left only 5 past its edge.
test('status: the bands at 30 and 54, an 800 ms hold and a hysteresis of 5', () => {
  const S = M.STATUS;
  assert.equal(S.holdMs, 800);
  assert.equal(S.fallDbPerS, 60);
  const picker = new C.StatusPicker({ bands: S.bands, idle: S.idle, clip: S.clip, hold: S.holdMs, hyst: S.hysteresis });
  const steps = [
    [29, 1000, 'Nothing added yet'],
    [54, 1500, 'Nothing added yet'],
    [54, 1800, 'A lot of air \u2014 back off if S\'s get sharp'],
    [50, 2700, 'A lot of air \u2014 back off if S\'s get sharp'],
    [48, 2700, 'Adding air \u2014 brighter and crispier, no harshness'],
    [26, 3600, 'Adding air \u2014 brighter and crispier, no harshness'],
    [24, 4500, 'Nothing added yet']
  ];
  for (const [value, t, text] of steps) assert.equal(picker.update(value, true, t, false), text, `${value} at ${t}`);
  assert.equal(picker.update(70, false, 6000, false), S.idle);
  assert.equal(picker.update(70, true, 7000, true), S.clip);
});

test('presets: the template with each preset\'s changes, in the factory order of the preset line', () => {
  assert.deepEqual(Object.keys(M.PRESETS), Array.from(M.PRESET_LIST, (p) => p.name));
  assert.equal(M.PRESET_LIST.length, 15);
  const only = M.presetParams('Presence Only');
  assert.deepEqual(JSON.parse(JSON.stringify(only)), { kMidNolvea: 60, kHighNolvea: 0, kDrive: 50, kMidFrom: 2000,
    kHighFrom: 8840, kMix: 100, kOutputDb: 0.18, kIn: 1, kAutoLevel: 1 });
  for (const name of Object.keys(M.PRESETS)) {
    const p = M.presetParams(name);
    assert.equal(Object.keys(p).length, 9, name);
    assert.deepEqual([p.kMix, p.kIn, p.kAutoLevel], [100, 1, 1], name);
  }
});

test('the picture\'s level scale: -84 dB on the base line, 0 dB at y 30, clamped beyond', () => {
  const y = C.pictures.Nolvea.levelY;
  for (const [db, want] of [[-84, 134], [0, 30], [-42, 82], [-200, 134], [10, 30]]) assert.equal(y(db), want, db);
});
