'use strict';
// The NOLVEA page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, spectrum and meter messages evaluated in the page as the plug-in sends them. The page's texts
// and layers, the orange only where the added spectrum rises above the mountain (none at -200 dB, none with In
// off), the status sentences from the meter value and the Advanced readings.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'nolvea');
const P = { kMidFrom: 2, kHighFrom: 3, kDrive: 4, kOutputDb: 6, kIn: 7, kTop: 10 };

// 512 points from 10 Hz to 30 kHz: the dry signal at dryDb, the added signal at added(hz).
function spectrumCall(dryDb, added, msgTag = 4) {
  const values = [512, 10, 30000];
  const hz = (i) => 10 * Math.pow(3000, i / 511);
  for (let i = 0; i < 512; i++) values.push(dryDb);
  for (let i = 0; i < 512; i++) values.push(added(hz(i)));
  return calls.scmfd(3, msgTag, floats(values));
}

const suite = pageSuite('nolvea', PAGE);

const drawn = (page) => page.evaluate(() => {
  window.NOLVEA.picture.render();
  const svg = window.NOLVEA.picture.svg;
  return {
    added: Number(svg.getAttribute('data-added')),
    area: Number(svg.getAttribute('data-addedArea')),
    out: document.getElementById('fc-wave-out').getAttribute('points'),
    status: document.querySelector('#fc-status .fc-status-text').textContent
  };
});
const readout = (page, id) => page.evaluate((i) =>
  document.querySelector('#' + i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'NOLVEA - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    names: Array.from({ length: 13 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    units: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.getAttribute('data-info-units')),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.NOLVEA).sort(),
    svg: window.NOLVEA.picture.svg.id,
    order: [...window.NOLVEA.picture.svg.children].map((e) => e.id || e.tagName),
    labels: [...window.NOLVEA.picture.svg.querySelectorAll('text')].map((e) => e.textContent)
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-nolvea.js', false],
    ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.names, ['Mid Nolvea', 'High Nolvea', 'Mid From', 'High From', 'Drive', 'Mix', 'Output', 'In',
    'Track', 'Transients', 'Top', 'Snap', 'Auto Level']);
  assert.equal(facts.title, 'NOLVEA');
  assert.deepEqual(facts.legend, ['Vocal', 'Air added']);
  assert.deepEqual(facts.dials, ['MID NOLVEA', '0 Off \u2192 100 Full', 'HIGH NOLVEA', '0 Off \u2192 100 Full']);
  assert.deepEqual(facts.units, ['1', '1']);
  assert.equal(facts.line.length, 15);
  assert.equal(facts.line[10], 'Presence Only');
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.equal(facts.svg, 'fc-nolvea');
  assert.deepEqual(facts.order, ['defs', 'line', 'POLYGON'.toLowerCase(), 'fc-wave-out', 'fc-wave-in', 'text', 'text',
    'text']);
  assert.deepEqual(facts.labels, ['100', '1k', '10k']);
  const empty = await drawn(page);
  assert.equal(empty.added, 0, 'nothing drawn before a spectrum');
  assert.equal(empty.out, '');
  assert.equal(empty.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the orange: none at -200 dB, above the mountain where the added signal is near it, gone with In off',
  async () => {
    const host = await suite.open();
    await host.call(spectrumCall(-60, () => -200));
    let d = await drawn(host.page);
    assert.equal(d.added, 0, 'an added spectrum at -200 dB shows no orange');
    assert.equal(d.area, 0);
    // The added signal 6 dB under the mountain above 3 kHz: about 1 dB of power sum there, about 1.2 px.
    for (let i = 0; i < 12; i++) await host.call(spectrumCall(-60, (hz) => (hz > 3000 ? -66 : -200)));
    d = await drawn(host.page);
    assert.ok(d.added > 40 && d.added < 60, `columns ${d.added}`);
    assert.ok(d.area > 150, `area ${d.area}`);
    await host.page.screenshot({ path: artefact('nolvea-added.png') });
    // A message of another tag is no spectrum.
    await host.call(spectrumCall(-60, () => -200, 5));
    assert.equal((await drawn(host.page)).added, d.added);
    await host.call(calls.spvfd(P.kIn, 0));
    d = await drawn(host.page);
    assert.equal(d.added, 0, 'In off: only the mountain');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('status: the meter value picks the sentence; In off and a clipping output have their own', async () => {
  const host = await suite.open({ clock: 'manual' });
  const frame = (gr, outPeak = -10) => meterCall({ gr, inRms: -20, outRms: -20, inPeak: -10, outPeak }, 25);
  // 100 ms of frames, then the clock moved on by as much: the frames of a playing host.
  const play = async (gr, ms, outPeak) => {
    let status = '';
    for (let t = 0; t < ms; t += 100) {
      status = await host.statusAfter([frame(gr, outPeak)]);
      await host.advance(100);
    }
    return status;
  };
  assert.equal(await host.statusAfter([frame(29)]), 'Nothing added yet');
  // The sentence holds 800 ms on the clock before it changes.
  assert.equal(await play(54, 500), 'Nothing added yet', 'held');
  assert.equal(await play(54, 500), 'A lot of air \u2014 back off if S\'s get sharp');
  assert.equal(await play(40, 900, 1), 'Too loud \u2014 turn Output down a little in Advanced');
  await host.call(calls.spvfd(P.kIn, 0));
  assert.equal(await host.statusAfter([frame(40)]), 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('readings: frequencies in kHz, Drive in %, Output and Top to 0.1 dB with halves towards +infinity', async () => {
  const host = await suite.open();
  const { page } = host;
  const norm = {
    kMidFrom: (v) => Math.log(v / 1500) / Math.log(5000 / 1500),
    kHighFrom: (v) => Math.log(v / 5000) / Math.log(12000 / 5000),
    kDrive: (v) => v / 100,
    kOutputDb: (v) => (v + 12) / 24,
    kTop: (v) => (v + 12) / 24
  };
  const cases = [['kMidFrom', 1500, 'nolvea-midfrom', '1.50 kHz'], ['kHighFrom', 10000, 'nolvea-highfrom', '10.0 kHz'],
    ['kHighFrom', 8840, 'nolvea-highfrom', '8.84 kHz'], ['kDrive', 73, 'nolvea-drive', '73 %'],
    ['kOutputDb', -6, 'nolvea-output', '\u22126 dB'], ['kOutputDb', 0.24, 'nolvea-output', '+0.2 dB'],
    ['kTop', 12, 'nolvea-top', '+12 dB']];
  for (const [key, value, id, text] of cases) {
    await host.call(calls.spvfd(P[key], norm[key](value)));
    assert.equal(await readout(page, id), text, `${key} ${value}`);
  }
  assert.deepEqual(host.errors, []);
  await host.close();
});
