'use strict';
// The SANDIL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, the status message and envelope messages evaluated in the page as the plug-in sends them. The
// page's texts and layers, the legend by the dial's side, the two mountains, the status sentence by the voice state,
// the Advanced readouts and messages the page must not take.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'sandil');
const P = { kFormant: 0, kOutputDb: 9, kFormantIn: 6, kSandil: 8 };
const NAMES = ['Default', 'Slightly Deeper', 'Deeper', 'Much Deeper', 'Slightly Lighter', 'Lighter', 'Much Lighter',
  'Thicker Chest', 'Smaller Mouth', 'Deeper Double', 'Lighter Double', 'Tiny', 'Giant'];

const suite = pageSuite('sandil', PAGE);

// The plug-in's two messages: the status (latency, rate, Track, Studio, shift, Pitch) and the envelopes.
const statusCall = (shift, msgTag = 3) => calls.scmfd(2, msgTag, floats([480, 48000, 0, 0, shift, 0]));
const envelopeCall = (before, after, msgTag = 2) =>
  calls.scmfd(1, msgTag, floats([before.length, 20, 20000, ...before, ...after]));
const flat = (db) => Array(144).fill(db);

const statusOf = (page) => page.evaluate(() => document.querySelector('#fc-status .fc-status-text').textContent);
const shapeOf = (page) => page.evaluate(() => {
  window.SANDIL.picture.render();
  const ys = (id) => [...new Set(document.getElementById(id).getAttribute('points').split(' ').filter(Boolean)
    .slice(1, -1).map((p) => Number(p.split(',')[1])))];
  return { inYs: ys('fc-sandil-in'), outYs: ys('fc-sandil-out'),
    bloom: document.getElementById('fc-sandil-bloom').getAttribute('points'),
    out: document.getElementById('fc-sandil-out').getAttribute('points'),
    frames: window.SANDIL.picture.svg.getAttribute('data-frames') };
});
const readout = (page, id) => page.evaluate((i) =>
  document.querySelector('#' + i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);
const legendOf = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent));

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'SANDIL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelSandilMacros', 'SANDIL'].map((g) => typeof window[g]),
    names: Array.from({ length: 10 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.SANDIL).sort(),
    order: [...window.SANDIL.picture.svg.children].map((e) => e.id || e.tagName)
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-sandil.js', false],
    ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Formant', 'Pitch', 'Mix', 'Character', 'Input Type', 'Quality', 'Formant In',
    'Track', 'Sandil', 'Output']);
  assert.equal(facts.title, 'SANDIL');
  assert.deepEqual(facts.dials, ['SANDIL', '0 Lighter \u2192 100 Deeper \u00b7 50 as recorded']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'fc-sandil-floor', 'fc-sandil-in', 'fc-sandil-bloom', 'fc-sandil-out']);
  assert.deepEqual(await legendOf(page), ['As recorded', 'Deeper']);
  assert.equal(await statusOf(page), 'Waiting for audio', 'no envelope yet');
  // The Advanced readouts in the page's formats, then as the plug-in's values arrive.
  const ids = ['fmt-formant', 'fmt-pitch', 'fmt-mix', 'fmt-output'];
  const shown = async () => Promise.all(ids.map((id) => readout(page, id)));
  assert.deepEqual(await shown(), ['0.0 st', '0.0 st', '100 %', '0.0 dB']);
  await host.call(calls.spvfd(P.kFormant, (-2.5 + 12) / 24));
  await host.call(calls.spvfd(P.kOutputDb, (0.8 + 12) / 24));
  assert.deepEqual([await readout(page, 'fmt-formant'), await readout(page, 'fmt-output')], ['\u22122.5 st', '+0.8 dB']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the legend names the way the dial leans', async () => {
  const host = await suite.open();
  const cases = [[0.25, ['As recorded', 'Lighter']], [0.5, ['As recorded', 'Deeper']],
    [0.4999, ['As recorded', 'Lighter']], [0.9, ['As recorded', 'Deeper']], [0, ['As recorded', 'Lighter']]];
  for (const [n, words] of cases) {
    await host.call(calls.spvfd(P.kSandil, n));
    assert.deepEqual(await legendOf(host.page), words, `Sandil ${n}`);
  }
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the envelopes: two mountains 1.2 px a dB under the input\'s top; the output none while off', async () => {
  const host = await suite.open();
  await host.call(envelopeCall(flat(-20), flat(-30)));
  let s = await shapeOf(host.page);
  assert.deepEqual([s.inYs, s.outYs, s.frames], [[64], [76], '1']);
  assert.equal(s.bloom, s.out);
  await host.page.screenshot({ path: artefact('sandil-envelopes.png') });
  await host.call(calls.spvfd(P.kFormantIn, 0));
  await host.call(envelopeCall(flat(-20), flat(-30)));
  s = await shapeOf(host.page);
  assert.deepEqual([s.inYs, s.out, s.bloom], [[64], '', '']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status: the sentence of the shift the status message brings, while envelopes arrive', async () => {
  const cases = [
    [[-4], -20, 'Deeper voice \u2014 same notes, more body'],
    [[4], -20, 'Lighter voice \u2014 same notes, less body'],
    [[0.2], -20, 'As recorded'],
    [[4, -0.3], -20, 'Deeper voice \u2014 same notes, more body'],
    [[-4], -95, 'Waiting for audio']
  ];
  for (const [shifts, level, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    const scripts = shifts.map((shift) => statusCall(shift));
    for (let k = 0; k < 5; k++) scripts.push(envelopeCall(flat(level), flat(level - 3)));
    assert.equal(await host.statusAfter(scripts), sentence, JSON.stringify(shifts) + ` at ${level} dB`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const off = await suite.open({ clock: 'manual' });
  assert.equal(await off.statusAfter([calls.spvfd(P.kFormantIn, 0), statusCall(-4), envelopeCall(flat(-20), flat(-20))]),
    'Off \u2014 you\'re hearing your original vocal');
  await off.close();
});

// Envelopes come on the plug-in's idle tick: the status line follows a new shift once its hold (400 ms) is over.
test('the status: a new shift changes the sentence after the hold', async () => {
  const host = await suite.open({ clock: 'manual' });
  const tick = () => envelopeCall(flat(-20), flat(-30));
  assert.equal(await host.statusAfter([statusCall(-4), tick()]), 'Deeper voice \u2014 same notes, more body');
  await host.advance(20);
  assert.equal(await host.statusAfter([statusCall(4), tick()]), 'Deeper voice \u2014 same notes, more body',
    'held');
  for (let k = 0; k < 25; k++) {
    await host.advance(20);
    await host.call(tick());
  }
  assert.equal(await statusOf(host.page), 'Lighter voice \u2014 same notes, less body');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('messages the page does not take: another tag, a short buffer, a count beyond the bytes', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(envelopeCall(flat(-20), flat(-30), 5));
  await host.call(calls.scmfd(1, 2, floats([144, 20, 20000, -20])));
  await host.call(calls.scmfd(1, 2, floats([1e9, 20, 20000, -20, -20])));
  await host.call(calls.scmfd(1, 2, floats([Number.NaN, 20, 20000, -20, -20])));
  await host.call(calls.scmfd(1, 2, new Uint8Array(6)));
  await host.call(calls.scmfd(2, 3, floats([480, 48000])));
  await host.call(statusCall(-4, 9));
  const s = await shapeOf(host.page);
  assert.deepEqual([s.frames, s.inYs], ['0', []]);
  assert.equal(await statusOf(host.page), 'Waiting for audio');
  // The status kept its shift of 0 through them: an envelope now reads "As recorded".
  assert.equal(await host.statusAfter([envelopeCall(flat(-20), flat(-30))]), 'As recorded');
  assert.deepEqual(host.errors, []);
  await host.close();
});
