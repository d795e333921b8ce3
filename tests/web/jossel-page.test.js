'use strict';
// The JOSSEL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, the macro links and meter messages evaluated in the page as the plug-in sends them. The
// page's texts and controls, the Advanced readouts, the macro dials and the status sentence.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, commandOf } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'jossel');
const NAMES = ['Default', 'Gentle Touch', 'Upfront Lead', 'Smooth Singer', 'Loud Singer Tamer', 'Rap Jossel',
  'Consonant Snap', 'Backing Vocals Tight', 'In Your Face', 'Whisper Up Close', 'Ad-lib Bite', 'Aggressive Hook',
  'Parallel Crush', 'Peaks Only'];
const ADVANCED = ['jossel-input', 'jossel-attack', 'jossel-release', 'jossel-makeup', 'jossel-mix', 'jossel-output',
  'jossel-headroom'];

const suite = pageSuite('jossel', PAGE);

const readouts = (page) => page.evaluate((ids) => ids.map((id) =>
  document.querySelector('#' + id).closest('.fc-unit').querySelector('.fc-dial-line').textContent), ADVANCED);

test('the page loads with the kit in order, its globals, parameters, texts and controls', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'JOSSEL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    style: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    globals: ['NuvelJosselMacros', 'JOSSEL'].map((g) => typeof window[g]),
    names: Array.from({ length: 17 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    strength: [...document.querySelectorAll('#jossel-ratio .fc-seg')].map((e) => [e.textContent, e.getAttribute('aria-label')]),
    bass: [...document.querySelectorAll('#jossel-schpf .fc-seg')].map((e) => [e.textContent, e.getAttribute('aria-label')]),
    voicing: [...document.querySelectorAll('#jossel-voicing .fc-seg')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.JOSSEL).sort(),
    P: window.JOSSEL.P
  }));
  assert.deepEqual(facts.style, ['kit/clean/css/clean.css']);
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Input', 'Output', 'Attack', 'Release', 'Ratio', 'Meter', 'SC HPF', 'Mix', 'Track',
    'Jossel', 'Speed', 'Make-up', 'On', 'Headroom', 'Wide Gain', 'Voicing', 'Auto Level']);
  assert.equal(facts.title, 'JOSSEL');
  assert.deepEqual(facts.dials, ['JOSSEL', '0 Natural \u2192 100 In your face', 'SPEED', '0 Smooth \u2192 100 Snappy']);
  assert.deepEqual(facts.strength, [['Soft', '4 : 1'], ['Firm', '8 : 1'], ['Hard', '12 : 1'], ['Wall', '20 : 1'],
    ['All', 'All']]);
  assert.deepEqual(facts.bass, [['Off', 'off'], ['60 Hz', '60 Hz'], ['120 Hz', '120 Hz']]);
  assert.deepEqual(facts.voicing, ['Open', 'Vintage']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'status']);
  assert.equal(facts.P.evenness, 9);
  assert.equal(facts.P.amount, 9);
  // The page's own defaults before the plug-in speaks.
  assert.deepEqual(await readouts(page), ['0 dB', '260 \u00b5s', '140 ms', '0 dB', 'full effect', '0 dB', '0 dB']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the Advanced readouts follow the plug-in\'s values', async () => {
  const host = await suite.open();
  const { page } = host;
  // Input -0.14 dB, Attack 7, Release 7, Make-up 5.23 dB, Mix 50.4 %, Output 8 dB, Headroom 20 dB (normalised).
  const values = [[0, 19.86 / 60], [2, 1], [3, 1], [11, 29.23 / 48], [7, 0.504], [1, 38 / 50], [13, 20 / 30]];
  for (const [idx, n] of values) await host.call(calls.spvfd(idx, n));
  assert.deepEqual(await readouts(page), ['\u22120.1 dB', '20 \u00b5s', '50 ms', '+5.2 dB', '50 %', '+8 dB', '+20 dB']);
  await host.call(calls.spvfd(7, 0.0004));
  assert.equal((await readouts(page))[4], 'original');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the macro dials: the plug-in maps both, a double-click sends macroHome', async () => {
  const host = await suite.open();
  const { page } = host;
  const custom = () => page.evaluate(() => ['jossel-jossel', 'jossel-speed'].map((id) =>
    document.querySelector(`#${id}[data-custom], #${id} [data-custom]`).getAttribute('data-custom')));
  assert.deepEqual(await custom(), ['1', '1'], 'before the links: the page defaults are off the curves');
  await host.call(calls.scvfd(1, 1.0));
  assert.deepEqual(await custom(), ['0', '0'], 'links 1.0: neither dial shows as custom');
  await host.take();
  await page.locator('#jossel-jossel').dblclick();
  const commands = (await host.take()).map(commandOf).filter(Boolean);
  assert.deepEqual(commands.filter((c) => c.cmd === 'macroHome'), [{ cmd: 'macroHome', idx: 9 }]);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence follows the gain reduction; On off shows the off sentence', async () => {
  const cases = [
    [{ gr: 0.2, inRms: -20, inPeak: -14, outPeak: -12 }, 'Barely touching the vocal \u2014 raise Jossel if you want more'],
    [{ gr: 5, inRms: -20, inPeak: -14, outPeak: -12 }, 'Working well \u2014 every word comes through'],
    [{ gr: 15, inRms: -20, inPeak: -14, outPeak: -12 }, 'Squeezing \u2014 pull Jossel back if it sounds flat or pumping'],
    [{ gr: 5, inRms: -20, inPeak: -14, outPeak: 0.5 }, 'Too loud \u2014 turn Volume down a little'],
    [{ gr: 5, inRms: -70, inPeak: -67, outPeak: -60 }, 'Waiting for audio']
  ];
  for (const [frame, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    assert.equal(await host.statusAfter([meterCall(frame, 10)]), sentence, JSON.stringify(frame));
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const host = await suite.open({ clock: 'manual' });
  await host.call(calls.spvfd(12, 0));
  assert.equal(await host.statusAfter([meterCall({ gr: 5, inRms: -20, inPeak: -14, outPeak: -12 }, 10)]),
    'Off \u2014 you\'re hearing your original vocal');
  await host.close();
});
