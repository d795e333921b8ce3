'use strict';
// The TIVARN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values and meter records evaluated in the page as the plug-in sends them. The scripts, texts and dials, the
// stage picture, the Advanced texts and the status sentence by the TIVARN dial.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'tivarn');
const P = { kVoices: 1, kDoubles: 7, kTivarnIn: 9, kTivarn: 11 };
// The meter message: [4, n, then n records {input dB, output dB, correlation, energy dB}].
const recordsCall = (inDb, n) => calls.scmfd(0, 0,
  floats([4, n, ...Array.from({ length: n }, () => [inDb, inDb, 1, inDb]).flat()]));

const suite = pageSuite('tivarn', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
const cores = (page) => page.evaluate(() => {
  window.TIVARN.picture.render();
  return document.querySelectorAll('#nc-tivarn-discs .nc-tivarn-core').length;
});

test('the page loads with the kit and its picture in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'TIVARN - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    names: Array.from({ length: 13 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.TIVARN).sort(),
    isTivarn: window.TIVARN.picture instanceof window.NuvelClean.pictures.Tivarn,
    voice: !!document.getElementById('nc-tivarn-voice'),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-tivarn.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.names, ['Mode', 'Voices', 'Detune', 'Time', 'Humanize', 'Width', 'Tone', 'Doubles', 'Mix',
    'Tivarn In', 'Track', 'Tivarn', 'Apart']);
  assert.equal(facts.title, 'TIVARN');
  assert.deepEqual(facts.legend, ['Your vocal', 'Doubles']);
  // The small dials show their names alone.
  assert.deepEqual(facts.dials, ['TIVARN', '0 Thin \u2192 100 Thick', 'SPREAD', 'APART']);
  assert.equal(facts.line.length, 12);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isTivarn);
  assert.ok(facts.voice);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the singers on the stage follow Voices, the dial and Tivarn In; the status follows the dial', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  assert.equal(await cores(page), 2);
  await host.call(calls.spvfd(P.kVoices, 1));
  assert.equal(await cores(page), 4);
  await host.call(calls.spvfd(P.kTivarn, 0));
  assert.equal(await cores(page), 0, 'none with the dial at 0');
  await host.call(calls.spvfd(P.kTivarn, 0.2));
  await host.call(recordsCall(-20, 10));
  assert.equal(await statusOf(page), 'A hint of doubling');
  await host.call(calls.spvfd(P.kTivarnIn, 0));
  assert.equal(await cores(page), 0, 'none while off');
  await host.call(recordsCall(-20, 10));
  assert.equal(await statusOf(page), 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(host.errors, []);
  await host.close();
});
