'use strict';
// Preset name rules (shared with the plug-in through one case table), the factory line and the group rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit, readCases } = require('./support/kit');

const plain = (x) => JSON.parse(JSON.stringify(x));

test('sanitizeName follows the case table shared with the plug-in', () => {
  const { NuvelRack: R } = loadKit();
  const table = readCases('sanitize-name.json');
  assert.equal(R.presets.MAX_NAME_BYTES, table.maxNameBytes);
  for (const row of table.sanitize) {
    assert.equal(R.presets.sanitizeName(row.input), row.expected, row.note || JSON.stringify(row.input));
  }
});

test('sanitizeName drops lone surrogates and never ends in white space', () => {
  const { NuvelRack: R } = loadKit();
  assert.equal(R.presets.sanitizeName('a\uD800b\uDC00c'), 'abc');
  assert.equal(R.presets.sanitizeName('Take 1 \t\u00a0'), 'Take 1');
  assert.equal(R.presets.sanitizeName(null), '');
  for (const name of ['x'.repeat(100), 'ü'.repeat(40), '\u20ac'.repeat(30) + ' tail']) {
    assert.ok(R.presets.utf8Length(R.presets.sanitizeName(name)) <= 63);
  }
});

test('sameName follows the case table shared with the plug-in', () => {
  const { NuvelRack: R } = loadKit();
  for (const row of readCases('sanitize-name.json').sameName) {
    assert.equal(R.presets.sameName(row.a, row.b), row.expected, `${row.a} / ${row.b}`);
  }
});

test('utf8Length, displayName and findUser', () => {
  const { NuvelRack: R } = loadKit();
  const P = R.presets;
  assert.equal(P.utf8Length('a\u00e9\u20ac\u{1F600}'), 1 + 2 + 3 + 4);
  assert.equal(P.displayName(null), '\u2014');
  assert.equal(P.displayName({ name: 'Warm', kind: 'user' }), 'Warm');
  assert.equal(P.displayName({ name: '', kind: 'none' }), 'No preset');
  assert.equal(P.displayName({ name: '', kind: 'user' }), '\u2014');
  assert.equal(P.findUser(['Alpha', 'bass', 'Bass'], 'BASS'), 1);
  assert.equal(P.findUser(['Alpha'], 'Beta'), -1);
  assert.equal(R.PRESET_MSG_TAG, 7001);
});

test('the factory line: the shared twelve, a page\'s own list, hints and groups', () => {
  const { NuvelClean: C } = loadKit();
  assert.deepEqual(plain(C.line()).map((e) => e.name), ['Natural', 'Male Rap', 'Male Melodic', 'Deep Male',
    'Female Pop', 'Female Soft', 'Female Rap', 'Aggressive', 'Bright & Airy', 'Warm & Vintage', 'Background Vocals',
    'Spoken Word']);
  C.setLine([]);
  C.setLine('nope');
  assert.equal(C.line().length, 12, 'an empty or non-array list is ignored');
  C.setLine([{ name: 'Default', hint: 'start here' }, { name: 'Radio' }]);
  assert.deepEqual(plain(C.line()), [{ name: 'Default', hint: 'start here' }, { name: 'Radio', hint: '' }]);
  assert.equal(C.hintOf('Default'), 'start here');
  assert.equal(C.hintOf('Nope'), '');
  assert.deepEqual(plain(C.groups(['Radio', 'Studio 1', 'Default'])), {
    line: [{ name: 'Radio', index: 0 }, { name: 'Default', index: 2 }],
    chains: [],
    other: [{ name: 'Studio 1', index: 1 }]
  });
});

test('chains set before the kit loads group their presets and read as one info text', () => {
  const chain = { name: 'Lead', steps: [['VASKO', 0], ['WENDAL', 2]], optional: [['TOLVEN', 'when it is loud']],
    leaves: { WENDAL: 'air' }, notes: { VASKO: '(gentle)' } };
  const { NuvelClean: C } = loadKit({ globals: { NuvelChainList: [chain] } });
  assert.equal(C.isChain('Lead'), true);
  assert.equal(C.isChain('Lead \u00b7 2'), true);
  assert.equal(C.isChain('Lead 2'), false);
  assert.deepEqual(plain(C.groups(['Natural', 'Lead \u00b7 2', 'Other'])).chains, [{ name: 'Lead \u00b7 2', index: 1 }]);
  assert.equal(C.chainInfo(chain), 'Lead \u2014 put these on the vocal in this order, and pick this preset in each: ' +
    'TOLVEN first when it is loud (optional), 1 VASKO (gentle), 2 WENDAL \u00b7 2. WENDAL keeps your air.');
});

function stateAndKit() {
  const ctx = loadKit();
  ctx.NuvelClean.setLine([{ name: 'Default' }, { name: 'Clear' }, { name: 'Warm' }]);
  const state = {
    factory: ['Default', 'Clear', 'Studio A', 'Warm', 'Studio B'],
    user: ['Mine', 'bass'],
    packs: [{ folder: 'p1', name: 'Pack One', presets: ['X', 'Y', 'Z'] }, { folder: 'p2', name: 'Two', presets: ['Y'] }]
  };
  return { C: ctx.NuvelClean, state };
}

test('presetGroup finds the current preset\'s group in the card\'s order', () => {
  const { C, state } = stateAndKit();
  const g = (current) => plain(C.presetGroup(state, current));
  assert.equal(C.presetGroup(state, null), null);
  assert.equal(C.presetGroup(state, { kind: 'none', name: '(removed preset)', index: -1 }), null);
  const line = g({ kind: 'factory', index: 3, name: 'Warm' });
  assert.equal(line.label, 'NUVEL presets');
  assert.equal(line.at, 2);
  assert.deepEqual(line.items.map((i) => i.index), [0, 1, 3]);
  const studio = g({ kind: 'factory', index: 4, name: 'Studio B' });
  assert.deepEqual([studio.label, studio.at, studio.items.length], ['Studio chain', 1, 2]);
  const pack = g({ kind: 'user', index: -1, name: 'Y' });
  assert.deepEqual([pack.label, pack.at, pack.items[0]], ['Pack One', 1, { kind: 'pack', pack: 'p1', name: 'X' }]);
  const user = g({ kind: 'user', index: 1, name: 'bass' });
  assert.deepEqual([user.label, user.at], ['My presets', 1]);
  const byName = g({ kind: 'user', index: -1, name: 'BASS' });
  assert.deepEqual([byName.label, byName.at], ['My presets', 1], 'not in a pack: the first user preset of that name');
  assert.equal(C.presetGroup(state, { kind: 'user', index: -1, name: 'gone' }), null);
});

test('presetStep wraps within the group and starts in the line without one', () => {
  const { C, state } = stateAndKit();
  const step = (current, dir) => plain(C.presetStep(state, current, dir));
  assert.deepEqual(step({ kind: 'factory', index: 3, name: 'Warm' }, 1), { kind: 'factory', index: 0, name: 'Default' });
  assert.deepEqual(step({ kind: 'factory', index: 0, name: 'Default' }, -1), { kind: 'factory', index: 3, name: 'Warm' });
  assert.deepEqual(step(null, -1), { kind: 'factory', index: 3, name: 'Warm' });
  assert.deepEqual(step(null, 1), { kind: 'factory', index: 0, name: 'Default' });
  assert.deepEqual(step({ kind: 'user', index: -1, name: 'Z' }, 1), { kind: 'pack', pack: 'p1', name: 'X' });
  assert.deepEqual(step({ kind: 'user', index: -1, name: 'X' }, -1), { kind: 'pack', pack: 'p1', name: 'Z' });
  assert.deepEqual(step({ kind: 'user', index: 0, name: 'Mine' }, 1), { kind: 'user', index: 1, name: 'bass' });
  assert.equal(C.presetStep({ factory: [], user: [] }, null, 1), null);
});
