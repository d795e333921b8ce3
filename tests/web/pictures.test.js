'use strict';
// The pictures framework's pure parts: frequency axis, smoothing, polygons, column history, word detector.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit } = require('./support/kit');

const { NuvelClean: C } = loadKit();
const K = C.pictureKit;
const close = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol;

test('the frequency axis spans 20 Hz to 20 kHz in 224 px a decade', () => {
  assert.equal(C.xOfHz(10), 0);
  assert.equal(C.xOfHz(20), 0);
  assert.equal(C.xOfHz(30000), 672);
  assert.ok(close(C.xOfHz(100), 156.6, 0.05));
  assert.ok(close(C.xOfHz(1000), 380.6, 0.05));
  assert.ok(close(C.xOfHz(10000), 604.6, 0.05));
  assert.ok(close(C.hzOfX(336), 20 * Math.pow(10, 1.5)));
  assert.equal(C.hzOfX(-5), 20);
  assert.ok(close(C.hzOfX(700), 20000, 1e-6));
  for (const hz of [31.5, 440, 5000, 19999]) assert.ok(close(C.hzOfX(C.xOfHz(hz)), hz, 1e-9 * hz));
});

test('smooth is a centred mean, cut at the ends', () => {
  assert.deepEqual([...K.smooth([0, 3, 6, 9, 12], 3)], [1.5, 3, 6, 9, 10.5]);
  assert.deepEqual([...K.smooth([1, 2, 3], 1)], [1, 2, 3]);
  assert.deepEqual([...K.smooth([4, 8], 5)], [6, 6]);
});

test('mirrored draws a closed polygon around the centre line', () => {
  assert.equal(K.mirrored([0, 10.25], [5, 2]), '0,72 0.0,67.0 10.3,70.0 10.3,74.0 0.0,77.0 0,72');
});

test('a 3 s history closes one column every 3000 / 224 ms and holds the peak', () => {
  const h = new K.History(['a', 'b'], 3);
  assert.ok(close(h.colMs, 3000 / 224));
  h.push({ a: 5, b: 1 }, 10);
  h.push({ a: 2, b: 4 }, 30);
  assert.equal(h.columns, 2, 'a push of 40 ms in all closes two columns');
  assert.ok(close(h.ms, 40 - 2 * 3000 / 224));
  const s = h.series();
  assert.equal(s.xs.length, 225);
  assert.deepEqual([s.a[222], s.b[222]], [5, 4], 'the first column kept the largest of each field');
  assert.deepEqual([s.a[224], s.a[223]], [0, 0]);
  assert.ok(close(s.xs[224], Math.min(672, 3 * 224 + 3 - h.ms / h.colMs * 3)));
  assert.ok(close(s.xs[0], 3 - h.ms / h.colMs * 3));
});

test('words bridge short dips and split at longer ones', () => {
  const sing = (w, db, ms, step = 10) => { for (let t = 0; t < ms; t += step) w.push(db, step); };
  const bridged = new K.Words();
  sing(bridged, -20, 200);
  sing(bridged, -60, 50);
  sing(bridged, -10, 100);
  assert.equal(bridged.list.length, 1);
  assert.equal(bridged.list[0].db, -10);
  const split = new K.Words();
  sing(split, -20, 200);
  sing(split, -60, 70);
  sing(split, -20, 100);
  assert.equal(split.list.length, 2);
  assert.equal(split.list[0].dur, 190);
  sing(split, -60, 13000);
  assert.equal(split.list.length, 0, 'words that ended 12 s ago are dropped');
  assert.equal(split.x(split.t), 672);
  assert.equal(split.x(split.t - 3000), 0);
  assert.equal(K.Words.h(-45), 14);
  assert.equal(K.Words.h(-6), 60);
  assert.equal(K.Words.h(0), 60);
});
