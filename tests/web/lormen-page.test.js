'use strict';
// The LORMEN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, the macro links and meter messages evaluated in the page as the plug-in sends them. The
// Lormen picture's shapes, the status sentence, the Advanced readouts and the page's texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'lormen');
const NAMES = ['Default', 'Gentle Hold', 'Smooth Leveler', 'Second In Line', 'Soft Singer Even', 'Rap Body',
  'Ballad Warmth', 'Thick And Slow', 'Intimate Close', 'Backing Vocal Bed', 'Stack Hold', 'Heavy Lormen',
  'Parallel Thicken'];
const DIALS = ['lormen-peak', 'lormen-gain', 'lormen-emphasis', 'lormen-mix'];
const waveHeight = (db) => 50 * Math.pow(Math.min(1, Math.max(0, (db + 48) / 48)), 2);

const suite = pageSuite('lormen', PAGE);

const readouts = (page) => page.evaluate((ids) => ids.map((id) =>
  document.querySelector('#' + id).closest('.fc-unit').querySelector('.fc-dial-line').textContent), DIALS);
const shapes = (page) => page.evaluate(() => {
  window.LORMEN.picture.render();
  return {
    inPts: document.getElementById('fc-wave-in').getAttribute('points'),
    outPts: document.getElementById('fc-wave-out').getAttribute('points'),
    bloom: document.getElementById('fc-wave-bloom').getAttribute('points'),
    columns: Number(window.LORMEN.picture.svg.getAttribute('data-columns')),
    status: document.querySelector('#fc-status .fc-status-text').textContent
  };
});
// The tallest half-height of a mirrored outline.
const tallest = (pts) => Math.max(...pts.trim().split(' ').map((p) => 72 - Number(p.split(',')[1])));

test('the page loads with the kit in order, its globals, parameters, texts, controls and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'LORMEN - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelLormenMacros', 'LORMEN'].map((g) => typeof window[g]),
    names: Array.from({ length: 14 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-dial-line')]
      .map((e) => e.textContent),
    mode: [...document.querySelectorAll('#lormen-mode .fc-seg')].map((e) => e.textContent),
    bass: [...document.querySelectorAll('#lormen-schpf .fc-seg')].map((e) => [e.textContent, e.getAttribute('aria-label')]),
    voicing: [...document.querySelectorAll('#lormen-voicing .fc-seg')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.LORMEN).sort(),
    isLormen: window.LORMEN.picture instanceof window.NuvelClean.pictures.Lormen,
    order: [...window.LORMEN.picture.svg.children].map((e) => e.id || e.tagName),
    line0: (() => {
      const l = window.LORMEN.picture.svg.querySelector('line');
      return ['x1', 'y1', 'x2', 'y2', 'stroke', 'stroke-width'].map((k) => l.getAttribute(k));
    })(),
    fills: ['fc-wave-in', 'fc-wave-bloom', 'fc-wave-out'].map((id) => document.getElementById(id).getAttribute('fill')),
    meterControl: !!document.querySelector('[aria-label="Meter"]')
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-lormen.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Peak Reduction', 'Gain', 'Mode', 'Emphasis', 'SC HPF', 'Meter', 'Mix', 'Track',
    'Lormen', 'Color', 'On', 'Voicing', 'Fast Catch', 'Auto Level']);
  assert.equal(facts.title, 'LORMEN');
  assert.deepEqual(facts.legend, ['Before', 'Glued']);
  assert.deepEqual(facts.dials, ['LORMEN', '0 Natural \u2192 100 Glued', 'COLOR', '0 Clean \u2192 100 Warm']);
  assert.deepEqual(facts.mode, ['Compress', 'Limit']);
  assert.deepEqual(facts.bass, [['Off', 'off'], ['60 Hz', '60 Hz'], ['120 Hz', '120 Hz']]);
  assert.deepEqual(facts.voicing, ['Warm', 'Open']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.equal(facts.isLormen, true);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-wave-in', 'fc-wave-bloom', 'fc-wave-out']);
  assert.deepEqual(facts.line0, ['0', '72', '672', '72', '#26282D', '1']);
  assert.deepEqual(facts.fills, ['#3C3F46', '#FF6A3D', '#E85A30']);
  assert.equal(facts.meterControl, false, 'Meter has no control on the page');
  // The page's own defaults: Peak Reduction 40, Gain 0 dB, Emphasis -3 dB, Mix 100 %.
  assert.deepEqual(await readouts(page), ['40', '0 dB', '\u22123 dB', 'full effect']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the Advanced readouts: Emphasis with the minus sign, the blend\'s ends', async () => {
  const host = await suite.open();
  const cases = [
    [[[3, 2.96 / 12], [6, 0.9996]], ['40', '0 dB', '\u22123 dB', 'full effect']],
    [[[3, 6.04 / 12], [6, 0.0004], [0, 0.445], [1, 22.37 / 50]], ['45', '+2.4 dB', '0 dB', 'original']],
    [[[6, 0.504]], ['45', '+2.4 dB', '0 dB', '50 %']]
  ];
  for (const [values, want] of cases) {
    for (const [idx, n] of values) await host.call(calls.spvfd(idx, n));
    assert.deepEqual(await readouts(host.page), want, JSON.stringify(values));
  }
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the picture: input and smoothed output shapes from the meter frames; flat output while off', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(meterCall({ gr: 5, inRms: -12, inPeak: -6, outPeak: -12 }, 40));
  const on = await shapes(host.page);
  assert.ok(on.columns > 0);
  assert.ok(Math.abs(tallest(on.inPts) - waveHeight(-6)) < 0.06, on.inPts);
  assert.ok(Math.abs(tallest(on.outPts) - waveHeight(-12)) < 0.06, on.outPts);
  assert.equal(on.bloom, on.outPts);
  assert.equal(on.status, 'Gently holding \u2014 smooth and glued');
  await host.page.screenshot({ path: artefact('lormen-on.png') });
  await host.close();

  const off = await suite.open({ clock: 'manual' });
  await off.call(calls.spvfd(10, 0));
  await off.call(meterCall({ gr: 5, inRms: -12, inPeak: -6, outPeak: -12 }, 40));
  const s = await shapes(off.page);
  assert.ok(Math.abs(tallest(s.inPts) - waveHeight(-6)) < 0.06, 'the input keeps drawing');
  assert.equal(tallest(s.outPts), 0, 'the output stays flat');
  assert.equal(s.status, 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(off.errors, []);
  await off.close();
});

test('the window stands still without a playing host or a signal', async () => {
  const host = await suite.open();
  await host.call(meterCall({ gr: 6, inRms: -80, inPeak: -77, outPeak: -80 }, 40, false));
  assert.equal((await shapes(host.page)).columns, 0);
  await host.close();
});

test('the status sentence follows the gain reduction', async () => {
  const cases = [
    [{ gr: 0.2, inRms: -20, inPeak: -14, outPeak: -12 }, 'Barely touching \u2014 raise Lormen for more'],
    [{ gr: 2, inRms: -20, inPeak: -14, outPeak: -12 }, 'Light hold \u2014 smooth and natural'],
    [{ gr: 9, inRms: -20, inPeak: -14, outPeak: -12 }, 'Holding tight \u2014 thick and glued'],
    [{ gr: 15, inRms: -20, inPeak: -14, outPeak: -12 }, 'Squashing \u2014 pull Lormen back a little'],
    [{ gr: 5, inRms: -20, inPeak: -14, outPeak: 0.5 }, 'Too loud \u2014 turn Volume down a little']
  ];
  for (const [frame, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall(frame, 10));
    assert.equal((await shapes(host.page)).status, sentence, JSON.stringify(frame));
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});
