'use strict';
// The FARNIC page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the meter, band and spectrum messages evaluated in the page as the plug-in sends them. The page's
// scripts and texts, the status sentences, the two lines a band of FarnicGlass and what dragging them sets.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'farnic');
const P = { kDepth: 0, kMidDown: 9, kMidUp: 10, kLowDown: 7, kLowUp: 8, kHighDown: 11, kHighUp: 12, kIn: 18 };

const bandsCall = (f1, f2, bands) => calls.scmfd(1, 2,
  floats([f1, f2, ...bands.map((b) => [b.gr, b.line || -30, b.level || -30, b.level || -30, b.active ? 1 : 0]).flat()]));
const spectrumCall = (fn) => calls.scmfd(3, 4, floats([512, 10, 30000,
  ...Array.from({ length: 512 }, (_, i) => fn(10 * Math.pow(3000, i / 511)))]));
const voiceFrames = (n = 10) => meterCall({ gr: 0, inRms: -20, outRms: -20, inPeak: -14, outPeak: -14 }, n);
// A line's parameter value as the page posts it (real units over the parameter's range).
const norm = (idx, real) => (idx === P.kMidUp || idx === P.kLowUp || idx === P.kHighUp ? (real + 80) / 70 : (real + 60) / 60);
const realOf = (idx, n) => (idx === P.kMidUp || idx === P.kLowUp || idx === P.kHighUp ? -80 + 70 * n : -60 + 60 * n);
const valuesSent = (sent, idx) => sent.filter((m) => m.msg === 'SPVFUI' && m.paramIdx === idx).map((m) => m.value);

const suite = pageSuite('farnic', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();

test('the page loads with the kit and the three-zone picture in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'FARNIC - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 27 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    missing: ['farnic-up', 'farnic-down', 'farnic-depthmode', 'farnic-uprange', 'farnic-downrange', 'farnic-attack',
      'farnic-lowdown', 'farnic-lowup', 'farnic-middown', 'farnic-midup', 'farnic-highdown', 'farnic-highup',
      'farnic-xlow', 'farnic-xhigh', 'farnic-in', 'farnic-output', 'farnic-lookahead', 'farnic-autolevel',
      'farnic-split', 'farnic-mix'].filter((id) => !document.getElementById(id)),
    isNostel: window.FARNIC.picture instanceof window.NuvelClean.pictures.Nostel,
    lower: [...document.querySelectorAll('.fc-farnic-lower')].map((e) => e.dataset.band),
    added: !!document.getElementById('fc-farnic-added'),
    order: [...document.getElementById('fc-nostel').children].map((e) => e.id || e.getAttribute('class'))
      .filter((k) => ['fc-farnic-added', 'fc-nostel-outline', 'fc-farnic-lower', 'fc-nostel-tip'].includes(k)),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/pictures-nostel.js',
    'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.deepEqual(facts.names, ['Depth', 'Time', 'Low', 'Mid', 'High', 'Up Amount', 'Down Amount', 'Low Upper Line',
    'Low Lower Line', 'Mid Upper Line', 'Mid Lower Line', 'High Upper Line', 'High Lower Line', 'Low-Mid Split',
    'Mid-High Split', 'In Level', 'Output', 'Mix', 'In', 'Track', 'Look Ahead', 'Depth Mode', 'Up Range',
    'Down Range', 'Attack', 'Auto Level', 'Split']);
  assert.equal(facts.title, 'FARNIC');
  assert.deepEqual(facts.legend, ['Vocal', 'Squashed']);
  assert.deepEqual(facts.dials, ['TIME', 'DEPTH', 'LOW', 'MID', 'HIGH']);
  assert.deepEqual(facts.missing, []);
  assert.ok(facts.isNostel && facts.added);
  assert.deepEqual(facts.lower, ['0', '1', '2']);
  assert.deepEqual(facts.order, ['fc-farnic-added', 'fc-nostel-outline', 'fc-farnic-lower', 'fc-farnic-lower',
    'fc-farnic-lower', 'fc-nostel-tip']);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence: Depth at 0, a band pushed down, a band lifted (its lower line lit), resting', async () => {
  const none = { gr: 0, active: true };
  const cases = [
    ['Depth 0', 0, [none, { gr: 4, active: true }, none], 'Nothing yet \u2014 Depth is at 0'],
    ['pushed down', 0.3, [none, { gr: 4, active: true }, none],
      'Squashing \u2014 the loud parts pushed down, the quiet parts lifted'],
    ['lifted', 0.3, [none, none, { gr: -3, active: true }], 'Squashing \u2014 quiet details coming up'],
    ['resting', 0.3, [none, none, none], 'Squashing \u2014 resting between the lines']
  ];
  for (const [what, depth, bands, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kDepth, depth));
    await host.call(bandsCall(120, 2500, bands));
    await host.call(voiceFrames());
    assert.equal(await statusOf(host.page), sentence, what);
    const lit = await host.page.evaluate(() => {
      window.FARNIC.picture.render();
      return [...document.querySelectorAll('.fc-farnic-lower')].map((e) => e.dataset.lit);
    });
    assert.deepEqual(lit, bands.map((b) => (b.gr < -0.5 ? '1' : '0')), what);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('a lifted band adds orange over the mountain', async () => {
  const host = await suite.open();
  for (let k = 0; k < 3; k++) await host.call(spectrumCall((hz) => (hz > 2500 ? -40 : -70)));
  await host.call(bandsCall(120, 2500, [{ gr: 0, active: true }, { gr: 0, active: true }, { gr: -6, active: true }]));
  const added = () => host.page.evaluate(() => {
    window.FARNIC.picture.render();
    return document.getElementById('fc-farnic-added').getAttribute('points');
  });
  assert.notEqual(await added(), '');
  await host.page.screenshot({ path: artefact('farnic-added.png') });
  await host.call(bandsCall(120, 2500, [{ gr: 0, active: true }, { gr: 0, active: true }, { gr: 0, active: false }]));
  assert.equal(await added(), '', 'an inactive band lifts nothing');
  assert.deepEqual(host.errors, []);
  await host.close();
});

// Where line i of the picture lies on the screen, at the middle of its zone.
const lineAt = (page, i, dy = 0) => page.evaluate(([k, d]) => {
  const p = window.FARNIC.picture;
  const r = p.svg.getBoundingClientRect();
  const z = p.zones()[k];
  return { x: r.left + (z.x0 + z.x1) / 2, y: r.top + p.lineY(k) + d };
}, [i, dy]);
async function drag(page, from, dy, alt = false) {
  if (alt) await page.keyboard.down('Alt');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + Math.sign(dy) * 3);
  await page.mouse.move(from.x, from.y + dy);
  await page.mouse.up();
  if (alt) await page.keyboard.up('Alt');
}

test('dragging lines: two dB a drawn dB; a lower line stops 1 dB under its upper one; Alt moves the set', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(calls.spvfd(P.kMidDown, norm(P.kMidDown, -30)));
  await host.call(calls.spvfd(P.kMidUp, norm(P.kMidUp, -50)));
  await host.take();
  // The mid lower line dragged far up: it stops at -31 dB; the upper line stays.
  await drag(page, await lineAt(page, 4), -60);
  let sent = await host.take();
  const lower = valuesSent(sent, P.kMidUp);
  assert.ok(Math.abs(realOf(P.kMidUp, lower[lower.length - 1]) + 31) < 1e-6, `${realOf(P.kMidUp, lower.pop())}`);
  assert.deepEqual(valuesSent(sent, P.kMidDown), []);

  // The mid upper line 10 px down: 2 x 10 (84 / 104) dB lower; the lower line is not moved.
  await drag(page, await lineAt(page, 1), 10);
  sent = await host.take();
  const upper = valuesSent(sent, P.kMidDown);
  assert.ok(Math.abs(realOf(P.kMidDown, upper[upper.length - 1]) - (-30 - 20 * 84 / 104)) < 1e-6);
  assert.deepEqual(valuesSent(sent, P.kMidUp), []);
  const tip = await page.evaluate(() => window.FARNIC.picture.tip);
  assert.equal(tip, null, 'the tooltip goes with the drag');

  // Alt on the low upper line: the three upper lines move together, each clamped to -60 .. 0.
  await host.call(calls.spvfd(P.kHighDown, norm(P.kHighDown, -2)));
  await host.take();
  await drag(page, await lineAt(page, 0), -4, true);
  sent = await host.take();
  const moved = [P.kLowDown, P.kMidDown, P.kHighDown].map((idx) => valuesSent(sent, idx).length > 0);
  assert.deepEqual(moved, [true, true, true]);
  const high = valuesSent(sent, P.kHighDown);
  assert.equal(realOf(P.kHighDown, high[high.length - 1]), 0, 'clamped at 0 dB');
  assert.deepEqual([P.kLowUp, P.kMidUp, P.kHighUp].map((idx) => valuesSent(sent, idx).length), [0, 0, 0]);

  // A double-click brings a lower line back to its default.
  await host.call(calls.spvfd(P.kHighUp, norm(P.kHighUp, -60)));
  await host.take();
  await page.mouse.dblclick((await lineAt(page, 5)).x, (await lineAt(page, 5)).y);
  sent = await host.take();
  assert.ok(Math.abs(realOf(P.kHighUp, valuesSent(sent, P.kHighUp).pop()) + 42) < 1e-6);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('both lines of a band clamped at the glass\'s top: below the drawn line the lower one, on it the upper', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(calls.spvfd(P.kMidDown, norm(P.kMidDown, 0)));
  await host.call(calls.spvfd(P.kMidUp, norm(P.kMidUp, -10)));
  const hits = await page.evaluate(() => {
    const p = window.FARNIC.picture;
    p.setSpectrum(10, 30000, Array.from({ length: 512 }, () => 0));
    const z = p.zones()[1];
    const x = (z.x0 + z.x1) / 2;
    const y = p.lineY(1);
    return { same: y === p.lineY(4), below: p.hitTest(x, y + 2), on: p.hitTest(x, y), above: p.hitTest(x, y - 2) };
  });
  assert.ok(hits.same, 'both lines at the same height');
  assert.deepEqual(hits.below, { kind: 'line', i: 4 });
  assert.deepEqual(hits.on, { kind: 'line', i: 1 });
  assert.deepEqual(hits.above, { kind: 'line', i: 1 });
  assert.deepEqual(host.errors, []);
  await host.close();
});
