'use strict';
// The PARVEL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and meter messages evaluated in the page as the plug-in sends them. The page's texts and
// layers, the Advanced readouts (the infinite ratio, "off" and "+12 dB"), the depth of the reduction, the status
// and the window standing still without signal.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'parvel');
const P = { kRatio: 1, kMix: 11, kLookahead: 12, kIn: 13, kRmsExtra: 18, kKneeExtra: 19 };
const NAMES = ['Default', 'Barely There', 'Clean Leveler', 'Peak Guard', 'Word Evener', 'Shout Tamer', 'Slow Ride',
  'Punch Through', 'Tight Rap', 'Fast Clamp', 'Hook Lock', 'Broadcast Voice', 'Parallel Slam'];

const suite = pageSuite('parvel', PAGE);

const readout = (page, id) => page.evaluate((i) =>
  document.getElementById(i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);
const statusOf = (page) => page.evaluate(() => document.querySelector('#fc-status .fc-status-text').textContent);
const depthOf = (page) => page.evaluate(() => {
  window.PARVEL.picture.render();
  const pts = document.getElementById('fc-wave-out').getAttribute('points').split(' ');
  return Math.max(...pts.map((p) => Number(p.split(',')[1])));
});

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'PARVEL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 24 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.PARVEL).sort(),
    order: [...window.PARVEL.picture.svg.children].map((e) => e.id || e.tagName)
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/pictures-parvel.js',
    'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.deepEqual(facts.names, ['Threshold', 'Ratio', 'Knee', 'Attack', 'Release', 'Auto Release', 'Makeup',
    'Auto Makeup', 'Detector', 'RMS Window', 'SC HPF', 'Mix', 'Lookahead', 'In', 'Track', 'Parvel', 'Speed',
    'Adaptive Makeup', 'Longer RMS', 'Wider Knee', 'Limiter', 'Ceiling', 'Limiter Release', 'Auto Level']);
  assert.equal(facts.title, 'PARVEL');
  assert.deepEqual(facts.legend, ['Vocal', 'How hard it\'s holding']);
  assert.deepEqual(facts.dials, ['SPEED', 'PARVEL', 'BLEND']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-wave-in', 'fc-wave-bloom', 'fc-wave-out']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the Advanced readouts: the infinite ratio, Longer RMS and Wider knee off at 0, the look-ahead\'s 2 ms', async () => {
  const host = await suite.open({ height: 520 });
  const ratioNorm = (v) => Math.log(v) / Math.log(100);
  const cases = [
    [P.kRatio, ratioNorm(100), 'comp-ratio', '\u221e : 1'], [P.kRatio, ratioNorm(4), 'comp-ratio', '4.0 : 1'],
    [P.kRmsExtra, 0, 'comp-longer', 'off'], [P.kRmsExtra, 100 / 450, 'comp-longer', '+100 ms'],
    [P.kKneeExtra, 0, 'comp-wider', 'off'], [P.kKneeExtra, 12 / 48, 'comp-wider', '+12 dB']
  ];
  for (const [idx, norm, id, text] of cases) {
    await host.call(calls.spvfd(idx, norm));
    assert.equal(await readout(host.page, id), text, `${id} at ${norm}`);
  }
  const look = await host.page.evaluate(() => document.querySelector('#comp-lookahead .fc-block-line').textContent);
  assert.equal(look, 'Sees each word 2 ms early');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the reduction hangs 3.2 px a dB from the top, 64 px from 20 dB; none with In off', async () => {
  for (const [gr, depth] of [[0, 0], [10, 32], [20, 64], [35, 64]]) {
    const host = await suite.open();
    await host.call(meterCall({ gr, inRms: -20, inPeak: -14, outRms: -20, outPeak: -14 }, 100));
    assert.ok(Math.abs((await depthOf(host.page)) - depth) < 0.06, `${gr} dB`);
    await host.close();
  }
  const off = await suite.open();
  await off.call(calls.spvfd(P.kIn, 0));
  await off.call(meterCall({ gr: 12, inRms: -20, inPeak: -14, outRms: -20, outPeak: -14 }, 100));
  assert.equal(await depthOf(off.page), 0);
  assert.equal(await statusOf(off.page), 'Off \u2014 you\'re hearing your original vocal');
  await off.page.screenshot({ path: artefact('parvel-off.png') });
  await off.close();
});

test('the status follows the gain reduction; an output over 0 dBFS shows the clip sentence', async () => {
  const cases = [
    [{ gr: 0.5, inRms: -20, outPeak: -3 }, 'Barely holding \u2014 raise Parvel for more'],
    [{ gr: 6, inRms: -20, outPeak: -3 }, 'Holding steady \u2014 tight and even'],
    [{ gr: 20, inRms: -20, outPeak: -3 }, 'Squashing \u2014 pull Parvel back a little'],
    [{ gr: 6, inRms: -20, outPeak: 0.5 }, 'Too loud \u2014 turn Volume down a little'],
    [{ gr: 6, inRms: -70, outPeak: -60 }, 'Waiting for audio']
  ];
  for (const [frame, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall(frame, 10));
    assert.equal(await statusOf(host.page), sentence, JSON.stringify(frame));
    await host.close();
  }
});

test('with the host stopped and the input at -60 dBFS the window stands still', async () => {
  const host = await suite.open();
  await host.call(meterCall({ gr: 6, inRms: -60, inPeak: -57, outPeak: -60 }, 60, false));
  assert.equal(await host.page.evaluate(() => window.PARVEL.picture.history.columns), 0);
  await host.call(meterCall({ gr: 6, inRms: -20, inPeak: -17, outPeak: -20 }, 60, false));
  assert.ok(await host.page.evaluate(() => window.PARVEL.picture.history.columns) > 0, 'a signal scrolls it');
  assert.deepEqual(host.errors, []);
  await host.close();
});
