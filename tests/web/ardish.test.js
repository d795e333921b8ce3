'use strict';
// The ARDISH page module in node: the texts of the zone controls, the status sentence and the preset rule.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit({ noHost: true });
const file = path.join(REPO, 'web', 'ardish', 'macros.js');
vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
const M = ctx.NuvelArdishMacros;
const MINUS = '\u2212';

test('the texts of frequencies, lines, ranges, strengths and modes', () => {
  const rows = [
    [M.hzText, 250, '250 Hz'], [M.hzText, 999.4, '999 Hz'], [M.hzText, 2500, '2.5 kHz'], [M.hzText, 1000, '1.0 kHz'],
    [M.hzText, 12000, '12 kHz'], [M.hzText, 10000, '10 kHz'],
    [M.lineText, -24, MINUS + '24 dB'], [M.lineText, -0.4, '0 dB'], [M.lineText, 0, '0 dB'],
    [M.rangeText, 3, '+3 dB'], [M.rangeText, -4.5, MINUS + '4.5 dB'], [M.rangeText, 0, '0 dB'],
    [M.rangeText, 0.3, '+0.3 dB'], [M.rangeText, -2, MINUS + '2 dB'],
    [M.ratioText, 3, '3.0:1'], [M.ratioText, 2.54, '2.5:1']
  ];
  for (const [fn, v, text] of rows) assert.equal(fn(v), text, `${fn.name}(${v})`);
  assert.equal(M.modeSentence(2, 1), 'Zone 2 \u00b7 opened up when it crosses the line');
  assert.equal(M.modeSentence(4, 0), 'Zone 4 \u00b7 held down when it rises above the line');
});

test('the status names the chosen zone when it is on, else the first that is on', () => {
  const zone = (n, on, hz, mode, moving) => ({ n, on, hz, mode, moving });
  const zones = [zone(1, false, 250, 0, false), zone(2, true, 3500, 0, true), zone(3, true, 12000, 1, true),
    zone(4, true, 800, 1, false), zone(5, false, 4000, 0, false), zone(6, false, 7000, 0, false)];
  const rows = [
    [1, 'Zone 2 \u00b7 3.5 kHz \u2014 holding down now'],
    [2, 'Zone 3 \u00b7 12 kHz \u2014 opening up now'],
    [3, 'Zone 4 \u00b7 800 Hz \u2014 resting'],
    [0, 'Zone 2 \u00b7 3.5 kHz \u2014 holding down now'],
    [4, 'Zone 2 \u00b7 3.5 kHz \u2014 holding down now']
  ];
  for (const [chosen, sentence] of rows) assert.equal(M.statusText(zones, chosen), sentence, `chosen ${chosen}`);
  assert.equal(M.statusText(zones.map((z) => Object.assign({}, z, { on: false })), 1), M.NO_ZONES);
  assert.equal(M.NO_ZONES, 'No zones yet \u2014 click the mountain where a part jumps out');
});

test('every preset sets 71 values: In, Auto Level, Mix 100, and each zone with Knee 6, Attack 10, Let Go 120',
  () => {
    assert.equal(Object.keys(M.PRESETS).length, 14);
    for (const name of Object.keys(M.PRESETS)) {
      const p = M.presetParams(name);
      assert.equal(Object.keys(p).length, 71, name);
      assert.equal(p.kIn, 1);
      assert.equal(p.kAutoLevel, 1);
      assert.equal(p.kMix, 100);
      for (let n = 1; n <= 6; n++) {
        assert.deepEqual([p[`kR${n}Knee`], p[`kR${n}Attack`], p[`kR${n}Release`]], [6, 10, 120], `${name} zone ${n}`);
        assert.equal(`kR${n}Listen` in p, false, 'Listen is kept, never set');
        if (!p[`kR${n}On`]) assert.equal(p[`kR${n}Freq`], M.DEFAULT_HZ[n - 1], `${name}: an unlisted zone at home`);
      }
    }
    const dflt = M.presetParams('Default');
    assert.deepEqual([dflt.kR1Freq, dflt.kR1Width, dflt.kR1Line, dflt.kR1Range, dflt.kR1Ratio, dflt.kR1Speed],
      [300, 1.2, -35, -3, 2.5, 50]);
    assert.deepEqual([dflt.kR2Freq, dflt.kR2Speed, dflt.kR3On, dflt.kOutputDb], [3500, 70, 0, 0.25]);
  });
