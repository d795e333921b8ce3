'use strict';
// The LUVIAN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the curve message and the meter records evaluated in the page as the plug-in sends them. The transfer
// picture's waves, the status sentence and the page's texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'luvian');
const P = { kLuvianIn: 8, kLuvian: 10 };

// The curve message: [256, -48, 0] and 256 output levels from fn(input dB).
const curveCall = (fn) => calls.scmfd(1, 2,
  floats([256, -48, 0, ...Array.from({ length: 256 }, (_, i) => fn(-48 + 48 * i / 255))]));
// The meter message: [4, n] and n records {input RMS dB, output RMS dB, input peak, clip dB}.
const recordsCall = (inRmsDb, n) => calls.scmfd(0, 0,
  floats([4, n, ...Array.from({ length: n }, () => [inRmsDb, inRmsDb, 0.3, 0]).flat()]));

const suite = pageSuite('luvian', PAGE);

const waves = (page) => page.evaluate(() => {
  window.LUVIAN.picture.render();
  return ['fc-wave-in', 'fc-wave-out', 'fc-wave-bloom'].map((id) => document.getElementById(id).getAttribute('points'));
});
const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
const ys = (pts) => pts.trim().split(' ').map((p) => Number(p.split(',')[1]));

test('the page loads with the kit in order, its globals, parameters, texts and the transfer picture', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'LUVIAN - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelLuvianMacros', 'LUVIAN'].map((g) => typeof window[g]),
    names: Array.from({ length: 13 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    speed: [...document.querySelectorAll('#tape-speed .fc-seg')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.LUVIAN).sort(),
    isTransfer: window.LUVIAN.picture instanceof window.NuvelClean.pictures.Transfer,
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Drive', 'Round', 'Tone', 'Bump', 'Speed', 'Mix', 'Output', 'Auto Gain', 'Luvian In',
    'Track', 'Luvian', 'Roundness', 'Auto Level']);
  assert.equal(facts.title, 'LUVIAN');
  assert.deepEqual(facts.legend, ['Before', 'Rounded']);
  assert.deepEqual(facts.dials, ['LUVIAN', '0 Clean \u2192 100 Saturated', 'ROUND', '0 Crisp \u2192 100 Rounded']);
  assert.deepEqual(facts.speed, ['Slow', 'Medium', 'Fast']);
  assert.equal(facts.line.length, 14);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isTransfer);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the orange wave: the grey one before a curve and with the identity, rounded by a saturating curve', async () => {
  const host = await suite.open();
  const { page } = host;
  let [grey, orange, bloom] = await waves(page);
  assert.equal(orange, grey, 'no curve yet');
  assert.equal(bloom, orange);
  await host.call(curveCall((db) => db));
  [grey, orange] = await waves(page);
  ys(orange).forEach((y, i) => assert.ok(Math.abs(y - ys(grey)[i]) <= 0.11, `point ${i}: ${y} against ${ys(grey)[i]}`));
  // A curve that holds every level above -12 dB there: the tops flatten.
  await host.call(curveCall((db) => Math.min(db, -12)));
  [grey, orange] = await waves(page);
  const peak = (pts) => Math.max(...ys(pts).map((y) => Math.abs(72 - y)));
  assert.ok(peak(orange) < peak(grey) - 1, `${peak(orange)} against ${peak(grey)}: the same loudness, lower tops`);
  assert.ok(Number(await page.evaluate(() => window.LUVIAN.picture.svg.dataset.flat)) > 0.1);
  await page.screenshot({ path: artefact('luvian-curve.png') });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('Luvian In off: the off sentence and no orange line', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(curveCall((db) => Math.min(db, -12)));
  await host.call(calls.spvfd(P.kLuvianIn, 0));
  await host.call(recordsCall(-20, 10));
  const [, orange, bloom] = await waves(host.page);
  assert.equal(orange, '');
  assert.equal(bloom, '');
  assert.equal(await statusOf(host.page), 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status band follows the LUVIAN dial while audio comes in; records at -60 dB count as none', async () => {
  const cases = [[4, -20, 'Clean \u2014 nothing added yet'], [50, -20, 'Warm and rounded \u2014 softer edges, no fizz'],
    [70, -20, 'Thick \u2014 a lot of tape'], [95, -20, 'Thick \u2014 a lot of tape'], [50, -60, 'Waiting for audio']];
  for (const [dial, inRmsDb, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kLuvian, dial / 100));
    await host.call(recordsCall(inRmsDb, 10));
    assert.equal(await statusOf(host.page), sentence, `LUVIAN ${dial} %, input ${inRmsDb} dB`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('600 ms without audio brings the idle sentence back', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(calls.spvfd(P.kLuvian, 0.5));
  await host.call(recordsCall(-20, 10));
  assert.equal(await statusOf(host.page), 'Warm and rounded \u2014 softer edges, no fizz');
  await host.advance(590);
  assert.equal(await statusOf(host.page), 'Warm and rounded \u2014 softer edges, no fizz', 'still within 600 ms');
  await host.advance(20);
  assert.equal(await statusOf(host.page), 'Waiting for audio');
  await host.close();
});
