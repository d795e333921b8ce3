'use strict';
// YORVEL's page rules under node: the view a KeyView message gives (readouts, pill, status index, reasons), the
// three chips to try, the tuning and status texts, and the picture's bar rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loadKit, REPO } = require('./support/kit');

const Y = require(path.join(REPO, 'web', 'yorvel', 'copy.js'));
const plain = (x) => JSON.parse(JSON.stringify(x));

// A KeyView as the plug-in sends it: a found, sure A minor at 438.9 Hz unless fields say otherwise.
function keyView(fields = {}) {
  const f = new Array(35).fill(0);
  const v = Object.assign({ state: 2, root: 9, minor: 1, relative: 0, hz: 438.9, cents: -4.3, music: 20, toGo: 0,
    margin: 0.1, held: 0, on: 1, frames: 500, lone: 0, near440: 0, nextRoot: 2, nextMinor: 1, sure: 1,
    percussive: 0.2, lead: 0.2, trying: 0, tryRoot: 0, tryMinor: 0, drums: 0 }, fields);
  [v.state, v.root, v.minor, v.relative, v.hz, v.cents, v.music, v.toGo, v.margin, v.held, v.on, v.frames]
    .forEach((x, i) => { f[i] = x; });
  for (let i = 0; i < 12; i++) f[12 + i] = (fields.profile || [])[i] || 0;
  [v.lone, v.near440, v.nextRoot, v.nextMinor, v.sure, v.percussive, v.lead, v.trying, v.tryRoot, v.tryMinor, v.drums]
    .forEach((x, i) => { f[24 + i] = x; });
  return Math.fround ? f.map(Math.fround) : f;
}
const view = (fields) => Y.view(keyView(fields));

test('key names, neighbours and the three chips', () => {
  assert.equal(Y.keyName(9, true), 'A minor');
  assert.equal(Y.keyName(1, false), 'C# major');
  assert.deepEqual(plain(Y.neighbours(9, true)),
    { below: { root: 2, minor: true }, above: { root: 4, minor: true }, relative: { root: 0, minor: false } });
  assert.deepEqual(plain(Y.neighbours(0, false)).relative, { root: 9, minor: true });
  const rows = [
    // next guess, the chips (name, reason) in order
    [[2, true], [['D minor', 'a fifth below'], ['E minor', 'a fifth above'], ['C major', 'same notes as A minor']]],
    [[4, true], [['E minor', 'a fifth above'], ['D minor', 'a fifth below'], ['C major', 'same notes as A minor']]],
    [[5, false], [['F major', 'YORVEL\'s next guess'], ['D minor', 'a fifth below'], ['E minor', 'a fifth above']]],
    [[9, true], [['D minor', 'a fifth below'], ['E minor', 'a fifth above'], ['C major', 'same notes as A minor']]],
    [[0, false], [['D minor', 'a fifth below'], ['E minor', 'a fifth above'], ['C major', 'same notes as A minor']]],
    [[2, false], [['D major', 'YORVEL\'s next guess'], ['D minor', 'a fifth below'], ['E minor', 'a fifth above']]]
  ];
  for (const [[nextRoot, nextMinor], want] of rows) {
    const chips = Y.chips(9, true, nextRoot, nextMinor);
    assert.deepEqual(chips.map((c) => [c.name, c.why]), want, `next guess ${Y.keyName(nextRoot, nextMinor)}`);
    assert.equal(new Set(chips.map((c) => c.name)).size, 3, 'never a duplicate');
  }
});

test('tuning, beat and clock texts', () => {
  const rows = [
    [Y.hzText(440), 'A = 440 Hz'], [Y.hzText(440.04), 'A = 440 Hz'], [Y.hzText(438.9), 'A = 438.9 Hz'],
    [Y.hzText(441.26), 'A = 441.3 Hz'],
    [Y.centsText(0.4), 'right on 440'], [Y.centsText(-1), '1 cent below 440'], [Y.centsText(4.3), '4 cents above 440'],
    [Y.tuningSub(438.9, -4.3, false), '4 cents below 440 \u2014 Morret will match it'],
    [Y.tuningSub(439.9, -0.4, true), 'measured 439.9 Hz \u2014 close enough to 440'],
    [Y.beatText(-4.3), 'the beat is 4 cents flat'], [Y.beatText(1.2), 'the beat is 1 cent sharp'],
    [Y.beatText(0.3), 'tuned to 440'],
    [Y.clock(65), '1:05'], [Y.clock(9.9), '0:09'], [Y.clock(-3), '0:00'], [Y.clock(600), '10:00']
  ];
  rows.forEach(([got, want]) => assert.equal(got, want));
});

test('the view of a found, sure key off 440 and one inside the near-440 zone', () => {
  const off = view();
  assert.equal(off.key, 'A minor');
  assert.equal(off.keySub, 'or C major \u2014 same notes');
  assert.equal(off.tuning, 'A = 438.9 Hz');
  assert.equal(off.tuningSub, '4 cents below 440 \u2014 Morret will match it');
  assert.deepEqual(plain(off.pill), ['Found', 'still listening \u00b7 0:20']);
  assert.equal(off.status, 2);
  assert.equal(Y.sentence(2, off), 'Found A minor \u2014 the beat is 4 cents flat');
  assert.equal(off.below, 'D minor');
  assert.equal(off.above, 'E minor');
  assert.equal(off.relKey, 'C major');
  assert.equal(off.lit, -1);

  const near = view({ hz: 439.9, cents: -0.4, near440: 1 });
  assert.equal(near.tuning, 'A = 440 Hz');
  assert.equal(near.tuningSub, 'measured 439.9 Hz \u2014 close enough to 440');
  assert.equal(Y.sentence(2, near), 'Found A minor \u2014 tuned to 440');
  assert.equal(view({ cents: -1 }).tuningSub, '1 cent below 440 \u2014 Morret will match it');
});

test('the view before a key is found, while off, held and trying', () => {
  const rows = [
    // fields, key, keySub, pill, status
    [{ state: 0, music: 0.2, toGo: 8.3 }, '\u2014', 'listening\u2026', ['Listening', 'play the beat'], 0],
    [{ state: 0, music: 3.4, toGo: 5.1 }, '\u2014', 'listening\u2026', ['Listening', '0:03'], 1],
    [{ state: 1, music: 9 }, '\u2014', 'listening\u2026', ['Listening', '0:09'], 3],
    [{ on: 0, state: 0, music: 0 }, '\u2014', 'listening\u2026', ['Off', 'not listening'], 0],
    [{ held: 1 }, 'A minor', 'or C major \u2014 same notes', ['Found', 'held'], 4],
    [{ sure: 0 }, 'A minor', 'or C major \u2014 same notes', ['Found', 'still listening \u00b7 0:20'], 5],
    [{ trying: 1, tryRoot: 2, tryMinor: 1 }, 'Trying D minor', 'Back to A minor', ['Found', 'still listening \u00b7 0:20'], 2],
    [{ state: 1, trying: 1, tryRoot: 2, tryMinor: 1 }, '\u2014', 'listening\u2026', ['Listening', '0:20'], 3]
  ];
  for (const [fields, key, keySub, pill, status] of rows) {
    const v = view(fields);
    const at = JSON.stringify(fields);
    assert.equal(v.key, key, at);
    assert.equal(v.keySub, keySub, at);
    assert.deepEqual(plain(v.pill), pill, at);
    assert.equal(v.status, status, at);
    if (!v.found) assert.equal(v.tuning, '\u2014', at);
  }
  assert.equal(view({ trying: 1, tryRoot: 2, tryMinor: 1 }).lit, 0, 'the D minor chip is lit');
  assert.equal(Y.sentence(1, view({ state: 0, music: 3, toGo: 5.4 })), 'Listening \u2014 about 5 more seconds');
  assert.equal(Y.sentence(1, view({ state: 0, music: 8.4, toGo: 0.1 })), 'Listening \u2014 about 1 more seconds');
  assert.equal(Y.sentence(4, view({ held: 1 })), 'Held \u2014 A minor, 438.9 Hz');
  assert.equal(Y.sentence(4, view({ held: 1, hz: 440.02 })), 'Held \u2014 A minor, 440 Hz');
  assert.equal(Y.sentence(6, view()), 'Found A minor \u2014 not right? Two things usually fix it');
});

test('why a found key is not sure', () => {
  const rows = [
    // fields, why, sentence 5
    [{ sure: 0, drums: 1, percussive: 0.8 }, 'drums', 'Found A minor \u2014 not sure, drums are loud'],
    [{ sure: 0, drums: 1, percussive: 0.7 }, 'close', 'Found A minor \u2014 not sure, a neighbour key fits almost as well'],
    [{ sure: 0, drums: 1, percussive: 0.5, lone: 1 }, 'lone',
      'Found A minor \u2014 not sure, a voice alone is hard to read; play the beat'],
    [{ sure: 0, percussive: 0.9 }, 'busy', 'Found A minor \u2014 not sure, much of the sound has no clear notes'],
    [{ sure: 0, lone: 1, percussive: 0.9 }, 'lone',
      'Found A minor \u2014 not sure, a voice alone is hard to read; play the beat'],
    [{ sure: 1, drums: 1, percussive: 0.9 }, null, null]
  ];
  for (const [fields, why, sentence] of rows) {
    const v = view(fields);
    assert.equal(v.why, why, JSON.stringify(fields));
    if (sentence) assert.equal(Y.sentence(5, v), sentence);
  }
  assert.equal(Y.sentence(5, { foundKey: 'A minor', why: null }), 'Found A minor \u2014 not sure');
  assert.equal(Y.sentence(3, view({ state: 1, lone: 1 })),
    'Not sure yet \u2014 Yorvel works best on the beat or the whole mix');
  assert.equal(Y.sentence(3, view({ state: 1 })), 'Not sure yet \u2014 play more of the song');
});

test('a shorter view: defaults for the fields it lacks', () => {
  const full = keyView({ lone: 1, near440: 1, sure: 0, percussive: 0.9, drums: 1 });
  const short = Y.view(full.slice(0, 30));
  assert.equal(short.nextRoot, 2, 'a fifth below A');
  assert.equal(short.nextMinor, true);
  assert.equal(short.sure, true);
  assert.equal(short.percussive, 0);
  assert.equal(Math.round(short.lead * 1000) / 1000, 0.1, 'the margin stands in for the lead');
  assert.equal(short.drums, false);
  const shorter = Y.view(full.slice(0, 24));
  assert.equal(shorter.lone, false);
  assert.equal(shorter.near440, false);
  assert.equal(Y.view([]).key, '\u2014');
  assert.deepEqual(plain(Y.view(keyView({ profile: [1, 0.5] })).profile).slice(0, 3), [1, 0.5, 0]);
});

test('the status definition: one sentence per index, at once, and its samples', () => {
  const S = Y.STATUS;
  assert.equal(S.idle, 'Listening \u2014 play the beat');
  assert.equal(S.off, 'Off \u2014 not listening');
  assert.equal(S.hysteresis, 0);
  assert.equal(S.holdMs, 0);
  assert.equal(S.fallDbPerS, 1000000);
  Object.assign(S.now, { foundKey: 'A minor', cents: -4.3, near440: false, hz: 438.9, why: 'drums', toGo: 6 });
  const ctx = loadKit({ noHost: true });
  const picker = new ctx.NuvelClean.StatusPicker({ bands: S.bands, idle: S.idle, hold: S.holdMs, hyst: S.hysteresis });
  const sentences = [0, 1, 2, 3, 4, 5, 6].map((i) => picker.update(i, true, 1000 + i));
  assert.deepEqual(sentences, [0, 1, 2, 3, 4, 5, 6].map((i) => Y.sentence(i)));
  assert.ok(S.samples.includes('Found A minor \u2014 the beat is 4 cents flat'));
  assert.equal(S.samples.length, 14);
});

test('the picture: bar heights and the notes of the key', () => {
  const ctx = loadKit({ noHost: true, files: ['js/core.js', 'clean/js/clean.js', 'clean/js/pictures.js',
    'clean/js/pictures-yorvel.js'] });
  const Pic = ctx.NuvelClean.pictures.Yorvel;
  const rows = [[0, false, 0], [0, true, 4], [0.01, false, 4], [0.5, false, 37], [1, false, 74], [2, true, 74],
    [NaN, false, 0]];
  for (const [value, lit, h] of rows) assert.equal(Pic.barHeight(value, lit), h, `${value} ${lit}`);
  const on = (lit) => lit.map((b, i) => (b ? i : -1)).filter((i) => i >= 0);
  assert.deepEqual(plain(on(Pic.litNotes(true, 9, true))), [0, 2, 4, 5, 7, 9, 11], 'A minor: the white notes');
  assert.deepEqual(plain(on(Pic.litNotes(true, 7, false))), [0, 2, 4, 6, 7, 9, 11], 'G major');
  assert.deepEqual(plain(on(Pic.litNotes(false, 9, true))), []);
});
