'use strict';
// The TIVARN page's pure parts in node: the macro module's presets, status and level texts, and the stage drawn
// into a stand-in document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO, LOAD_ORDER } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-tivarn.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'tivarn', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/tivarn/macros.js' });
const M = ctx.NuvelTivarnMacros;
const Tivarn = ctx.NuvelClean.pictures.Tivarn;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: the dials drive their targets to two decimals; Voices is the choice\'s index', () => {
  assert.deepEqual(plain(M.presetParams('Tight Tivarn')), { kTivarn: 55, kDoubles: -8, kApart: 8, kDetune: 4.6,
    kTime: 10.29, kHumanize: 14.57, kWidth: 70, kVoices: 0, kTone: -2, kMode: 0, kMix: 100, kTivarnIn: 1 });
  const cases = [['Loose Human Tivarn', 'kDetune', 21.54], ['Loose Human Tivarn', 'kTime', 28.77],
    ['Thick Hook', 'kVoices', 1], ['Backing Stack', 'kDoubles', 0], ['Send Full Wet', 'kMode', 1],
    ['Send Full Wet', 'kHumanize', 24.29]];
  for (const [name, key, want] of cases) assert.equal(M.presetParams(name)[key], want, `${name}: ${key}`);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 12);
});

test('status by the TIVARN dial, and levels with their sign to 0.1 dB', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const cases = [[0, 'A hint of doubling'], [29.9, 'A hint of doubling'],
    [30, 'Two singers either side \u2014 thicker and wider'], [75, 'Full double \u2014 thick and wide']];
  let t = 0;
  for (const [v, text] of cases) assert.equal(picker.update(v, true, t += 1000, false), text, `TIVARN ${v}`);
  const db = [[2, '+2 dB'], [-6, '\u22126 dB'], [0, '0 dB'], [-0.04, '0 dB'], [-1.55, '\u22121.6 dB']];
  for (const [v, text] of db) assert.equal(M.dbText(v), text, String(v));
});

const circles = (p, cls) => p.discsEl.children.filter((c) => c.attrs.class === cls);
function drawn(values, setup) {
  const picture = new Tivarn({ appendChild(c) { return c; } }, {}, {
    tivarn: () => values.tivarn, width: () => values.width, apart: () => values.apart, voices: () => values.voices });
  if (setup) setup(picture);
  picture.draw();
  return picture;
}

test('the stage: two or four singers, out with Spread, bigger and brighter with TIVARN, none while off', () => {
  // Still (Apart 0): the inner pair at 336 -+ (132 s + 26 (1 - s)).
  const cases = [[1, 132], [0, 26], [0.5, 79]];
  for (const [width, reach] of cases) {
    const p = drawn({ tivarn: 0.6, width, apart: 0, voices: 2 });
    const cores = circles(p, 'nc-tivarn-core');
    assert.equal(cores.length, 2);
    assert.equal(cores[0].attrs.cx, (336 - reach).toFixed(1), `Spread ${width}`);
    assert.equal(cores[1].attrs.cx, (336 + reach).toFixed(1));
    assert.equal(cores[0].attrs.r, '11.0', 'full size from TIVARN 0.6');
    assert.equal(cores[0].attrs.opacity, '0.950');
  }
  const four = drawn({ tivarn: 1, width: 0, apart: 0, voices: 4 });
  const cores = circles(four, 'nc-tivarn-core');
  assert.equal(cores.length, 4);
  assert.equal(cores[2].attrs.cx, (336 - 26 * 1.6).toFixed(1), 'the outer pair further out in the centre');
  assert.equal(cores[0].attrs.opacity, '0.990', 'above 0.6 the singers brighten further');
  assert.equal(circles(four, 'nc-tivarn-glow')[0].attrs.opacity, '0.450');
  const faint = drawn({ tivarn: 0.3, width: 1, apart: 0, voices: 2 });
  assert.equal(circles(faint, 'nc-tivarn-core')[0].attrs.r, (11 * 0.875).toFixed(1));
  assert.equal(circles(drawn({ tivarn: 0.001, width: 1, apart: 0, voices: 4 }), 'nc-tivarn-core').length, 0);
  assert.equal(circles(drawn({ tivarn: 1, width: 1, apart: 0, voices: 4 }, (q) => q.setOn(false)),
    'nc-tivarn-core').length, 0);
});

test('APART makes the singers drift with time', () => {
  const at = (t) => {
    const p = new Tivarn({ appendChild(c) { return c; } }, {}, { tivarn: () => 0.6, width: () => 1, apart: () => 1,
      voices: () => 2 });
    return p.disc(0, t);
  };
  assert.notEqual(at(0).x, at(1).x);
  assert.ok(Math.abs(at(1).x - (336 - 132)) <= 4 + 1e-9, 'at most 4 px of drift sideways');
  assert.ok(Math.abs(at(2).y - 64) <= 2.5 + 1e-9);
});
