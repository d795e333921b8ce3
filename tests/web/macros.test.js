'use strict';
// Macro maps and the series builder's text helpers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit } = require('./support/kit');

const plain = (x) => JSON.parse(JSON.stringify(x));
const { NuvelCleanMacros: M, NuvelClean: C } = loadKit();

test('mapDrive interpolates piecewise, clamps the position and rounds', () => {
  const drive = { points: [[0, -8], [0.5, 0], [1, 8]] };
  const rows = [[0, -8], [0.25, -4], [0.5, 0], [0.75, 4], [1, 8], [1.3, 8], [-0.2, -8], [0.1, -6.4], [0.333, -2.67]];
  for (const [x, want] of rows) assert.equal(M.mapDrive(drive, x), want, `x = ${x}`);
  assert.equal(M.mapDrive({ points: [[0, 0], [1, 3]], step: true }, 0.5), 2, '1.5 rounds away from zero');
  assert.equal(M.mapDrive({ points: [[0, 0], [1, -3]], step: true }, 0.5), -2, '-1.5 rounds away from zero too');
  assert.equal(M.mapDrive({ points: [[0, 0], [1, -0.09]] }, 0.5), -0.05, '-0.045 to two decimals away from zero');
  // A staircase holds each point's value up to the next point.
  const stairs = { points: [[0, 0], [0.55, 1], [0.85, 2]], stairs: true };
  for (const [x, want] of [[-1, 0], [0.5499, 0], [0.55, 1], [0.8499, 1], [0.85, 2], [1, 2]]) {
    assert.equal(M.mapDrive(stairs, x), want, `stairs at ${x}`);
  }
  assert.equal(M.mapDrive({ points: [[0, 1], [0.5, 1], [0.5, 5], [1, 5]] }, 0.5), 1, 'the first segment reaching x');
  assert.equal(M.mapDrive({ points: [[0, 1.005], [1, 1.005]] }, 0.3), 1.01, 'two decimals, away from zero on the decimal value');
  assert.equal(M.mapDrive({ points: [[0, 7]] }, 0.6), 7);
});

const desc = {
  macros: [
    { key: 'kBody', drives: [{ param: 'kBodyGain', points: [[0, -8], [0.5, 0], [1, 8]] }] },
    { key: 'kMode', steps: 3, drives: [{ param: 'kShape', points: [[0, 0], [1, 4]], step: true }] },
    { key: 'kDrive', range: [-12, 12], drives: [{ param: 'kA', points: [[0, 0], [1, 1]] },
      { param: 'kB', points: [[0, 10], [1, 0]] }] }
  ],
  presets: {
    Default: { macros: { kBody: 0.5, kMode: 1, kDrive: 0.25 }, params: { kOutputGain: 0 } },
    Override: { macros: { kBody: 0.75 }, params: { kBodyGain: 1.5 } }
  }
};

test('make: positions and real values of macros, their drives and the presets', () => {
  const m = M.make(desc);
  assert.equal(m.macros.length, 3);
  const body = m.byKey.kBody;
  const mode = m.byKey.kMode;
  const drv = m.byKey.kDrive;
  assert.equal(m.realOf(body, 0.42), 42);
  assert.equal(m.realOf(mode, 0.6), 1);
  assert.equal(m.realOf(drv, 0.25), -6);
  assert.equal(m.realOf(drv, 2), 12);
  assert.equal(m.normOf(body, 42), 0.42);
  assert.equal(m.normOf(mode, 2), 1);
  assert.equal(m.normOf(drv, -6), 0.25);
  assert.deepEqual(plain(m.drive('kDrive', 0.25)), { kA: 0.25, kB: 7.5 });
  assert.deepEqual(plain(m.drive('kNone', 0.5)), {});
  assert.deepEqual(plain(m.presetParams('Default')), {
    kBody: 50, kBodyGain: 0, kMode: 1, kShape: 2, kDrive: -6, kA: 0.25, kB: 7.5, kOutputGain: 0
  });
  assert.deepEqual(plain(m.presetParams('Override')), { kBody: 75, kBodyGain: 1.5 }, 'params override the drive');
  assert.equal(m.presetParams('Missing'), undefined);
  assert.equal(m.presetParams('toString'), undefined);
  assert.equal(m.PRESETS, desc.presets);
  assert.equal(m.mapDrive, M.mapDrive);
});

test('splitAbout and sentenceCase', () => {
  assert.deepEqual(plain(C.splitAbout('Vasko \u2014 the EQ. Shapes the voice. Two dials.')),
    { title: 'Vasko \u2014 the EQ', text: 'Shapes the voice. Two dials.' });
  assert.deepEqual(plain(C.splitAbout('No full stop here')), { title: 'No full stop here', text: '' });
  assert.deepEqual(plain(C.splitAbout('Ends here.')), { title: 'Ends here.', text: '' });
  assert.equal(C.sentenceCase('BODY AT'), 'Body at');
  assert.equal(C.sentenceCase('low Latency'), 'low latency');
  assert.equal(C.sentenceCase(''), '');
});
