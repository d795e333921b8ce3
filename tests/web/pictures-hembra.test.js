'use strict';
// The Hembra picture's rules in node: its level scale, a spot's span and the bell of its wedge, the drawn spectrum
// moving halfway to each new one, and the line a click on the glass offers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit } = require('./support/kit');

const { NuvelClean: C } = loadKit();
const K = C.pictureKit.hembra;
const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a}, expected ${b}`);

test('the picture registers on the kit with its height', () => {
  assert.equal(typeof C.pictures.Hembra, 'function');
  assert.equal(K.H, 240);
});

test('levels map to heights and back; beyond the scale they stay at its ends', () => {
  for (const db of [0, -6, -24, -60, -84]) near(K.dbOfY(K.yOfDb(db)), db, 1e-9, `${db} dB`);
  assert.ok(K.yOfDb(-10) < K.yOfDb(-20), 'louder is higher');
  assert.equal(K.yOfDb(6), K.yOfDb(0));
  assert.equal(K.yOfDb(-200), K.yOfDb(-84));
  assert.equal(K.yOfDb(NaN), K.yOfDb(-84), 'no level: the floor');
});

test('a spot spans its width in octaves around its frequency; its bell is 1 at the centre and 1/2 at the edges',
  () => {
    const rows = [[1000, 2, 500, 2000], [1000, 0.2, 1000 / Math.pow(2, 0.1), 1000 * Math.pow(2, 0.1)], [300, 1.2,
      300 / Math.pow(2, 0.6), 300 * Math.pow(2, 0.6)]];
    for (const [hz, width, lo, hi] of rows) {
      const span = K.spanOf({ hz, width });
      near(span.lo, lo, 1e-9, `${hz} Hz, ${width} oct: low edge`);
      near(span.hi, hi, 1e-9, `${hz} Hz, ${width} oct: high edge`);
      near(K.bell({ hz, width }, hz), 1, 1e-12, 'centre');
      near(K.bell({ hz, width }, lo), 0.5, 1e-9, 'low edge');
      near(K.bell({ hz, width }, hi), 0.5, 1e-9, 'high edge');
      assert.ok(K.bell({ hz, width }, hi * 2) < 0.1, 'falls away outside');
    }
  });

test('a spot moves when it cuts or lifts by more than 0.5 dB', () => {
  const rows = [[0.6, true], [-0.6, true], [0.5, false], [-0.5, false], [0, false], [undefined, false]];
  for (const [cut, moving] of rows) assert.equal(K.isMoving({ cut }), moving, `cut ${cut}`);
});

test('the drawn spectrum moves halfway toward each new one; the first is drawn as it comes', () => {
  const first = K.blend(null, [-40, -20]);
  assert.deepEqual(first, [-40, -20]);
  assert.deepEqual(K.blend(first, [-20, -20]), [-30, -20]);
  assert.deepEqual(K.blend([-30], [-10, -10]), [-10, -10], 'a spectrum of another size starts afresh');
});

test('a click offers a line 3 dB above the mountain when it is on it, else the clicked level', () => {
  const rows = [[-40, -55, -37], [-40, -40, -37], [-40, -30, -30], [null, -50, -50], [-Infinity, -50, -50]];
  for (const [spectrum, clicked, line] of rows) {
    assert.equal(K.addLine(spectrum, clicked), line, `spectrum ${spectrum}, clicked ${clicked}`);
  }
});
