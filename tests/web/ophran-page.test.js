'use strict';
// The OPHRAN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, the noise message and meter messages evaluated in the page as the plug-in sends them. The
// noise band, the status sentence, the page's texts and its Advanced readouts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'ophran');
const P = { kRoom: 4, kRelease: 5, kMix: 9, kPower: 10 };
const NAMES = ['Default', 'Light Room Tone', 'Gentle Always-On', 'Keep The Air', 'Hiss Remover', 'Laptop Fan',
  'Rumble And Hum', 'Noisy Preamp', 'Spoken Voice Clean', 'Before Heavy Brightening', 'Phone Recording Rescue',
  'Heavy Clean'];
const h = (db) => 50 * Math.pow(Math.min(1, Math.max(0, (db + 84) / 84)), 1.6);
const tallest = (pts) => Math.max(...pts.trim().split(' ').map((p) => 72 - Number(p.split(',')[1])));
const noiseCall = (learned, db, msgTag = 2) => calls.scmfd(2, msgTag, floats([learned, db]));

const suite = pageSuite('ophran', PAGE);

const shapeOf = (page) => page.evaluate(() => {
  window.OPHRAN.picture.render();
  const svg = window.OPHRAN.picture.svg;
  return {
    band: document.getElementById('fc-ophran-noise').getAttribute('points'),
    out: document.getElementById('fc-ophran-out').getAttribute('points'),
    input: document.getElementById('fc-ophran-in').getAttribute('points'),
    learned: svg.getAttribute('data-learned'),
    noise: svg.getAttribute('data-noise'),
    columns: Number(svg.getAttribute('data-columns')),
    status: document.querySelector('#fc-status .fc-status-text').textContent
  };
});
const readout = (page, id) => page.evaluate((i) =>
  document.querySelector('#' + i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'OPHRAN - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelOphranMacros', 'OPHRAN'].map((g) => typeof window[g]),
    names: Array.from({ length: 12 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-dial-line')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.OPHRAN).sort(),
    order: [...window.OPHRAN.picture.svg.children].map((e) => e.id || e.tagName),
    learned: window.OPHRAN.picture.svg.getAttribute('data-learned')
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-ophran.js', false],
    ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Ophran', 'Keep Air', 'Reduction', 'Threshold', 'Room', 'Release', 'Top',
    'Learning', 'Keep Learning', 'Mix', 'On', 'Track']);
  assert.equal(facts.title, 'OPHRAN');
  assert.deepEqual(facts.legend, ['Before', 'Cleaned']);
  assert.deepEqual(facts.dials, ['OPHRAN', '0 Off \u2192 100 Strong', 'KEEP AIR', '0 Clean \u2192 100 Airy']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-ophran-in', 'fc-ophran-noise', 'fc-ophran-bloom',
    'fc-ophran-out']);
  assert.equal(facts.learned, '0', 'no noise known before the plug-in says so');
  // The page's own defaults until the plug-in's values come.
  const readouts = [];
  for (const id of ['ophran-reduction', 'ophran-threshold', 'ophran-room', 'ophran-release', 'ophran-top',
    'ophran-mix']) readouts.push(await readout(page, id));
  assert.deepEqual(readouts, ['20.0 dB', '12.0 dB', '18 dB under', '20 ms', '60 %', 'full effect']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the noise band: none while not learned, at the level + 9 dB once learned; the status follows', async () => {
  const host = await suite.open({ clock: 'manual' });
  const frame = { inRms: -40, inPeak: -30, outPeak: -45 };
  await host.call(noiseCall(0, -60));
  await host.call(meterCall(frame, 150));
  let s = await shapeOf(host.page);
  assert.equal(tallest(s.band), 0, 'no band before learning, whatever the level');
  assert.equal(s.status, 'Learning the noise \u2014 play a gap');
  assert.equal(s.learned, '0');
  await host.call(noiseCall(1, -60));
  // The status picker holds a sentence 400 ms on the clock before it changes.
  await host.advance(450);
  await host.call(meterCall(frame, 150));
  s = await shapeOf(host.page);
  assert.ok(Math.abs(tallest(s.band) - h(-51)) < 0.06, `band ${tallest(s.band)}`);
  assert.ok(Math.abs(tallest(s.input) - h(-30)) < 0.06);
  assert.ok(Math.abs(tallest(s.out) - h(-45)) < 0.06);
  assert.deepEqual([s.learned, s.noise], ['1', '-60.0']);
  assert.equal(s.status, 'Cleaning the quiet parts \u2014 the voice untouched');
  // A message of another tag is not the noise message.
  await host.call(noiseCall(0, -20, 3));
  assert.equal((await shapeOf(host.page)).learned, '1');
  await host.page.screenshot({ path: artefact('ophran-band.png') });
  // Off: the output is drawn as nothing, and the off sentence.
  await host.call(calls.spvfd(P.kPower, 0));
  await host.call(meterCall(frame, 1000));
  s = await shapeOf(host.page);
  assert.equal(tallest(s.out), 0);
  assert.equal(s.status, 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the host stopped and no input above -70 dB: the picture stands still, the status still hears the frames',
  async () => {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall({ inRms: -80, inPeak: -75, outPeak: -80 }, 100, false));
    assert.equal((await shapeOf(host.page)).columns, 0);
    await host.call(meterCall({ inRms: -69, inPeak: -60, outPeak: -70 }, 100, false));
    const s = await shapeOf(host.page);
    assert.ok(s.columns > 0, 'a signal scrolls it');
    assert.equal(s.status, 'Learning the noise \u2014 play a gap');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('readouts: Room "off" from 59.95, Blend "full effect" and "original", Release "20 ms" and "150 ms"', async () => {
  const host = await suite.open();
  const { page } = host;
  const norm = { kRoom: (v) => (v - 10) / 50, kMix: (v) => v / 100, kRelease: (v) => Math.log(v / 10) / Math.log(50) };
  const cases = [['kRoom', 59.95, 'ophran-room', 'off'], ['kRoom', 59.9, 'ophran-room', '60 dB under'],
    ['kMix', 100, 'ophran-mix', 'full effect'], ['kMix', 0, 'ophran-mix', 'original'],
    ['kRelease', 20, 'ophran-release', '20 ms'], ['kRelease', 150, 'ophran-release', '150 ms']];
  for (const [key, value, id, text] of cases) {
    await host.call(calls.spvfd(P[key], norm[key](value)));
    assert.equal(await readout(page, id), text, `${key} ${value}`);
  }
  assert.deepEqual(host.errors, []);
  await host.close();
});
