'use strict';
// The URVANE page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and the rider's frames evaluated in the page as the plug-in sends them. The page's texts and
// layers, the frames read in the rider's order (fader, input RMS, output RMS, phrase level, above-floor), the
// target line, the gaps and the status.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'urvane');
const P = { kTarget: 0, kRiderIn: 8 };
const NAMES = ['Default', 'Natural Ride', 'Phrase By Phrase', 'Tight Ride', 'Word By Word', 'Before Compression',
  'Ballad Follow', 'Rap Lock', 'Quiet Phrases Up', 'Loud Phrases Down', 'Whisper To Shout', 'Spoken Voice Level'];

const suite = pageSuite('urvane', PAGE);

// A rider frame in the page's order: gr the fader, inPeak the phrase level, outPeak the above-floor flag.
const rider = (fader, phrase, above, inRms = -20, outRms = -20) =>
  ({ gr: fader, inRms, outRms, inPeak: phrase, outPeak: above });
const statusOf = (page) => page.evaluate(() => document.querySelector('#fc-status .fc-status-text').textContent);
const linesOf = (page) => page.evaluate(() => {
  window.URVANE.picture.render();
  const ys = (id) => [...new Set(document.getElementById(id).getAttribute('points').split(' ').filter(Boolean)
    .map((p) => Number(p.split(',')[1])))];
  return { inYs: ys('fc-wave-in'), outYs: ys('fc-wave-out'),
    target: document.getElementById('fc-urvane-target').getAttribute('y1') };
});

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'URVANE - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 13 }, (_, i) => window.NuvelRack.param(i).name),
    speed: window.NuvelRack.param(3)['default'],
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.URVANE).sort(),
    order: [...window.URVANE.picture.svg.children].map((e) => e.id || e.tagName)
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/pictures-urvane.js',
    'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.deepEqual(facts.names, ['Target', 'Range Up', 'Range Down', 'Speed', 'Floor', 'SC HPF', 'Output',
    'Lookahead', 'Rider In', 'Track', 'Urvane', 'Mix', 'Auto Level']);
  assert.equal(facts.speed, Math.sqrt(180));
  assert.equal(facts.title, 'URVANE');
  assert.deepEqual(facts.legend, ['Loudness as sung', 'Steadied']);
  assert.deepEqual(facts.dials, ['SPEED', 'URVANE']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'fc-urvane-target', 'fc-wave-in', 'fc-wave-bloom', 'fc-wave-out']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the frames in the rider\'s order: the phrase 10 dB over the target 26 px up, the fader bringing it down', async () => {
  const host = await suite.open();
  // Target -18 (the default): a phrase at -8 dB sits at y 46; a fader of -10 dB puts the output on the line.
  await host.call(meterCall(rider(-10, -8, 1), 100));
  assert.deepEqual(await linesOf(host.page), { inYs: [46], outYs: [72], target: '72' });
  // Target -26: the same frames sit 8 dB x 2.6 px higher.
  await host.call(calls.spvfd(P.kTarget, (-26 + 30) / 24));
  const moved = await linesOf(host.page);
  assert.deepEqual([moved.inYs, moved.outYs], [[25.2], [51.2]]);
  await host.page.screenshot({ path: artefact('urvane-ride.png') });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status: the fader\'s distance while above the floor, 0 dB below it; the clip sentence over 0 dBFS', async () => {
  const cases = [
    [rider(0.5, -20, 1), 'Barely moving \u2014 the vocal is already even'],
    [rider(-3, -20, 1), 'Riding along \u2014 same loudness all the way'],
    [rider(-8, -20, 1), 'Working hard \u2014 big differences being evened out'],
    [rider(-8, -20, 0), 'Barely moving \u2014 the vocal is already even'],
    [rider(2, -20, 1, -20, 0.5), 'Too loud \u2014 turn Volume down a little'],
    [rider(-8, -20, 1, -70, -70), 'Waiting for audio']
  ];
  for (const [frame, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall(frame, 10));
    assert.equal(await statusOf(host.page), sentence, JSON.stringify(frame));
    await host.close();
  }
  const off = await suite.open({ clock: 'manual' });
  await off.call(calls.spvfd(P.kRiderIn, 0));
  await off.call(meterCall(rider(-8, -20, 1), 10));
  assert.equal(await statusOf(off.page), 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual((await linesOf(off.page)).outYs, (await linesOf(off.page)).inYs, 'off: the output line on the input');
  await off.close();
});

test('frames with a phrase level under -100 dB are not drawn; the lines start where the frames start', async () => {
  const host = await suite.open();
  await host.call(meterCall(rider(0, -20, 1), 250));
  const before = await host.page.evaluate(() => {
    window.URVANE.picture.render();
    return document.getElementById('fc-wave-in').getAttribute('points');
  });
  await host.call(meterCall(rider(0, -120, 0), 100));
  const after = await host.page.evaluate(() => {
    window.URVANE.picture.render();
    const first = (id) => Number(document.getElementById(id).getAttribute('points').split(' ')[0].split(',')[0]);
    return { points: document.getElementById('fc-wave-in').getAttribute('points'),
      firstX: ['fc-wave-in', 'fc-wave-out'].map(first) };
  });
  assert.equal(after.points, before);
  for (const x of after.firstX) assert.ok(x > 672 * 2 / 3 - 6, `the lines start at ${x}`);
  assert.deepEqual(host.errors, []);
  await host.close();
});
