'use strict';
// The NOSTEL page's pure parts in node: the line geometry (bandAmount, lineShowDb, holdForLineMove), the status
// value and sentences, the presets as the page writes them, and the three-zone picture's band handling drawn into
// a stand-in document.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, LOAD_ORDER, REPO } = require('./support/kit');

// The few document calls the picture makes, recorded as plain elements.
function fakeDocument() {
  const make = (tag) => ({
    tag, attrs: {}, children: [], style: {},
    setAttribute(k, v) { this.attrs[k] = String(v); },
    getAttribute(k) { return this.attrs[k] === undefined ? null : this.attrs[k]; },
    appendChild(c) { this.children.push(c); return c; },
    addEventListener() {},
    getBoundingClientRect() { return { left: 0, top: 0, width: 672, height: 144 }; },
    set textContent(v) { this.children = []; },
    get textContent() { return ''; }
  });
  return { createElementNS: (ns, tag) => make(tag) };
}

// A fresh context: the kit with the three-zone picture, then NOSTEL's macro module.
// The page's clock stands still unless a test moves it, so the picture's falls do not depend on how long a test takes.
function load() {
  const clock = { ms: 1000, now() { return this.ms; } };
  const ctx = loadKit({ globals: { document: fakeDocument(), performance: clock },
    files: LOAD_ORDER.concat(['clean/js/pictures-nostel.js']) });
  ctx.clock = clock;
  vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'nostel', 'macros.js'), 'utf8'), ctx,
    { filename: 'web/nostel/macros.js' });
  return ctx;
}
const ctx = load();
const M = ctx.NuvelNostelMacros;
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a}, expected ${b}`);

test('bandAmount: Nostel times the hold over 50, limited to 0 .. 2', () => {
  const rows = [[50, 50, 0.5], [100, 50, 1], [100, 100, 2], [0, 100, 0], [80, 25, 0.4], [100, 0, 0]];
  for (const [nostel, hold, a] of rows) near(M.bandAmount(nostel, hold), a, `Nostel ${nostel}, hold ${hold}`);
  assert.deepEqual(JSON.parse(JSON.stringify(M.LINE)), { TOP: 10, SPAN: 12, MAX_A: 2, SHOW: 2, REF: 4 });
});

test('lineOffsetDb and lineShowDb: the engine\'s line and the drawn one, its distance from 4 dB doubled', () => {
  const rows = [[0, 10, 16], [0.5, 4, 4], [1, -2, -8], [2, -14, -32], [0.25, 7, 10]];
  for (const [a, offset, shown] of rows) {
    near(M.lineOffsetDb(a), offset, `offset at ${a}`);
    near(M.lineShowDb(a), shown, `shown at ${a}`);
  }
});

test('holdForLineMove: the hold that moves the drawn line by the dragged dB; Nostel under 5 counts as 5', () => {
  const rows = [
    // nostel, start hold, dB moved up, hold
    [50, 50, 0, 50], [50, 50, 6, 25], [50, 50, -12, 100], [50, 50, -24, 100], [50, 50, 30, 0],
    [100, 20, 3, 13.75], [0, 50, 0, 50], [0, 50, -1.2, 100], [3, 50, 0.6, 25]
  ];
  for (const [nostel, hold, db, want] of rows) {
    near(M.holdForLineMove(nostel, hold, db), want, `Nostel ${nostel}, hold ${hold}, ${db} dB`);
  }
  // Unclamped, the drawn line moves exactly by the drag.
  for (const [nostel, hold, db] of [[50, 50, 3], [70, 40, -5], [30, 80, 2.5]]) {
    const after = M.holdForLineMove(nostel, hold, db);
    near(M.lineShowDb(M.bandAmount(nostel, after)) - M.lineShowDb(M.bandAmount(nostel, hold)), db,
      `Nostel ${nostel}, hold ${hold}, ${db} dB`);
  }
});

test('the status value and the holding sentence of the bands over their lines', () => {
  const rows = [[0, [true, false, false], true, 0], [0.005, [false, false, false], false, 0],
    [0.5, [false, true, false], true, 9], [0.5, [false, false, false], true, 3], [0.5, [false, false, false], false, 6]];
  for (const [nostel, over, lifting, value] of rows) {
    assert.equal(M.statusValue(nostel, over, lifting), value, `${nostel} ${over} ${lifting}`);
  }
  const texts = [
    [[true, true, true], 'all three are over their lines'],
    [[true, false, true], 'the lows and the top are over their lines'],
    [[false, true, true], 'the mids and the top are over their lines'],
    [[false, false, true], 'the top is over its line'],
    [[true, false, false], 'the lows are over their line'],
    [[false, false, false], '']
  ];
  for (const [over, text] of texts) assert.equal(M.overText(over), text, String(over));

  // A fresh page starts from the mids; an empty set keeps the last one that was not.
  const fresh = load().NuvelNostelMacros;
  const holding = 'Holding the voice even \u2014 ';
  assert.equal(fresh.holdingText([false, false, false]), holding + 'the mids are over their line, pushing down');
  assert.equal(fresh.holdingText([true, false, true]), holding + 'the lows and the top are over their lines, pushing down');
  assert.equal(fresh.holdingText([false, false, false]), holding + 'the lows and the top are over their lines, pushing down');
  assert.deepEqual(JSON.parse(JSON.stringify(fresh.STATUS.bands.slice(0, 3))), [
    [1.5, 'Nothing yet \u2014 Nostel is at 0'], [4.5, 'Lift on \u2014 quiet parts coming up to the lines'],
    [7.5, 'Holding the voice even \u2014 all three resting']]);
});

test('presets: Speed drives Attack and Let Go to two decimals; "Rap Density" is Firm with Lift at 5 dB', () => {
  const rap = JSON.parse(JSON.stringify(M.presetParams('Rap Density')));
  assert.equal(rap.kSpeed, 70);
  assert.equal(rap.kAttack, 6.8);
  assert.equal(rap.kRelease, 114);
  assert.equal(rap.kKnee, 1);
  assert.equal(rap.kLift, 1);
  assert.equal(rap.kLiftAmount, 5);
  assert.equal('kTrack' in rap, false, 'no preset sets Track');
  const boom = M.presetParams('Low Boom Hold');
  assert.equal(boom.kAttack, 12);
  assert.equal(boom.kRelease, 175);
  assert.deepEqual(JSON.parse(JSON.stringify(M.PRESET_LIST.map((p) => p.name))), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 13);
});

test('the picture: the shown reduction only for active bands, falling at most 20 dB a second; over and lifting', () => {
  const p = new ctx.NuvelClean.pictures.Nostel(ctx.document.createElementNS('', 'div'), {});
  const band = (gr, active) => ({ gr, line: -20, avg: -24, level: -20, active });
  p.setBands(250, 3000, [band(6, true), band(6, false), band(-3, true)]);
  assert.deepEqual(Array.from(p.shown), [6, 0, -3]);
  assert.deepEqual(Array.from(p.over()), [true, false, false]);
  assert.equal(p.lifting(), true);
  // The next message at once: a lower reduction cannot fall yet, a lift shows at once.
  p.setBands(250, 3000, [band(1, true), band(0, false), band(-1, true)]);
  assert.equal(p.shown[0], 6);
  assert.equal(p.shown[2], -1);
  assert.equal(p.lifting(), true);
  // 100 ms later it has fallen 2 dB.
  ctx.clock.ms += 100;
  p.setBands(250, 3000, [band(1, true), band(0, false), band(-1, true)]);
  assert.ok(Math.abs(p.shown[0] - 4) < 1e-9, `${p.shown[0]}`);
  // Off: nothing over, nothing lifting, nothing shown by the next message.
  p.setOn(false);
  p.setBands(250, 3000, [band(6, true), band(6, true), band(-6, true)]);
  assert.deepEqual(Array.from(p.over()), [false, false, false]);
  assert.equal(p.lifting(), false);
});

test('the picture: zones at the crossovers, lines over the zone heights, and what a point hits', () => {
  const p = new ctx.NuvelClean.pictures.Nostel(ctx.document.createElementNS('', 'div'), {});
  const K = ctx.NuvelClean.pictureKit;
  p.setBands(1000, 2000, []);
  const zones = p.zones();
  near(zones[0].x1, K.xOfHz(1000), 'first divider');
  near(zones[1].x1, K.xOfHz(2000), 'second divider');
  p.setLineOffsets([4, 4, 4]);
  // Before any spectrum the zones stand at their nominal peaks: -38, -46, -50 dB.
  near(p.lineY(0), K.nosY(-34), 'low line');
  near(p.lineY(2), K.nosY(-46), 'high line');
  near(K.nosY(-84), 134, 'floor');
  near(K.nosY(0), 30, 'top of the scale');
  // A line far under the floor stays above it.
  p.setLineOffsets([-100, 4, 4]);
  near(p.lineY(0), 132, 'clamped line');
  p.setLineOffsets([4, 4, 4]);
  const mid = (zones[1].x0 + zones[1].x1) / 2;
  assert.deepEqual(JSON.parse(JSON.stringify(p.hitTest(mid, p.lineY(1) + 5))), { kind: 'line', i: 1 });
  assert.equal(p.hitTest(mid, p.lineY(1) + 7), null);
  assert.deepEqual(JSON.parse(JSON.stringify(p.hitTest(zones[1].x1 + 4, 136))), { kind: 'divider', i: 1 });
  assert.equal(p.hitTest(zones[1].x1 + 6, 136), null);
  assert.equal(p.hitTest(zones[1].x1, 140), null, 'below the dividers\' reach');
  assert.equal(K.nosHandleY(130), 114);
});
