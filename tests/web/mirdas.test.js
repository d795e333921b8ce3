'use strict';
// The MIRDAS page's pure parts in node: the presets as macro positions driving the plug-in's values, the status
// value and its sentences, the ratio text, and the picture drawn into a stand-in document (the mountain, the curve
// on top, the hold hanging from the top edge).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-mirdas.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'mirdas', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/mirdas/macros.js' });
const M = ctx.NuvelMirdasMacros;
const C = ctx.NuvelClean;
const K = C.pictureKit;

test('presets: the macro positions give the targets the curves hold there', () => {
  const cases = [
    ['Default', { kMirdas: 100, kEqAmount: 100, kComp1Blend: 100, kComp2Blend: 80, kOutputDb: 0.61, kLowShelf: 1.68,
      kBody: 4.12, kHighShelf: 2.34, kDip1: -3.93, kDip2: -3.74, kAutoLevel: 1 }],
    ['Lift Light', { kMirdas: 50, kEqAmount: 50, kComp2Blend: 40, kOutputDb: 0.31 }],
    ['Clarity Only', { kDepth: 0, kLowShelf: 0, kBody: 0, kClarity: 60, kComp1Threshold: -22 }]
  ];
  for (const [name, want] of cases) {
    const got = M.presetParams(name);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${name}: ${key}`);
  }
  assert.deepEqual(Object.keys(M.PRESETS), Array.from(M.PRESET_LIST, (p) => p.name));
});

test('status: nothing while Mirdas is at 1 % or below, else 3 plus the reduction, read into three sentences', () => {
  const values = [[0, 8, 0], [1, 8, 0], [1.5, 0, 3], [100, -2, 3], [100, 9.4, 12.4], [100, 10, 13]];
  for (const [mirdas, gr, value] of values) assert.equal(M.statusValue(mirdas, gr), value, `${mirdas} % ${gr} dB`);
  const picker = new C.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const sentences = [[0, 'Nothing added \u2014 turn Mirdas up'], [1.49, 'Nothing added \u2014 turn Mirdas up'],
    [1.5, 'Lifting the vocal \u2014 fuller and clearer'], [12.4, 'Lifting the vocal \u2014 fuller and clearer'],
    [12.5, 'Lifting hard \u2014 the loud words are held firmly']];
  let t = 0;
  for (const [v, text] of sentences) assert.equal(picker.update(v, true, t += 1000, false), text, String(v));
  assert.equal(picker.update(5, false, t += 1000, false), 'Waiting for audio');
});

test('the ratio reads with two decimals', () => {
  assert.equal(M.ratioText(1.53), '1.53 : 1');
  assert.equal(M.ratioText(30), '30.00 : 1');
});

function picture() {
  return new C.pictures.Mirdas({ appendChild(c) { return c; } }, {});
}
const ys = (el) => el.attrs.points.split(' ').filter(Boolean).map((pt) => Number(pt.split(',')[1]));
const curveOf = (fn) => Array.from({ length: 256 }, (_, i) => fn(20 * Math.pow(1000, i / 255)));

test('the picture: the curve on the centre line, 64 px for 18 dB; flat while off', () => {
  const p = picture();
  p.setCurve(20, 20000, curveOf((hz) => (hz < 1000 ? 9 : -4.5)));
  p.draw();
  const y = ys(p.curveEl);
  assert.equal(y[0], 72 - 32);
  assert.equal(y[y.length - 1], 72 + 16);
  assert.equal(p.bloomEl.attrs.points, p.curveEl.attrs.points);
  p.setOn(false);
  p.draw();
  assert.deepEqual([...new Set(ys(p.curveEl))], [72]);
});

test('the picture: the spectrum as a mountain from -80 to 0 dB; the hold 3 px a dB, 48 px at most', () => {
  const p = picture();
  p.setSpectrum(10, 30000, new Array(512).fill(-60));
  p.draw();
  const mountain = ys(p.mountainEl);
  assert.equal(mountain[0], 136);
  assert.deepEqual([...new Set(mountain.slice(1, -1))], [136 - 26]);
  for (const [gr, depth] of [[0, '0.0'], [4, '12.0'], [-3, '0.0'], [30, '48.0']]) {
    const q = picture();
    q.push(-20, -20, 4, true, true, { gr });
    q.draw();
    assert.equal(q.holdEl.attrs.height, depth, `${gr} dB`);
  }
  // The hold falls back at 24 dB a second: 10 dB, then a quarter of a second of frames without reduction.
  const q = picture();
  q.push(-20, -20, 4, true, true, { gr: 10 });
  for (let k = 0; k < 62; k++) q.push(-20, -20, 4, true, true, { gr: 0 });
  q.draw();
  assert.ok(Math.abs(Number(q.holdEl.attrs.height) - 3 * (10 - 24 * 0.248)) < 0.11, q.holdEl.attrs.height);
  // Off: no hold.
  q.setOn(false);
  q.push(-20, -20, 4, true, false, { gr: 10 });
  q.draw();
  assert.equal(q.holdEl.attrs.height, '0.0');
  assert.equal(K.mirdas.holdDepth(5), 15);
});
