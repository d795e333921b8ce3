'use strict';
// The URVANE page's pure parts in node: the macro module's presets and status sentences, and the rider picture
// drawn into a stand-in document (the phrase level and the ridden level around the target line, the gaps).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-urvane.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'urvane', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/urvane/macros.js' });
const M = ctx.NuvelUrvaneMacros;
const C = ctx.NuvelClean;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('presets: the dial drives both ranges alike, over the fixed parameters', () => {
  assert.deepEqual(plain(M.presetParams('Default')), {
    kUrvane: 25, kRangeUp: 4.5, kRangeDown: 4.5, kSpeed: 13.42, kTarget: -26, kFloor: -51, kScHpf: 1,
    kOutputTrim: 0.68, kLookahead: 1, kRiderIn: 1, kMix: 100, kAutoLevel: 1
  });
  const cases = [['Word By Word', { kRangeUp: 12, kSpeed: 60 }], ['Loud Phrases Down', { kRangeDown: 3, kTarget: -19 }],
    ['Spoken Voice Level', { kScHpf: 2, kFloor: -46, kRangeUp: 9 }]];
  for (const [name, want] of cases) {
    const got = M.presetParams(name);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${name}: ${key}`);
  }
  const sixties = Object.keys(M.PRESETS).filter((name) => M.presetParams(name).kScHpf === 2);
  assert.deepEqual(sixties, ['Spoken Voice Level']);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 12);
});

test('status: by the fader\'s distance from 0 dB', () => {
  const picker = new C.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: 0, clip: M.STATUS.clip });
  const cases = [[0.5, 'Barely moving \u2014 the vocal is already even'], [1, 'Riding along \u2014 same loudness all the way'],
    [4.9, 'Riding along \u2014 same loudness all the way'], [5, 'Working hard \u2014 big differences being evened out']];
  let t = 0;
  for (const [value, text] of cases) assert.equal(picker.update(value, true, t += 1000, false), text, `${value} dB`);
});

// Frames as the rider sends them: gr the fader, inPeak the phrase level.
function fed(frames, opts, on) {
  const display = { appendChild(c) { return c; } };
  const picture = new C.pictures.Urvane(display, {}, opts);
  if (on === false) picture.setOn(false);
  for (const [count, frame] of frames) for (let k = 0; k < count; k++) picture.push(0, 0, 4, true, true, frame);
  picture.draw();
  return picture;
}
const ys = (el) => [...new Set(el.attrs.points.split(' ').filter(Boolean).map((pt) => Number(pt.split(',')[1])))];

test('the picture: the target through the middle, 2.6 px a dB, the ridden line on the target', () => {
  // A phrase 10 dB over the target sits 26 px above the middle; a fader of -6 dB on a phrase 6 dB over it lies on
  // the dashed line.
  assert.deepEqual(ys(fed([[250, { gr: 0, inPeak: -8, outPeak: 1 }]], {}).inEl), [46]);
  const ridden = fed([[250, { gr: -6, inPeak: -20, outPeak: 1 }]], { target: () => -26 });
  assert.deepEqual(ys(ridden.inEl), [56.4]);
  assert.deepEqual(ys(ridden.outEl), [72]);
  assert.equal(ridden.bloomEl.attrs.points, ridden.outEl.attrs.points);
  // Off: the output line is the phrase line.
  const off = fed([[250, { gr: -6, inPeak: -20 }]], {}, false);
  assert.deepEqual(ys(off.outEl), ys(off.inEl));
  assert.deepEqual(ys(off.inEl), [77.2]);
  // Kept inside the glass.
  assert.deepEqual(ys(fed([[250, { gr: 0, inPeak: 40 }]], {}).inEl), [6]);
});

test('the picture: columns without frames are not drawn, nor frames under -100 dB', () => {
  // A second of frames fills a third of the three seconds: only those columns have points, at the right end.
  const p = fed([[250, { gr: 2, inPeak: -30 }]], {});
  const xs = p.inEl.attrs.points.split(' ').map((pt) => Number(pt.split(',')[0]));
  assert.ok(Math.abs(xs.length - 225 / 3) <= 2, `${xs.length} points`);
  assert.ok(xs[0] > 672 * 2 / 3 - 6 && xs[xs.length - 1] <= 672, `${xs[0]} .. ${xs[xs.length - 1]}`);
  assert.equal(p.outEl.attrs.points.split(' ').length, xs.length);
  // Frames under -100 dB add nothing.
  const quiet = fed([[250, { gr: 2, inPeak: -30 }], [250, { gr: 2, inPeak: -120 }]], {});
  assert.equal(quiet.inEl.attrs.points, p.inEl.attrs.points);
  assert.equal(quiet.frames, 250);
  assert.equal(fed([[250, { gr: 2, inPeak: -101 }]], {}).frames, 0);
});
