'use strict';
// The RUSKAN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values and meter records evaluated in the page as the plug-in sends them. The scripts, texts and dials, the two
// sides in the picture, the status sentence by the dials, and In off.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'ruskan');
const P = { kIn: 7, kRuskan: 9, kMotion: 10 };
// The meter message: [4, n, then n records {input dB, output dB, LFO phase}].
const recordsCall = (inDb, n) => calls.scmfd(0, 0, floats([4, n, ...Array.from({ length: n }, () => [inDb, inDb, 0.5]).flat()]));

const suite = pageSuite('ruskan', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();

test('the page loads with the kit and its picture in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'RUSKAN - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    names: Array.from({ length: 11 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.RUSKAN).sort(),
    isRuskan: window.RUSKAN.picture instanceof window.NuvelClean.pictures.Ruskan,
    sides: ['nc-ruskan-left', 'nc-ruskan-right'].map((id) => document.getElementById(id).getAttribute('points') !== ''),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-ruskan.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.names, ['Mode', 'Rate', 'Depth', 'Voices', 'Spread', 'Tone', 'Mix', 'In', 'Track', 'Ruskan',
    'Motion']);
  assert.equal(facts.title, 'RUSKAN');
  assert.deepEqual(facts.legend, ['One voice', 'Ruskan']);
  // The small dial shows its name alone.
  assert.deepEqual(facts.dials, ['RUSKAN', '0 Narrow \u2192 100 Wide', 'MOTION']);
  assert.equal(facts.line.length, 12);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isRuskan);
  assert.deepEqual(facts.sides, [true, true]);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status follows the dials while audio comes in; In off hides the sides', async () => {
  const cases = [[0.6, 0.3, 'Wide and gently moving \u2014 bigger than one voice'], [0.2, 0.3, 'A touch wider'],
    [0.2, 0.8, 'Swirling \u2014 full chorus']];
  for (const [ruskan, motion, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kRuskan, ruskan));
    await host.call(calls.spvfd(P.kMotion, motion));
    await host.call(recordsCall(-20, 10));
    assert.equal(await statusOf(host.page), sentence, `RUSKAN ${ruskan}, MOTION ${motion}`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const host = await suite.open({ clock: 'manual' });
  await host.call(calls.spvfd(P.kIn, 0));
  await host.call(recordsCall(-20, 10));
  assert.equal(await statusOf(host.page), 'Off \u2014 you\'re hearing your original vocal');
  assert.equal(await host.page.evaluate(() => {
    window.RUSKAN.picture.render();
    return document.getElementById('nc-ruskan-left').getAttribute('points');
  }), '');
  await host.close();
});
