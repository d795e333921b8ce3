'use strict';
// The PARVEL page's pure parts in node: the macro module's presets and status sentences, and the compressor
// picture drawn into a stand-in document (the wave, and the reduction hanging from the top by its depth).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-parvel.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'parvel', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/parvel/macros.js' });
const M = ctx.NuvelParvelMacros;
const C = ctx.NuvelClean;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('presets: the dials drive Threshold, Ratio, Attack and Release, over the fixed parameters', () => {
  assert.deepEqual(plain(M.presetParams('Default')), {
    kParvel: 47, kThreshold: -21.16, kRatio: 3.85, kSpeed: 60, kAttack: 6.6, kRelease: 156, kMix: 100,
    kAutoMakeup: 1, kMakeup: 1.37, kKnee: 6, kDetector: 0, kRmsWindow: 10, kScHpf: 0, kAutoRelease: 0,
    kLookahead: 1, kIn: 1, kAutoLevel: 1
  });
  const cases = [['Punch Through', { kMix: 60, kThreshold: -29.92, kRatio: 7.52, kAttack: 16.8, kRelease: 268 }],
    ['Tight Rap', { kScHpf: 1 }], ['Broadcast Voice', { kScHpf: 2 }], ['Parallel Slam', { kRatio: 12, kMix: 45 }],
    ['Hook Lock', { kKnee: 12, kMakeup: -0.19, kAttack: 1.7, kRelease: 72 }]];
  for (const [name, want] of cases) {
    const got = M.presetParams(name);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${name}: ${key}`);
  }
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 13);
});

test('status: by the gain reduction, with the clip sentence over 0 dBFS', () => {
  const picker = new C.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: 0, clip: M.STATUS.clip });
  const cases = [[0.5, 'Barely holding \u2014 raise Parvel for more'], [1, 'Light touch \u2014 even and natural'],
    [7.9, 'Holding steady \u2014 tight and even'], [8, 'Holding hard \u2014 pinned in place'],
    [14, 'Squashing \u2014 pull Parvel back a little']];
  let t = 0;
  for (const [value, text] of cases) assert.equal(picker.update(value, true, t += 1000, false), text, `${value} dB`);
  assert.equal(picker.update(3, true, t += 1000, true), 'Too loud \u2014 turn Volume down a little');
});

function fed(frames, on) {
  const display = { appendChild(c) { return c; } };
  const picture = new C.pictures.Parvel(display, {});
  if (on === false) picture.setOn(false);
  for (const [count, frame, scrolling] of frames) {
    for (let k = 0; k < count; k++) picture.push(frame.inPeak, frame.outPeak, 4, scrolling !== false, true, frame);
  }
  picture.draw();
  return picture;
}
const deepest = (p) => Math.max(...p.outEl.attrs.points.split(' ').map((pt) => Number(pt.split(',')[1])));

test('the picture: the reduction hangs from the top, 3.2 px a dB up to 64 px; none while off', () => {
  const cases = [[0, 0], [5, 16], [19.9, 63.7], [20, 64], [30, 64]];
  for (const [gr, depth] of cases) {
    const p = fed([[250, { gr, inPeak: -6, outPeak: -9 }]]);
    assert.ok(Math.abs(deepest(p) - depth) < 0.06, `${gr} dB: ${deepest(p)}`);
    const pts = p.outEl.attrs.points.split(' ');
    assert.equal(pts[0], '0,0');
    assert.equal(pts[pts.length - 1], '672,0');
    assert.equal(p.bloomEl.attrs.points, p.outEl.attrs.points);
    assert.equal(p.svg.attrs['data-columns'], String(p.history.columns));
  }
  assert.equal(deepest(fed([[250, { gr: 12, inPeak: -6, outPeak: -9 }]], false)), 0);
  // The wave: the input's peak on the kit's height scale, mirrored around the middle.
  const wave = fed([[250, { gr: 0, inPeak: -12, outPeak: -12 }]]).inEl.attrs.points.split(' ').map((pt) => Number(pt.split(',')[1]));
  assert.ok(Math.abs(72 - Math.min(...wave) - C.waveHeight(-12)) < 0.06);
  assert.equal(fed([[250, { gr: 12, inPeak: -6 }, false]]).history.columns, 0, 'no scrolling, no columns');
});
