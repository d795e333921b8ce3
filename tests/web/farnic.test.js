'use strict';
// The FARNIC page's pure parts in node: the presets as the page writes them, the line rule, the status value and
// sentences.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'farnic', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/farnic/macros.js' });
const M = ctx.NuvelFarnicMacros;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: the base lines and switches, the look-ahead and attack only where a preset has them', () => {
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 11);
  assert.deepEqual(plain(M.presetParams('Default')), {
    kDepth: 30, kTime: 20, kLowGain: 0, kMidGain: 0, kHighGain: 0, kUpAmount: 50, kDownAmount: 60, kLowDown: -46,
    kLowUp: -80, kMidDown: -14, kMidUp: -38, kHighDown: -30, kHighUp: -52, kXoverLow: 40, kXoverHigh: 2500, kInDb: 0,
    kOutputDb: 0.7, kMix: 100, kIn: 1, kAutoLevel: 1, kSplit: 1
  });
  const adlib = plain(M.presetParams('Ad-lib Crisp'));
  assert.equal(adlib.kXoverLow, 200);
  assert.equal(adlib.kLookahead, 1);
  assert.equal(adlib.kAttack, 40);
  const whisper = plain(M.presetParams('Whisper Detail'));
  assert.equal(whisper.kLookahead, 1);
  assert.equal('kAttack' in whisper, false);
  for (const name of Object.keys(M.PRESETS)) {
    const p = plain(M.presetParams(name));
    for (const key of ['kTrack', 'kDepthMode', 'kUpRange', 'kDownRange']) assert.equal(key in p, false, `${name}: ${key}`);
  }
  assert.deepEqual(plain(M.MACROS), []);
});

test('lineShow: half the distance from -30 dB, over 4 dB', () => {
  for (const [db, shown] of [[-30, 4], [0, 19], [-60, -11], [-80, -21], [-42, -2]]) assert.equal(M.lineShow(db), shown);
});

test('the status value and sentences', () => {
  const rows = [[0, [true, false, false], true, 0], [0.3, [false, false, true], false, 9],
    [0.3, [false, false, false], true, 3], [0.3, [false, false, false], false, 6]];
  for (const [depth, over, lifting, value] of rows) {
    assert.equal(M.statusValue(depth, over, lifting), value, `${depth} ${over} ${lifting}`);
  }
  assert.deepEqual(plain(M.STATUS.bands.map((b) => b[1])), ['Nothing yet \u2014 Depth is at 0',
    'Squashing \u2014 quiet details coming up', 'Squashing \u2014 resting between the lines',
    'Squashing \u2014 the loud parts pushed down, the quiet parts lifted']);
  assert.deepEqual(plain(M.BAND_WORDS), ['the lows', 'the mids', 'the top']);
});
