'use strict';
// The OBRALE page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice meanwhile. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact, dragDialUp } = require('./support/page');
const { bridgeSuite, loadFactoryPreset } = require('./support/bridge');

const suite = bridgeSuite({ name: 'obrale', product: 'NuvelObrale' });

const GAIN = 0;
// The bridge runs the plug-in's 16x path in real time on the thread that answers the page: on a loaded machine the
// first answers take a while.
const START_MS = 30000;

// The transfer curve of an SCMFD call: its 512 values for inputs -1 .. 1.
function curveOf(script) {
  const m = /^SCMFD\(3, 3, (\d+), '([^']*)'\)$/.exec(script);
  if (!m) return null;
  const bytes = Buffer.from(m[2], 'base64');
  assert.equal(bytes.length, Number(m[1]));
  assert.equal(bytes.length, 2056);
  const f = (i) => bytes.readFloatLE(4 * i);
  assert.deepEqual([f(0), f(1)], [512, 1]);
  return Array.from({ length: 512 }, (_, i) => f(2 + i));
}
const lastCurve = (scripts) => scripts.map(curveOf).filter(Boolean).at(-1);
const outPoints = (page) => page.evaluate(() => document.getElementById('fc-wave-out').getAttribute('points'));

test('against the real plug-in: Gain dragged up, the transfer curve that comes back, the picture redrawn',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '16'), 0, START_MS);
    const first = await bridge.until('a curve message', lastCurve);
    await host.frames(3);
    assert.deepEqual(await page.evaluate(() => window.OBRALE.picture.lin.out.length), 512);
    const before = await outPoints(page);
    const startDb = await page.evaluate((i) => window.NuvelRack.valueReal(i), GAIN);

    const from = bridge.scripts.length;
    await dragDialUp(page, '#drive-gain');
    const sent = await page.evaluate((i) => window.__nuvelSent.map((t) => JSON.parse(t))
      .filter((m) => m.paramIdx === i), GAIN);
    assert.deepEqual([sent[0].msg, sent.at(-1).msg], ['BPCFUI', 'EPCFUI']);
    const value = sent.filter((m) => m.msg === 'SPVFUI').at(-1).value;
    assert.ok(60 * value > startDb + 5, `the drag raised Gain from ${startDb} to ${60 * value} dB`);

    // More drive: the curve climbs faster out of silence, and the page draws what the plug-in sent.
    const curve = await bridge.until('a new curve message', (s) => {
      const c = lastCurve(s);
      return c && c.some((v, i) => v !== first[i]) ? c : null;
    }, from);
    const slope = (c) => (c[256] - c[255]) / (2 / 511);
    assert.ok(slope(curve) > slope(first), `the slope at 0 rose from ${slope(first)} to ${slope(curve)}`);
    // The drag's steps each bring a curve: the page ends drawing the last one.
    await bridge.until('the page drawing the last curve', async (s) => {
      await host.frames(1);
      const last = lastCurve(s);
      const drawn = await page.evaluate(() => Array.from(window.OBRALE.picture.lin.out));
      return drawn.every((v, i) => Math.abs(v - last[i]) < 1e-6);
    }, from);
    assert.notEqual(await outPoints(page), before, 'the orange wave changed');
    await page.screenshot({ path: artefact('obrale-bridge.png') });
  }, [], { width: 720, height: 570 }));

test('against the real plug-in: each factory preset loads the page\'s values and moves its dials',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '16'), 0, START_MS);
    const names = await page.evaluate(() => window.NuvelRack.presetSelector.state.factory);
    assert.deepEqual(names, await page.evaluate(() => window.NuvelClean.line().map((e) => e.name)));
    // From the last preset back to the first, so every load moves something.
    for (let i = names.length - 1; i >= 0; i--) {
      const diff = await loadFactoryPreset(page, bridge, i, names[i], 'NuvelObraleMacros', 'OBRALE');
      assert.deepEqual(diff, [], `"${names[i]}": [key, the page's normalised value, the plug-in's]`);
      const dials = await page.evaluate(() => ['obrale-obrale', 'obrale-bite'].map((id) =>
        Number(document.getElementById(id).getAttribute('aria-valuenow'))));
      const want = await page.evaluate((n) => {
        const p = window.NuvelObraleMacros.presetParams(n);
        return [Math.round(p.kObrale), Math.round(p.kBite)];
      }, names[i]);
      assert.deepEqual(dials, want, `"${names[i]}": the OBRALE and BITE dials`);
      const style = await page.$eval('#obrale-style', (e) => Number(e.getAttribute('data-value')));
      assert.equal(style, await page.evaluate((n) => window.NuvelObraleMacros.presetParams(n).kStyle, names[i]));
    }
  }, [], { width: 720, height: 470 }));

test('against the real plug-in: the test voice the bridge plays reaches the status line',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await bridge.until('a meter message', (s) => s.find((x) => /^SCMFD\(0, 0, \d+, '/.test(x)), 0, START_MS);
    const text = await bridge.until('a status other than the idle one', async () => {
      const t = await page.locator('#fc-status .fc-status-text').textContent();
      return t && t !== 'Waiting for audio' ? t : null;
    });
    assert.equal(text, 'Crunchy \u2014 a gritty edge on every word', 'the first preset: OBRALE 30, Crunch');
  }));
