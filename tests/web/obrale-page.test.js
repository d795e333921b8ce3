'use strict';
// The OBRALE page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// script calls (values, the transfer curve, the meter records) evaluated in the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls } = require('./support/page');
const { REPO } = require('./support/kit');

const PAGE = path.join(REPO, 'web', 'obrale');
const NAMES = ['Default', 'Light Edge', 'Parallel Dirt', 'Hook Bite', 'Crunch Lead', 'Bright Crunch', 'Rock Shout',
  'Whisper Growl', 'Radio Overdrive', 'Megaphone', 'Telephone Dirt', 'Dark Fuzz', 'Fuzz Scream', 'Fold Madness',
  'Crushed Lo-fi', 'Ad-lib Destroy'];
const P = { kFocus: 2, kTone: 3, kPedalIn: 9, kObrale: 11, kStyle: 13 };
const OFF = 'Off \u2014 you\'re hearing your original vocal';

function floats(values) {
  const bytes = new Uint8Array(4 * values.length);
  const dv = new DataView(bytes.buffer);
  values.forEach((v, i) => dv.setFloat32(4 * i, v, true));
  return bytes;
}
// The curve message: [n, xMax, n outputs for inputs -xMax .. xMax] from fn(x).
const curveCall = (fn, n = 512) => calls.scmfd(3, 3,
  floats([n, 1, ...Array.from({ length: n }, (_, i) => fn(-1 + 2 * i / (n - 1)))]));
// The meter message: [4 ms, count, records {input RMS dB, output RMS dB, input peak, clip dB}].
const meterCall = (inputRmsDbs) => calls.scmfd(0, 0,
  floats([4, inputRmsDbs.length, ...inputRmsDbs.flatMap((db) => [db, db, 0.1, 0])]));

const suite = pageSuite('obrale', PAGE);

// The points of a polyline as [x, y] pairs (none when empty).
function pointsOf(page, id) {
  return page.evaluate((i) => {
    const text = document.getElementById(i).getAttribute('points').trim();
    return text ? text.split(' ').map((p) => p.split(',').map(Number)) : [];
  }, id);
}
const picture = (page) => page.evaluate(() => {
  const svg = window.OBRALE.picture.svg;
  return { flat: Number(svg.getAttribute('data-flat')), sparks: Number(svg.getAttribute('data-sparks')),
    circles: svg.querySelectorAll('#fc-obrale-sparks circle').length };
});
const statusText = (page) => page.$eval('#fc-status', (e) => e.getAttribute('data-text'));

test('the page loads with its texts, parameters, presets and picture layers', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  assert.equal(await page.title(), 'OBRALE - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 16 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    style: [...document.querySelectorAll('#obrale-style button')].map((b) => b.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.OBRALE).sort(),
    order: [...window.OBRALE.picture.svg.children].map((e) => e.id || e.tagName),
    advanced: ['drive-gain', 'drive-mode', 'drive-tone', 'drive-focus', 'drive-sag', 'drive-speaker', 'drive-mix',
      'drive-output', 'drive-heavy', 'drive-autolevel', 'drive-autogain'].map((id) => !!document.getElementById(id))
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/series.js',
    'macros.js', 'main.js']);
  assert.deepEqual(facts.names, ['Gain', 'Mode', 'Focus', 'Tone', 'Sag', 'Speaker', 'Mix', 'Output', 'Auto Gain',
    'Pedal In', 'Track', 'Obrale', 'Bite', 'Style', 'Heavy', 'Auto Level']);
  assert.equal(facts.title, 'OBRALE');
  assert.deepEqual(facts.legend, ['Before', 'Gritty']);
  assert.deepEqual(facts.dials, ['OBRALE', '0 Clean \u2192 100 Destroyed', 'BITE', '0 Dull \u2192 100 Sharp']);
  assert.deepEqual(facts.style, ['Fuzz', 'Crunch', 'Fold', 'Crush']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-wave-in', 'fc-wave-bloom', 'fc-wave-out', 'fc-obrale-sparks']);
  assert.ok(facts.advanced.every(Boolean), 'the eleven Advanced controls');
  assert.equal(await statusText(page), 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the picture: the plain wave at a 44 px peak before any curve, a chopped one with sparks, grey only when off',
  async () => {
    const host = await suite.open({ height: 470 });
    const { page } = host;
    await host.frames(2);
    const grey = await pointsOf(page, 'fc-wave-in');
    let orange = await pointsOf(page, 'fc-wave-out');
    assert.equal(grey.length, 225);
    assert.deepEqual(orange.map((p) => p[0]), grey.map((p) => p[0]));
    const greyPeak = Math.max(...grey.map((p) => Math.abs(72 - p[1])));
    const orangePeak = Math.max(...orange.map((p) => Math.abs(72 - p[1])));
    assert.ok(Math.abs(greyPeak - 38) <= 0.05, `grey peak ${greyPeak} px`);
    // The dressing ripples the tops by up to 2.25 px; below them the orange is the grey scaled to 44 px.
    assert.ok(Math.abs(orangePeak - 44) <= 2.3, `orange peak ${orangePeak} px`);
    grey.forEach((p, i) => {
      if (Math.abs(72 - p[1]) < 0.8 * 38) {
        assert.ok(Math.abs((72 - orange[i][1]) - (72 - p[1]) * 44 / 38) <= 0.1, `point ${i}`);
      }
    });
    assert.deepEqual(await pointsOf(page, 'fc-wave-bloom'), orange);

    // The identity: no tops chopped. A hard clip at half the wave's peak: long flat tops, ripple and sparks.
    await host.call(curveCall((x) => x));
    await host.frames(2);
    assert.equal((await picture(page)).flat, 0);
    const half = Math.pow(10, -4 / 20) / 2;
    await host.call(curveCall((x) => Math.max(-half, Math.min(half, x))));
    await host.frames(2);
    const chopped = await picture(page);
    assert.ok(chopped.flat > 0.1, `flat ${chopped.flat}`);
    assert.ok(chopped.sparks > 0 && chopped.circles === chopped.sparks, `${chopped.sparks} sparks`);
    orange = await pointsOf(page, 'fc-wave-out');
    orange.forEach((p) => assert.ok(p[1] >= 2 && p[1] <= 142, 'inside the glass'));

    // A curve far beyond the glass is held inside it.
    await host.call(curveCall((x) => (x > 0 ? 1e6 * x : x)));
    await host.frames(2);
    (await pointsOf(page, 'fc-wave-out')).forEach((p) => assert.ok(p[1] >= 2 && p[1] <= 142, `y ${p[1]}`));

    // Pedal In off: grey alone, no sparks, the status says so.
    await host.call(curveCall((x) => Math.max(-half, Math.min(half, x))));
    await host.call(calls.spvfd(P.kPedalIn, 0));
    await host.frames(2);
    assert.deepEqual(await pointsOf(page, 'fc-wave-out'), []);
    assert.deepEqual(await pointsOf(page, 'fc-wave-bloom'), []);
    assert.equal((await picture(page)).circles, 0);
    assert.equal((await pointsOf(page, 'fc-wave-in')).length, 225);
    assert.equal(await statusText(page), OFF);
    // A message that says it holds more than it does is read as far as it goes.
    await host.call(calls.spvfd(P.kPedalIn, 1));
    await host.call(calls.scmfd(3, 3, floats([100000, 1, -0.2, 0.2])));
    await host.frames(2);
    assert.equal((await pointsOf(page, 'fc-wave-out')).length, 225);
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('the status follows OBRALE while audio comes in and names the Style', async () => {
  const host = await suite.open({ height: 470, clock: 'manual' });
  const { page } = host;
  // The kit holds a sentence 400 ms before it changes; meanwhile the audio goes on, as a playing host's does.
  const hold = async (rmsDb) => {
    for (let i = 0; i < 5; i++) {
      await host.call(meterCall([rmsDb]));
      await host.advance(100);
    }
  };
  await host.call(calls.spvfd(P.kObrale, 0.03));
  await host.call(meterCall([-80, -70, -60]));
  assert.equal(await statusText(page), 'Waiting for audio', 'records at or below -60 dB are no audio');
  await host.call(meterCall([-80, -59]));
  assert.equal(await statusText(page), 'Clean \u2014 nothing added yet');
  await hold(-59);
  await host.call(calls.spvfd(P.kObrale, 0.3));
  await host.call(meterCall([-20]));
  assert.equal(await statusText(page), 'Crunchy \u2014 a gritty edge on every word');
  await host.call(calls.spvfd(P.kStyle, 1));
  await host.call(meterCall([-20]));
  assert.equal(await statusText(page), 'Crushed \u2014 a gritty edge on every word');
  await host.call(calls.spvfd(P.kStyle, 0));
  await host.call(meterCall([-20]));
  assert.equal(await statusText(page), 'Fuzzy \u2014 a gritty edge on every word');
  await hold(-20);
  await host.call(calls.spvfd(P.kObrale, 0.9));
  await host.call(meterCall([-20]));
  assert.equal(await statusText(page), 'Destroyed \u2014 full dirt');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('Tone and Focus show the page\'s own ends', async () => {
  const host = await suite.open({ height: 570 });
  const { page } = host;
  const text = (id) => page.$eval(`#${id}`, (e) => e.getAttribute('aria-valuetext'));
  const cases = [[P.kTone, 11999, 'drive-tone', 'open'], [P.kTone, 11990, 'drive-tone', '12.0 kHz'],
    [P.kTone, 6600, 'drive-tone', '6.6 kHz'], [P.kFocus, 20.3, 'drive-focus', 'off'],
    [P.kFocus, 80, 'drive-focus', '80 Hz']];
  for (const [idx, value, id, want] of cases) {
    // Normalised as the page maps the parameter, so the real value arrives exactly.
    const n = await page.evaluate(([i, v]) => window.NuvelRack.math.toNormalized(window.NuvelRack.param(i), v), [idx, value]);
    await host.call(`SPVFD(${idx}, ${n})`);
    assert.ok(Math.abs(await page.evaluate((i) => window.NuvelRack.valueReal(i), idx) - value) < 1e-6);
    assert.equal(await text(id), want, `${id} at ${value}`);
  }
  assert.deepEqual(host.errors, []);
  await host.close();
});
