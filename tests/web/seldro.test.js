'use strict';
// The SELDRO page's pure parts in node: the macro module's presets and status sentences, the value texts, and the
// gate picture drawn into a stand-in document (its lines on the level scale, the quiet line at the threshold, the
// shaded gaps).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-seldro.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'seldro', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/seldro/macros.js' });
const M = ctx.NuvelSeldroMacros;
const C = ctx.NuvelClean;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('presets: the dials drive Threshold, Hysteresis, Release and Hold to two decimals, over the fixed parameters', () => {
  assert.deepEqual(plain(M.presetParams('Hard Cut')), {
    kSeldro: 65, kThreshold: -42.6, kHysteresis: 4.05, kFade: 0, kRelease: 30, kHold: 20, kRange: -81, kMode: 0,
    kAttack: 1, kFocusLow: 80, kFocusHigh: 16000, kListen: 0, kSeldroListen: 0, kPower: 1, kMix: 100, kAutoLevel: 1
  });
  const cases = [['Gentle Fade', { kRelease: 465, kHold: 130.5 }], ['Breath Softener', { kThreshold: -37.2, kMode: 1 }],
    ['Headphone Bleed Cut', { kFocusLow: 150, kFocusHigh: 6000, kRelease: 126, kHold: 72 }],
    ['Slow And Click-Free', { kAttack: 10, kMode: 2, kThreshold: -44.4, kHysteresis: 4.2, kRelease: 600 }]];
  for (const [name, want] of cases) {
    const got = M.presetParams(name);
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${name}: ${key}`);
  }
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 12);
});

test('status: by the closed share of the last second, open below 10 %, quiet below 60 %, else closing a lot', () => {
  const picker = new C.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: 0 });
  const cases = [[0, 'Open \u2014 a word is passing'], [9.9, 'Open \u2014 a word is passing'],
    [10, 'Quiet between the words \u2014 the singing untouched'],
    [59.9, 'Quiet between the words \u2014 the singing untouched'],
    [60, 'Closing a lot \u2014 turn Seldro down if words get cut'],
    [100, 'Closing a lot \u2014 turn Seldro down if words get cut']];
  let t = 0;
  for (const [value, text] of cases) assert.equal(picker.update(value, true, t += 1000, false), text, `${value} %`);
  assert.equal(picker.update(50, false, t += 1000, false), 'Waiting for audio');
});

test('the shared texts: decibels, milliseconds, frequencies and the blend\'s ends', () => {
  const F = C.formats;
  const cases = [[F.db, -3.04, '\u22123 dB'], [F.db, 0.04, '0 dB'], [F.db, 6, '+6 dB'], [F.ms, 1, '1.0 ms'],
    [F.ms, 9.94, '9.9 ms'], [F.ms, 150.4, '150 ms'], [F.hz, 80, '80 Hz'], [F.hz, 999.4, '999 Hz'],
    [F.hz, 1000, '1.0 kHz'], [F.hz, 16000, '16.0 kHz'], [F.blend, 99.96, 'full effect'], [F.blend, 0.04, 'original'],
    [F.blend, 42.4, '42 %'], [F.onOff, 1, 'on'], [F.onOff, 0, 'off']];
  for (const [format, v, text] of cases) assert.equal(format(v), text, `${v}`);
});

// A picture fed frames of a second: level and output RMS, gain reduction.
function fed(frames, opts) {
  const display = { appendChild(c) { return c; } };
  const picture = new C.pictures.Seldro(display, {}, opts);
  for (const [count, frame, on, scrolling] of frames) {
    for (let k = 0; k < count; k++) picture.push(-10, -10, 4, scrolling !== false, on !== false, frame);
  }
  picture.draw();
  return picture;
}
const pointsOf = (el) => (el.attrs.points || '').split(' ').filter(Boolean).map((p) => p.split(',').map(Number));
const seldroY = (db) => 117 - Math.min(1, Math.max(0, (db + 72) / 66)) * 83;

test('the picture: the lines on the level scale, the quiet line at the threshold, closed gaps shaded', () => {
  const open = { gr: 0, inRms: -20, outRms: -20 };
  const shut = { gr: 40, inRms: -60, outRms: -100 };
  const p = fed([[250, open], [250, shut], [250, open]], { threshold: () => -30 });
  const inPts = pointsOf(p.inEl);
  const outPts = pointsOf(p.outEl);
  assert.ok(inPts.length > 200 && inPts.length === outPts.length);
  assert.equal(p.bloomEl.attrs.points, p.outEl.attrs.points);
  const ys = new Set(inPts.map(([, y]) => y));
  assert.deepEqual([...ys].sort((a, b) => a - b), [seldroY(-20), seldroY(-60)].map((y) => Number(y.toFixed(1))));
  assert.ok(outPts.some(([, y]) => y === Number(seldroY(-100).toFixed(1))), 'the closed output lies on the floor');
  assert.equal(p.quietEl.attrs.y1, seldroY(-30).toFixed(1));
  // One closed second: one shaded run about a third of the window wide.
  const rects = p.shadeEl.children;
  assert.equal(rects.length, 1);
  assert.equal(rects[0].attrs.height, '118');
  assert.equal(rects[0].attrs.opacity, '0.035');
  assert.ok(Math.abs(Number(rects[0].attrs.width) - 672 / 3) < 6, rects[0].attrs.width);
});

test('the picture: off, nothing shaded and the output line on the input; no scrolling, no columns', () => {
  const shut = { gr: 40, inRms: -50, outRms: -90 };
  const off = fed([[250, shut, false]], {});
  assert.equal(off.shadeEl.children.length, 0);
  assert.equal(off.outEl.attrs.points, off.inEl.attrs.points);
  assert.equal(off.quietEl.attrs.y1, seldroY(-45).toFixed(1), 'the threshold is -45 without a source');
  const still = fed([[250, shut, true, false]], {});
  assert.equal(still.history.columns, 0);
  assert.equal(still.inEl.attrs.points, '');
  // Only 6 dB and more count as closed.
  assert.equal(fed([[250, { gr: 6, inRms: -50, outRms: -56 }]], {}).shadeEl.children.length, 0);
});
