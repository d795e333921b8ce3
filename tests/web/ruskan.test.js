'use strict';
// The RUSKAN page's pure parts in node: the macro module's presets and status states, and the two moving sides
// drawn into a stand-in document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO, LOAD_ORDER } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-ruskan.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'ruskan', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/ruskan/macros.js' });
const M = ctx.NuvelRuskanMacros;
const Ruskan = ctx.NuvelClean.pictures.Ruskan;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: the dials drive Depth, Spread and Rate to two decimals; Voices is the choice\'s index', () => {
  assert.deepEqual(plain(M.presetParams('Subtle Width')), { kRuskan: 35, kDepth: 24.58, kSpread: 49.17, kMotion: 20,
    kRate: 0.57, kMode: 0, kVoices: 1, kTone: 40, kMix: 21, kIn: 1 });
  const cases = [['Micro Spread', 'kVoices', 0], ['Backing Vocals Ruskan', 'kDepth', 56.88],
    ['Backing Vocals Ruskan', 'kVoices', 2], ['Slow Swirl', 'kRate', 0.17], ['Shimmer Motion', 'kRate', 2.21],
    ['Extreme Ruskan', 'kMode', 1], ['Extreme Ruskan', 'kSpread', 100]];
  for (const [name, key, want] of cases) assert.equal(M.presetParams(name)[key], want, `${name}: ${key}`);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 12);
});

test('status: swirling from MOTION 0.7, a touch wider below RUSKAN 0.25, else wide and moving', () => {
  const states = [[0.6, 0.3, 1], [0.2, 0.3, 0], [0.2, 0.7, 2], [1, 0.69, 1], [0.25, 0, 1]];
  for (const [ruskan, motion, state] of states) assert.equal(M.ruskanState(ruskan, motion), state, `${ruskan}, ${motion}`);
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const texts = ['A touch wider', 'Wide and gently moving \u2014 bigger than one voice', 'Swirling \u2014 full chorus'];
  let t = 0;
  texts.forEach((text, state) => assert.equal(picker.update(state, true, t += 1000, false), text));
  assert.equal(picker.update(1, false, t += 1000, false), 'Waiting for audio');
});

const ys = (el) => el.attrs.points.trim().split(' ').map((p) => Number(p.split(',')[1]));
function drawn(values, setup) {
  const picture = new Ruskan({ appendChild(c) { return c; } }, {}, {
    ruskan: () => values.ruskan, motion: () => values.motion, rate: () => values.rate });
  if (setup) setup(picture);
  picture.draw();
  return picture;
}

test('the sides open from the voice to 8 + 37 x RUSKAN px each way, wobbling by 1 + 9 x MOTION', () => {
  for (const [ruskan, motion] of [[0, 0], [1, 0], [0.5, 1]]) {
    const p = drawn({ ruskan, motion, rate: 1 });
    const left = ys(p.leftEl);
    const right = ys(p.rightEl);
    const offset = 8 + 37 * ruskan;
    const wobble = 1 + 9 * motion;
    assert.equal(left[0], 72, 'the sides start on the voice');
    const far = left.slice(38); // from x 152 on the sides are fully open
    assert.ok(Math.abs(Math.max(...far) - (72 - offset + wobble)) < 0.2, `${ruskan}, ${motion}: ${Math.max(...far)}`);
    assert.ok(Math.abs(Math.min(...far) - (72 - offset - wobble)) < 0.2);
    assert.ok(Math.abs(Math.min(...right.slice(38)) - (72 + offset - wobble)) < 0.2);
    assert.equal(p.voiceEl.attrs.points.split(' ').length, 38, 'the voice runs over the first 150 px');
  }
  // The waves travel at the rate: 0.15 s at 1 Hz is 0.3 of a half turn; a late frame counts as at most 0.2 s.
  const p = drawn({ ruskan: 0.5, motion: 0.5, rate: 1 }, (q) => { q.advance(1000); q.advance(1150); });
  assert.ok(Math.abs(p.phase - 0.3 * Math.PI) < 1e-9);
  const late = drawn({ ruskan: 0.5, motion: 0.5, rate: 1 }, (q) => { q.advance(1000); q.advance(3000); });
  assert.ok(Math.abs(late.phase - 0.4 * Math.PI) < 1e-9);
  const still = drawn({ ruskan: 0.5, motion: 0, rate: 1 }, (q) => { q.advance(1000); q.advance(1250); });
  assert.equal(still.phase, 0, 'no motion, no travel');
});

test('off: the orange lines and their labels are hidden, the voice stays', () => {
  const p = drawn({ ruskan: 0.6, motion: 0.3, rate: 0.8 }, (q) => q.setOn(false));
  assert.equal(p.leftEl.attrs.points, '');
  assert.equal(p.rightEl.attrs.points, '');
  assert.equal(p.labelL.attrs.visibility, 'hidden');
  assert.notEqual(p.voiceEl.attrs.points, '');
});
