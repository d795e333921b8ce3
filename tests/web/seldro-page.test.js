'use strict';
// The SELDRO page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and meter messages evaluated in the page as the plug-in sends them. The page's texts and
// layers, Range's "silent", the Mode choice's values, the status by the closed share of the last second, and the
// picture while off or without signal.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'seldro');
const P = { kThreshold: 0, kRange: 1, kMode: 6, kPower: 14 };
const NAMES = ['Default', 'Room Between Phrases', 'Gentle Fade', 'Breath Softener', 'Keep Breaths Quiet',
  'Tight Rap Gate', 'Ad-lib Tight', 'Backing Vocal Tidy', 'Headphone Bleed Cut', 'Noisy Mic Clean', 'Hard Cut',
  'Slow And Click-Free'];

const suite = pageSuite('seldro', PAGE);

const readout = (page, id) => page.evaluate((i) =>
  document.getElementById(i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);
const statusOf = (page) => page.evaluate(() => document.querySelector('#fc-status .fc-status-text').textContent);
const picture = (page) => page.evaluate(() => {
  window.SELDRO.picture.render();
  return {
    inPts: document.getElementById('fc-wave-in').getAttribute('points'),
    outPts: document.getElementById('fc-wave-out').getAttribute('points'),
    shade: document.getElementById('fc-seldro-shade').children.length,
    columns: window.SELDRO.picture.history.columns
  };
});

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'SELDRO - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelSeldroMacros', 'SELDRO'].map((g) => typeof window[g]),
    names: Array.from({ length: 18 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-block-line')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.SELDRO).sort(),
    order: [...window.SELDRO.picture.svg.children].map((e) => e.id || e.tagName),
    quiet: ['stroke', 'stroke-dasharray', 'opacity'].map((a) => document.getElementById('fc-seldro-quiet').getAttribute(a))
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-seldro.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Threshold', 'Range', 'Attack', 'Hold', 'Release', 'Hysteresis', 'Mode', 'Focus Low',
    'Focus High', 'Listen', 'Track', 'Seldro', 'Fade', 'Listen', 'On', 'Mix', 'Long Release', 'Auto Level']);
  assert.equal(facts.title, 'SELDRO');
  assert.deepEqual(facts.legend, ['As recorded', 'Hushed']);
  // The small dial shows its scale in its information only.
  assert.deepEqual(facts.dials, ['SELDRO', '0 Light \u2192 100 Strict', 'FADE', 'Hear only what\'s being removed']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'fc-seldro-shade', 'line', 'fc-seldro-quiet', 'fc-wave-in', 'fc-wave-bloom',
    'fc-wave-out']);
  assert.deepEqual(facts.quiet, ['#FF7A4D', '3 5', '0.45']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('Range shows "silent" from -80.5 down, decibels above; the times and frequencies their units', async () => {
  const host = await suite.open({ height: 520 });
  // (-80.5 itself reaches the page a hair above it through the six decimals of the normalised value.)
  const cases = [[-81, 'silent'], [-80.6, 'silent'], [-80.4, '\u221280.4 dB'], [-40, '\u221240 dB'], [0, '0 dB']];
  for (const [db, text] of cases) {
    await host.call(calls.spvfd(P.kRange, (db + 81) / 81));
    assert.equal(await readout(host.page, 'gate-range'), text, `Range ${db}`);
  }
  // The page's own defaults: Attack 1 ms, Release 150 ms, Focus 80 Hz .. 16 kHz, Mix 100 %.
  const shown = [];
  for (const id of ['gate-attack', 'gate-release', 'gate-low', 'gate-high', 'gate-mix']) shown.push(await readout(host.page, id));
  assert.deepEqual(shown, ['1.0 ms', '150 ms', '80 Hz', '16.0 kHz', 'full effect']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the Mode choice writes Soft 1, Firm 2 and Hard 0, and shows the plug-in\'s value', async () => {
  const host = await suite.open({ height: 520 });
  const { page } = host;
  for (const [label, value] of [['Soft', 1], ['Firm', 2], ['Hard', 0]]) {
    await host.call(calls.spvfd(P.kMode, value === 0 ? 1 : 0)); // from elsewhere first, so the click changes it
    await host.take();
    await page.evaluate((l) => [...document.querySelectorAll('#gate-mode-track button')]
      .find((b) => b.textContent === l).click(), label);
    const sent = (await host.take()).filter((m) => m.msg === 'SPVFUI' && m.paramIdx === P.kMode);
    assert.deepEqual(sent.map((m) => m.value), [value / 2], label);
  }
  await host.call(calls.spvfd(P.kMode, 0.5));
  const pressed = await page.evaluate(() => [...document.querySelectorAll('#gate-mode-track button')]
    .filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent));
  assert.deepEqual(pressed, ['Soft'], 'Exp 1:2 shows as Soft');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status follows the closed share of the last second; off shows the off sentence', async () => {
  const open = { gr: 0, inRms: -20, inPeak: -17, outRms: -20, outPeak: -17 };
  const shut = { gr: 40, inRms: -50, inPeak: -47, outRms: -90, outPeak: -87 };
  const cases = [
    [[[open, 250]], 'Open \u2014 a word is passing'],
    [[[shut, 250]], 'Closing a lot \u2014 turn Seldro down if words get cut'],
    // 100 of the last 250 frames closed: 40 %.
    [[[open, 150], [shut, 100]], 'Quiet between the words \u2014 the singing untouched'],
    [[[{ gr: 40, inRms: -80, inPeak: -77, outRms: -120, outPeak: -117 }, 250]], 'Waiting for audio']
  ];
  for (const [blocks, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    const [first, ...rest] = blocks;
    // The status holds a sentence at least 400 ms before it may move on.
    await host.call(meterCall(first[0], first[1]));
    if (rest.length) await host.advance(450);
    for (const [frame, count] of rest) await host.call(meterCall(frame, count));
    assert.equal(await statusOf(host.page), sentence, JSON.stringify(blocks));
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const off = await suite.open({ clock: 'manual' });
  await off.call(calls.spvfd(P.kPower, 0));
  await off.call(meterCall({ gr: 40, inRms: -50, inPeak: -47, outRms: -90 }, 250));
  assert.equal(await statusOf(off.page), 'Off \u2014 you\'re hearing your original vocal');
  await off.close();
});

test('the picture: closed gaps shaded while on; off, none shaded and the output line on the input', async () => {
  const open = { gr: 0, inRms: -20, inPeak: -17, outRms: -20, outPeak: -17 };
  const shut = { gr: 40, inRms: -50, inPeak: -47, outRms: -90, outPeak: -87 };
  const on = await suite.open();
  for (const f of [open, shut, open]) await on.call(meterCall(f, 100));
  const a = await picture(on.page);
  assert.equal(a.shade, 1);
  assert.notEqual(a.outPts, a.inPts);
  await on.page.screenshot({ path: artefact('seldro-on.png') });
  const off = await suite.open();
  await off.call(calls.spvfd(P.kPower, 0));
  for (const f of [open, shut, open]) await off.call(meterCall(f, 100));
  const b = await picture(off.page);
  assert.equal(b.shade, 0);
  assert.equal(b.outPts, b.inPts);
  assert.deepEqual([...on.errors, ...off.errors], []);
  await on.close();
  await off.close();
});

test('input at -75 dBFS with a stopped transport is no signal: 500 ms after the last signal the window stands', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(meterCall({ gr: 0, inRms: -20, inPeak: -17, outRms: -20 }, 25, false));
  const moving = (await picture(host.page)).columns;
  assert.ok(moving > 0, 'a signal scrolls the window');
  await host.advance(600);
  await host.call(meterCall({ gr: 40, inRms: -75, inPeak: -72, outRms: -115 }, 100, false));
  assert.equal((await picture(host.page)).columns, moving);
  assert.deepEqual(host.errors, []);
  await host.close();
});
