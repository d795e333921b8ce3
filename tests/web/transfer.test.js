'use strict';
// The Transfer picture's pure parts: the test wave, the transfer lookup of both curve kinds, the flat measure
// and the dirt dressing. The drawn picture is checked in headless Chromium (obrale-page.test.js).
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit } = require('./support/kit');

const K = loadKit().NuvelClean.pictureKit;
const close = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol;
const peak = (a) => Math.max(...a.map(Math.abs));
const wave = K.transferWave(-4, 2.4);

test('the test wave: 225 points from x 0 to 672, its peak at the level asked for', () => {
  assert.equal(wave.length, 225);
  assert.ok(close(peak(wave), Math.pow(10, -4 / 20)));
  const louder = K.transferWave(0, 2.4);
  assert.ok(close(peak(louder), 1));
  wave.forEach((v, i) => assert.ok(close(louder[i] * Math.pow(10, -4 / 20), v)), 'the level only scales the shape');
});

test('a signed transfer is read linearly between its points and holds its end values outside', () => {
  const lin = { xMax: 1, out: [-0.5, 0, 1] }; // inputs -1, 0, 1
  const cases = [[-1, -0.5], [-0.5, -0.25], [0, 0], [0.25, 0.25], [1, 1], [3, 1], [-2, -0.5]];
  for (const [x, want] of cases) assert.ok(close(K.transferShape(lin, null, x), want), `x ${x}`);
  assert.equal(K.transferShape({ xMax: 1, out: [0.7] }, null, 0.3), 0.7, 'one point is the value at input 0');
  assert.equal(K.transferShape(lin, { lo: -60, hi: 0, db: [-60, -6] }, 0.5), 0.5, 'the signed transfer wins');
});

test('a level curve maps dB to dB, 1 dB out per dB in below its range; none is the identity', () => {
  const curve = { lo: -40, hi: 0, db: [-40, -20, -10] }; // points at -40, -20 and 0 dB in
  const dbIn = (d) => Math.pow(10, d / 20);
  const cases = [[-40, -40], [-30, -30], [-10, -15], [0, -10], [6, -10], [-50, -50], [-60, -60]];
  for (const [d, want] of cases) {
    assert.ok(close(K.transferShape(null, curve, dbIn(d)), dbIn(want), 1e-12), `${d} dB in`);
    assert.ok(close(K.transferShape(null, curve, -dbIn(d)), -dbIn(want), 1e-12), `${d} dB in, negative`);
  }
  assert.equal(K.transferShape(null, curve, 0), 0);
  assert.equal(K.transferShape(null, null, -0.3), -0.3);
});

test('the flat measure is 0 for the shape kept and grows as the tops are chopped', () => {
  assert.equal(K.flatness(wave, wave.map((v) => 3 * v)), 0);
  const chop = (limit) => K.flatness(wave, wave.map((v) => Math.max(-limit, Math.min(limit, v))));
  const half = chop(peak(wave) / 2);
  const quarter = chop(peak(wave) / 4);
  assert.ok(half > 0.1, `half: ${half}`);
  assert.ok(quarter > half, `quarter: ${quarter}`);
});

test('the dirt dressing ripples only the chopped tops, sparks on long flat runs, the same every time', () => {
  const top = peak(wave) / 2;
  const k = 44 / top; // drawn to a 44 px peak
  const clipped = wave.map((v) => Math.max(-top, Math.min(top, v)));
  const a = K.dirtDress(clipped, k);
  assert.deepEqual(K.dirtDress(clipped, k), a, 'no random source');
  let rippled = 0;
  clipped.forEach((v, i) => {
    const moved = (a.y[i] - v) * k;
    if (Math.abs(v) > 0.86 * top) rippled += moved !== 0;
    else assert.equal(moved, 0, `point ${i} is not flat and stays`);
    assert.ok(Math.abs(moved) <= 2.25, `point ${i} moves ${moved} px`);
  });
  assert.ok(rippled > 20, `${rippled} points rippled`);
  assert.ok(a.sparks.length > 0, 'a chopped wave sparks');
  a.sparks.forEach((s) => {
    assert.ok(s.r > 1.25 && s.r < 1.6, `radius ${s.r}`);
    assert.ok(Math.abs(s.cy - 72) > 44 + 2.25, `spark at ${s.cy} lies past the rippled flat top`);
  });
  for (let i = 1; i < a.sparks.length; i++) assert.ok(a.sparks[i].cx - a.sparks[i - 1].cx > 8 * 3 - 4, 'sparks apart');
  // Tops of single points ripple but never run long enough to spark.
  const spikes = Array.from({ length: 225 }, (_, i) => (i % 20 === 0 ? 1 : 0.1));
  const spiked = K.dirtDress(spikes, 44);
  assert.equal(spiked.sparks.length, 0);
  assert.ok(spiked.y.some((v, i) => v !== spikes[i]));
  assert.equal(K.dirtDress(wave.map(() => 0), 44).sparks.length, 0, 'silence has no top');
});
