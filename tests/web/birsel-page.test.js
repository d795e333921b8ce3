'use strict';
// The BIRSEL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values and the picture frames evaluated in the page as the plug-in sends them. The page's layout and texts, the
// picture (grey mountain, orange tamed spots and outline), the status sentence and the Advanced formats.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'birsel');
const P = { kDelta: 6, kResIn: 10, kBirsel: 14, kThreshold: 16 };

// A picture frame: 256 bands from 20 Hz to 20 kHz, input dB and reduction dB from fn(band index).
const frameCall = (inputDb, reductionDb) => calls.scmfd(1, 2, floats([256, 20, 20000,
  ...Array.from({ length: 256 }, (_, i) => inputDb(i)), ...Array.from({ length: 256 }, (_, i) => reductionDb(i))]));
// A voice-like spectrum at -40 dB, and a cut of `db` over the bands lo .. hi.
const voice = () => -40;
const cutOver = (lo, hi, db) => (i) => (i >= lo && i <= hi ? db : 0);

const suite = pageSuite('birsel', PAGE);

const drawn = (page) => page.evaluate(() => {
  window.BIRSEL.picture.render();
  const attr = (id, name) => document.getElementById(id).getAttribute(name);
  return { mountain: attr('fc-birsel-input', 'points'), tamed: attr('fc-birsel-tamed', 'd'),
    outline: attr('fc-birsel-outline', 'points'), runs: window.BIRSEL.picture.svg.dataset.tamed };
});

test('the page loads with the kit and its picture in order, its parameters, texts and main row', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'BIRSEL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    count: Array.from({ length: 41 }, (_, i) => window.NuvelRack.param(i)).filter(Boolean).length,
    names: [0, 14, 22, 33, 38].map((i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    row: ['birsel-listen', 'birsel-birsel', 'birsel-sharpness'].map((id) => !!document.getElementById(id)),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    listen: document.querySelector('#birsel-listen .fc-block-line').textContent,
    isBirsel: window.BIRSEL.picture instanceof window.NuvelClean.pictures.Birsel,
    line: window.NuvelClean.line().map((e) => e.name),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js',
    'kit/clean/js/pictures-birsel.js', 'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.equal(facts.count, 39);
  assert.deepEqual(facts.names, ['Depth', 'Birsel', 'Node 1 Freq', 'Node 4 Q', 'Auto Level']);
  assert.equal(facts.title, 'BIRSEL');
  assert.deepEqual(facts.legend, ['Vocal', 'Harsh spots tamed']);
  assert.deepEqual(facts.row, [true, true, true]);
  assert.deepEqual(facts.dials, ['BIRSEL', 'SHARPNESS']);
  assert.equal(facts.listen, 'Hear only what\'s tamed');
  assert.ok(facts.isBirsel);
  assert.equal(facts.line.length, 14);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a picture frame draws the grey mountain, the tamed spot in orange and the tamed outline', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(frameCall(voice, () => 0));
  let d = await drawn(page);
  assert.ok(d.mountain.length > 0);
  assert.equal(d.tamed, '', 'nothing tamed');
  assert.equal(d.runs, '0');
  // A 6 dB cut over bands 160 .. 170 (about 2.8 to 3.4 kHz), a few frames for the time smoothing.
  for (let k = 0; k < 6; k++) await host.call(frameCall(voice, cutOver(160, 170, 6)));
  d = await drawn(page);
  assert.equal(d.runs, '1', 'one tamed run');
  assert.ok(d.tamed.startsWith('M'));
  const outlineYs = d.outline.split(' ').map((p) => Number(p.split(',')[1]));
  const mountainYs = d.mountain.split(' ').slice(1, -1).map((p) => Number(p.split(',')[1]));
  assert.ok(outlineYs[165] > mountainYs[165] + 5, `the outline lies under the mountain at the cut: ${outlineYs[165]}`);
  assert.equal(outlineYs[20], mountainYs[20], 'and on it elsewhere');
  await page.screenshot({ path: artefact('birsel-tamed.png') });
  // Res In off: the grey mountain only.
  await host.call(calls.spvfd(P.kResIn, 0));
  d = await drawn(page);
  assert.equal(d.tamed, '');
  assert.equal(d.outline, '');
  assert.ok(d.mountain.length > 0);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence follows the deepest reduction while the vocal comes in', async () => {
  const cases = [[0.5, voice, 'Nothing harsh right now'], [4, voice, 'Taming the harsh spots \u2014 smoother, same tone'],
    [12, voice, 'Taming a lot \u2014 turn Birsel down if it goes dull'], [12, () => -100, 'Waiting for audio']];
  for (const [db, input, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    const frames = Array.from({ length: 5 }, () => frameCall(input, cutOver(100, 110, db)));
    assert.equal(await host.statusAfter(frames), sentence, `${db} dB`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const host = await suite.open({ clock: 'manual' });
  assert.equal(await host.statusAfter([calls.spvfd(P.kResIn, 0), frameCall(voice, cutOver(100, 110, 4))]),
    'Off \u2014 you\'re hearing your original vocal');
  await host.close();
});

test('LISTEN sends Delta; Advanced shows Threshold "Off" at the bottom and hertz as the page formats them', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.take();
  await page.click('#birsel-listen-switch');
  const sent = await host.take();
  const delta = sent.filter((m) => m.msg === 'SPVFUI' && m.paramIdx === P.kDelta);
  assert.ok(delta.length >= 1, JSON.stringify(sent));
  assert.equal(delta[delta.length - 1].value, 1);
  // An Advanced dial's line shows its value as the page formats it.
  const line = (id) => page.evaluate((i) =>
    document.getElementById(i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);
  assert.equal(await line('res-threshold'), 'Off');
  assert.equal(await line('res-focus-high'), '10.0 kHz');
  assert.equal(await line('res-focus-low'), '1.00 kHz');
  assert.equal(await line('res-attack'), '4.5 ms');
  await host.call(calls.spvfd(P.kThreshold, 52 / 80));
  assert.equal(await line('res-threshold'), '\u221228.0 dB');
  assert.deepEqual(host.errors, []);
  await host.close();
});
