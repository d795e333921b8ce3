'use strict';
// The WENDAL page's pure parts in node: width and Q, the readings, the regions that name a band, the status
// sentence for the cases a producer meets, the presets as the page builds them, and the picture's envelope.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');

const ctx = loadKit();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'wendal', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/wendal/macros.js' });
const M = ctx.NuvelWendalMacros;
const K = ctx.NuvelClean.pictureKit;

test('width and Q: the figures of the band editor, and the inverse', () => {
  for (const [oct, q] of [[0.05, 28.85], [1, 1.414], [1.9, 0.707], [4, 0.267]]) {
    assert.ok(Math.abs(M.qOfWidth(oct) - q) < 0.005, `${oct} oct gives Q ${M.qOfWidth(oct)}`);
    assert.ok(Math.abs(M.widthOfQ(M.qOfWidth(oct)) - oct) < 1e-12);
  }
});

test('readings: Hz below 999.5, kHz with one decimal at most; dB with a sign outside +-0.05', () => {
  const hz = [[999, '999 Hz'], [999.4, '999 Hz'], [999.6, '1 kHz'], [1234, '1.2 kHz'], [10000, '10 kHz'],
    [20, '20 Hz'], [12049, '12 kHz'], [12050, '12.1 kHz']];
  for (const [v, text] of hz) assert.equal(M.hzText(v), text, String(v));
  const db = [[-0.04, '0.0 dB'], [0.05, '0.1 dB'], [0.06, '+0.1 dB'], [-3, '\u22123.0 dB'], [12, '+12.0 dB'],
    [0, '0.0 dB']];
  for (const [v, text] of db) assert.equal(M.dbText(v), text, String(v));
});

test('shapes: cuts have a steepness, the notch no amount, bells and shelves an amount', () => {
  assert.deepEqual(Array.from(M.SHAPES, (s, i) => [s, M.isCut(i), M.hasAmount(i)]), [
    ['Bell', false, true], ['Low cut', true, false], ['High cut', true, false], ['Low shelf', false, true],
    ['High shelf', false, true], ['Notch', false, false]]);
  assert.deepEqual([0, 79, 80, 159.9, 160, 320, 700, 1800, 5000, 9000, 20000].map((hz) => M.regionOf(hz).name),
    ['Rumble', 'Rumble', 'Weight', 'Weight', 'Body', 'Mud', 'Nasal', 'Presence', 'Edge', 'Air', 'Air']);
});

// The five bands of a fresh instance, with changes.
function bands(changes = {}) {
  return M.DEFAULTS.map((d, i) => Object.assign({ n: i + 1, on: !!d[0], shape: d[1], hz: d[2], db: 0 },
    changes[i + 1] || {}));
}

test('the status sentence follows the settings', () => {
  const cases = [
    ['a fresh instance with band 4 chosen: only the 90 Hz low cut works', bands(), 3,
      'Band 1 \u00b7 Weight cut away \u2014 cleaner, less rumble'],
    ['every band off', bands({ 1: { on: false }, 2: { on: false }, 4: { on: false }, 5: { on: false } }), 3,
      'Flat \u2014 nothing changed'],
    ['-0.04 dB counts as untouched', bands({ 1: { on: false }, 2: { db: -0.04 } }), 1, 'Flat \u2014 nothing changed'],
    ['the chosen bell lifted', bands({ 2: { db: 3 } }), 1, 'Band 2 \u00b7 Body lifted \u2014 fuller, warmer'],
    ['the chosen bell cut', bands({ 4: { db: -2 } }), 3, 'Band 4 \u00b7 Presence cut \u2014 smoother, further back'],
    ['the chosen band untouched while a bell works elsewhere', bands({ 2: { db: 3 } }), 3,
      'Band 4 \u00b7 Presence untouched \u2014 drag its circle up or down'],
    ['the chosen band off', bands({ 2: { db: 3 } }), 2, 'Band 3 \u00b7 off \u2014 double-click its circle to use it'],
    ['cuts at both ends, the chosen band untouched', bands({ 5: { shape: M.HIGH_CUT, hz: 4000 } }), 3,
      'Low and high ends cut away \u2014 the middle untouched'],
    ['two low cuts', bands({ 2: { shape: M.LOW_CUT, hz: 200 } }), 3, 'Low end cut away \u2014 cleaner, less rumble'],
    ['only a high cut', bands({ 1: { on: false }, 5: { shape: M.HIGH_CUT, hz: 4000 } }), 3,
      'Band 5 \u00b7 Presence cut away \u2014 darker, softer'],
    ['two high cuts', bands({ 1: { on: false }, 2: { shape: M.HIGH_CUT, hz: 8000 }, 5: { shape: M.HIGH_CUT } }), 3,
      'High end cut away \u2014 darker, softer'],
    ['a low cut above 160 Hz, chosen', bands({ 1: { hz: 200 } }), 0, 'Band 1 \u00b7 Body cut away \u2014 thinner, lighter'],
    ['a notch, chosen', bands({ 3: { on: true, shape: M.NOTCH, hz: 1000 } }), 2,
      'Band 3 \u00b7 Nasal notched \u2014 one ringing spot taken out'],
    ['a notch elsewhere: the chosen band speaks', bands({ 3: { on: true, shape: M.NOTCH, hz: 1000 } }), 3,
      'Band 4 \u00b7 Presence untouched \u2014 drag its circle up or down']
  ];
  for (const [what, list, chosen, sentence] of cases) {
    const withChoice = list.map((b, i) => Object.assign({}, b, { chosen: i === chosen }));
    assert.equal(M.statusText(withChoice, chosen), sentence, what);
  }
});

test('the page\'s presets: every band written, the fresh bands where a preset leaves them', () => {
  assert.equal(M.PRESET_LIST.length, 20);
  assert.deepEqual(Object.keys(M.PRESETS), Array.from(M.PRESET_LIST, (p) => p.name));
  for (const [name, preset] of Object.entries(M.PRESETS)) {
    assert.equal(Object.keys(preset.params).length, 33, name);
  }
  const mud = M.PRESETS['Mud Scoop 300'].params;
  assert.deepEqual([mud.kB1On, mud.kB1Shape, mud.kB1Freq, mud.kB2Gain, mud.kB2Width, mud.kB4Freq],
    [0, M.LOW_CUT, 90, -4.5, 1, 3200]);
  const female = M.PRESETS['Female Starting Point'].params;
  assert.deepEqual([female.kOutputGain, female.kB1Steep, female.kB3On, female.kB3Width], [0.37, 1, 0, 2.18]);
});

test('the mountain\'s envelope: the maximum over +-4 points, then the mean over +-4', () => {
  const values = Array.from({ length: 21 }, (_, i) => (i === 10 ? 0 : -60));
  const env = Array.from(K.wdEnvelope(values));
  // The peak spreads over 6..14; the mean over 9 points then ramps to it.
  assert.equal(env[10], 0);
  assert.ok(Math.abs(env[6] - (5 * 0 + 4 * -60) / 9) < 1e-9, String(env[6]));
  assert.equal(env[0], -60);
  assert.ok(env.every((v, i) => v === env[20 - i]), 'symmetric');
});
