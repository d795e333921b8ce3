'use strict';
// The VASKO page's pure parts in node: the picture's frequency axis and dB scale, the marks it places for the
// bands, the reading of the plug-in's curve and spectrum blocks (built here byte by byte), and the macro
// module's presets and status index.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'vasko', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/vasko/macros.js' });
const C = ctx.NuvelClean;
const K = C.pictureKit;
const Vasko = C.pictures.Vasko;
const M = ctx.NuvelVaskoMacros;
const close = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol;
// The values of a block read in the kit's script context, as an array of this one.
const valuesOf = (b) => Array.from(b.values);

// The plug-in's point frequencies: 10 x 3000^(i / 511).
const pointHz = (i) => 10 * Math.pow(3000, i / 511);

// A little-endian float block as the plug-in sends it: header floats, then the values.
function block(header, values) {
  const bytes = new ArrayBuffer(4 * (header.length + values.length));
  const dv = new DataView(bytes);
  [...header, ...values].forEach((v, i) => dv.setFloat32(4 * i, v, true));
  return bytes;
}

test('sample reads a logarithmic block at any frequency, clamped at its ends', () => {
  const values = Array.from({ length: 512 }, (_, i) => i);
  const data = { lo: 10, hi: 30000, values };
  for (const i of [0, 1, 100, 255, 510, 511]) assert.ok(close(K.sample(data, pointHz(i)), i, 1e-6), `point ${i}`);
  // Half way between two points in log frequency lies half way between their values.
  assert.ok(close(K.sample(data, Math.sqrt(pointHz(200) * pointHz(201))), 200.5, 1e-6));
  assert.equal(K.sample(data, 1), 0, 'below the first point');
  assert.equal(K.sample(data, 96000), 511, 'above the last point');
  assert.equal(K.sample({ lo: 20, hi: 20000, values: [-3] }, 1000), -3);
  assert.ok(Number.isNaN(K.sample({ lo: 20, hi: 20000, values: [] }, 1000)));
});

test('the glass shows +-18 dB over 64 px each way; what is not finite sits at 0 dB', () => {
  const cases = [[0, 72], [9, 40], [-9, 104], [18, 8], [-18, 136], [30, 8], [-30, 136], [-1e30, 136],
    [NaN, 72], [Infinity, 72], [-Infinity, 72]];
  for (const [db, y] of cases) assert.ok(close(K.vaskoY(db), y), `${db} dB at y ${y}, got ${K.vaskoY(db)}`);
  assert.deepEqual([K.VASKO_DB, K.VASKO_PX], [18, 64]);
  // The curve is drawn across the axis of the spectrum pictures only: 20 Hz at x 0, 20 kHz at x 672.
  assert.equal(C.hzOfX(0), 20);
  assert.ok(close(C.hzOfX(672), 20000, 1e-6));
  assert.ok(close(C.xOfHz(1000), 380.6, 0.05));
});

test('curve and spectrum blocks are read as the plug-in writes them, never past their bytes', () => {
  const curve = Array.from({ length: 512 }, (_, i) => (i % 7) - 3.5);
  const c = C.readFeedBlock(block([512, 10, 30000, 1], curve), 4);
  assert.deepEqual([c.lo, c.hi, c.values.length], [10, 30000, 512]);
  assert.deepEqual(valuesOf(c), curve);

  // Two chains: only the first is taken, since the count says 512.
  const right = Array(512).fill(6);
  assert.deepEqual(valuesOf(C.readFeedBlock(block([512, 10, 30000, 3], [...curve, ...right]), 4)), curve);

  // The spectrum block: pre then post; the values start at float 3.
  const pre = Array.from({ length: 512 }, (_, i) => -100 + i / 8);
  const post = Array(512).fill(-200);
  const s = C.readFeedBlock(block([512, 10, 30000], [...pre, ...post]), 3);
  assert.equal(s.values.length, 512);
  assert.deepEqual(valuesOf(s), pre);
  assert.equal(new Float32Array([-1e30])[0], C.readFeedBlock(block([1, 10, 30000, 1], [-1e30]), 4).values[0]);

  const cases = [
    ['a count beyond the payload', block([512, 10, 30000, 1], [1, 2, 3]), 4, [1, 2, 3]],
    ['a fractional count', block([2.9, 10, 30000], [5, 6, 7]), 3, [5, 6]],
    ['a negative count', block([-4, 10, 30000], [5, 6]), 3, []],
    ['a count that is not a number', block([NaN, 10, 30000], [5]), 3, []],
    ['a header alone', block([512, 10, 30000, 1], []), 4, []]
  ];
  for (const [what, bytes, first, want] of cases) {
    assert.deepEqual(valuesOf(C.readFeedBlock(bytes, first)), want, what);
  }
  assert.equal(C.readFeedBlock(block([512, 10, 30000], []), 4), null, 'a curve without its mask');
  assert.equal(C.readFeedBlock(new ArrayBuffer(6), 3), null, 'a partial header');
  assert.equal(C.readFeedBlock(new ArrayBuffer(0), 3), null);
});

test('band marks sit on the curve, inside the glass, the chosen band on top', () => {
  // A curve of +6 dB everywhere but a deep cut below 60 Hz and a boost beyond the glass above 12 kHz.
  const values = Array.from({ length: 512 }, (_, i) => (pointHz(i) < 60 ? -1e30 : pointHz(i) > 12000 ? 40 : 6));
  const pic = Object.assign(Object.create(Vasko.prototype), {
    on: true,
    curve: { lo: 10, hi: 30000, values },
    bands: [
      { n: 1, hz: 10, on: true, chosen: false },
      { n: 2, hz: 350, on: true, chosen: true },
      { n: 3, hz: 3000, on: false, chosen: false },
      { n: 4, hz: 15000, on: true, chosen: false },
      { n: 5, hz: 30000, on: true, chosen: false }
    ]
  });
  const marks = pic.marks();
  assert.deepEqual(Array.from(marks, (m) => m.n), [1, 4, 5, 2], 'bands that are on; the chosen one drawn last');
  const at = Object.fromEntries(marks.map((m) => [m.n, m]));
  assert.deepEqual([at[1].x, at[1].y], [9, 135], 'below 20 Hz: the left edge, the cut clamped to the glass');
  assert.ok(close(at[2].x, C.xOfHz(350)));
  assert.ok(close(at[2].y, 72 - 6 * 64 / 18, 1e-6), '+6 dB at 350 Hz');
  assert.equal(at[2].chosen, true);
  assert.ok(close(at[4].x, C.xOfHz(15000)));
  assert.equal(at[4].y, 9, 'a boost beyond +18 dB runs along the top edge');
  assert.equal(at[5].x, 663, 'beyond 20 kHz: the right edge');

  // Without a curve, or while the plug-in is off, every mark sits on the centre line.
  pic.on = false;
  assert.deepEqual(Array.from(pic.marks(), (m) => m.y), [72, 72, 72, 72]);
  pic.on = true;
  pic.curve = null;
  assert.deepEqual(Array.from(pic.marks(), (m) => m.y), [72, 72, 72, 72]);
});

test('the status index follows BODY and AIR outside a 3 % dead zone', () => {
  const cases = [
    [0.5, 0.5, 0], [0.53, 0.47, 0], [0.531, 0.5, 1], [0.5, 0.54, 2], [0.6, 0.9, 3], [0.46, 0.5, 4],
    [0.5, 0.46, 5], [0.4, 0.4, 4], [0.6, 0.1, 1], [0.1, 0.9, 2]
  ];
  for (const [body, air, want] of cases) assert.equal(M.vaskoState(body, air), want, `body ${body}, air ${air}`);
  const bands = M.STATUS.bands;
  assert.deepEqual(Array.from(bands, (b) => b[0]), [0.5, 1.5, 2.5, 3.5, 4.5, Infinity]);
  assert.equal(bands[3][1], 'Adding body and air \u2014 fuller and brighter');
  assert.equal(M.STATUS.hysteresis, 0);
});

test('the factory presets: 21 in the plug-in\'s order, each the macro positions and its own settings', () => {
  const names = Array.from(M.PRESET_LIST, (e) => e.name);
  assert.equal(names.length, 21);
  assert.deepEqual([names[0], names[10], names[20]], ['Default', 'Tilt Brighter', 'Telephone']);
  assert.deepEqual(Array.from(Object.keys(M.PRESETS)), names, 'the presets are kept in the list\'s order');
  for (const e of M.PRESET_LIST) {
    assert.ok(Array.from(e.hint).length <= 60, `${e.name}: a hint of at most 60 characters`);
    assert.match(e.hint, / \u00b7 /);
  }
  const d = M.presetParams('Default');
  assert.equal(Object.keys(d).length, 36, 'the 36 parameters every preset sets');
  assert.deepEqual([d.kBody, d.kBodyGain, d.kAir, d.kAirGain], [50, 0, 56, 0.96]);
  assert.deepEqual([d.kOutputGain, d.kAirFreq, d.kMudFreq, d.kMudGain, d.kRumbleFreq, d.kRumbleSlope],
    [0.16, 8000, 300, -1, 60, 2]);
  const t = M.presetParams('Telephone');
  assert.deepEqual([t.kBody, t.kBodyGain, t.kAir, t.kAirGain], [0, -8, 0, -8]);
  assert.deepEqual([t.kPresenceFreq, t.kPresenceGain, t.kHarshFreq, t.kHarshGain, t.kNasalUsed, t.kRumbleSlope],
    [12000, -15, 7000, -20, 1, 3]);
  const w = M.presetParams('Warm Body');
  assert.deepEqual([w.kBody, w.kBodyGain, w.kAirGain, w.kBodyFreq, w.kRumbleUsed], [66, 2.56, -0.8, 200, 0]);
  assert.equal(M.presetParams('Nothing'), undefined);
});
