'use strict';
// The VASKO page in headless Chromium against the real plug-in: `nuvel-host bridge` loads the built VASKO
// bundle, every script the plug-in evaluates is run in the page in order, and every message the page posts is
// delivered to the plug-in. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact, dragDialUp } = require('./support/page');
const { bridgeSuite, loadFactoryPreset } = require('./support/bridge');

const suite = bridgeSuite({ name: 'vasko', product: 'NuvelVasko' });

const MUD_GAIN = 31; // B2 Gain
const hzOfX = (x) => 20 * Math.pow(10, 3 * x / 672);
const yOfDb = (db) => 72 - Math.max(-18, Math.min(18, db)) * 64 / 18;

// The first chain of a curve message: its 512 dB values from the SCMFD call's base64 payload.
function curveOf(script) {
  const m = /^SCMFD\(1, 2, (\d+), '([^']*)'\)$/.exec(script);
  if (!m) return null;
  const bytes = Buffer.from(m[2], 'base64');
  assert.equal(bytes.length, Number(m[1]), 'the byte count matches the payload');
  const f = (i) => bytes.readFloatLE(4 * i);
  assert.deepEqual([f(0), f(1), f(2)], [512, 10, 30000]);
  assert.ok(bytes.length >= 4 * (4 + 512));
  return Array.from({ length: 512 }, (_, i) => f(4 + i));
}
// The curve's value at hz, between its two neighbouring points.
function curveAt(values, hz) {
  const t = Math.log(hz / 10) / Math.log(3000) * 511;
  const k = Math.floor(t);
  return values[k] + (values[k + 1] - values[k]) * (t - k);
}

test('against the real plug-in: the preset list, a band\'s gain dragged, the curve that comes back',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    // The page's start: "params", every value, then the preset state the page asks for.
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '21'));
    const names = await page.evaluate(() => window.NuvelRack.presetSelector.state.factory);
    assert.deepEqual(names, await page.evaluate(() => window.NuvelClean.line().map((e) => e.name)),
      'the plug-in\'s 21 factory presets are the page\'s line, in its order');
    await page.locator('.fc-preset-name').click();
    assert.equal(await page.locator('#fr-preset-popup .fc-row-hint').count(), 21);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate((i) => window.NuvelRack.param(i).name, MUD_GAIN), 'B2 Gain');

    const lastCurve = (s) => s.map(curveOf).filter(Boolean).at(-1);
    const first = await bridge.until('a curve message (the plug-in\'s feeds, once its page side is open)', lastCurve);
    const mudHz = await page.evaluate(() => window.NuvelRack.valueReal(30));
    const startDb = await page.evaluate((i) => window.NuvelRack.valueReal(i), MUD_GAIN);

    // Mud's mark, then Amount dragged up 40 design px.
    await page.locator('.fc-adv-pages .fc-key', { hasText: '2' }).click();
    await host.frames(2);
    const mark = await page.locator('#fc-vasko-marks [data-band="2"] circle').boundingBox();
    await page.mouse.click(mark.x + mark.width / 2, mark.y + mark.height / 2);
    assert.equal(await page.evaluate(() => window.VASKO.band()), 1, 'Mud chosen on its mark');
    const before = await pointsNear(page, mudHz);
    const from = bridge.scripts.length;
    await dragDialUp(page, '#eq-band-amount');
    const sent = await page.evaluate(() => window.__nuvelSent.map((t) => JSON.parse(t))
      .filter((m) => m.paramIdx === 31));
    assert.deepEqual([sent[0].msg, sent.at(-1).msg], ['BPCFUI', 'EPCFUI']);
    const value = sent.filter((m) => m.msg === 'SPVFUI').at(-1).value;
    const wantDb = -30 + 60 * value;
    assert.ok(wantDb > startDb + 10, `the drag raised the gain from ${startDb} to ${wantDb} dB`);

    // The plug-in moved its parameter: it reports the value back, and the preset is now edited.
    await bridge.until('SPVFD of B2 Gain', (s) => s.find((x) => x === `SPVFD(31, ${value.toFixed(6)})`), from);
    await bridge.until('the edited mark', () => page.locator('.fc-preset-edited').isVisible(), from);

    // Its new curve: the bell at Mud's frequency rose by the gain's change, and the page draws it. The curves of
    // the drag's earlier steps come first (a curve follows its value on a later idle tick).
    const curve = await bridge.until(`a curve risen by ${wantDb - startDb} dB at ${mudHz} Hz`, (s) => {
      const c = lastCurve(s);
      return c && Math.abs(curveAt(c, mudHz) - curveAt(first, mudHz) - (wantDb - startDb)) < 0.25 ? c : null;
    }, from);
    await host.frames(3);
    const after = await pointsNear(page, mudHz);
    for (const [x, y] of after) {
      assert.ok(Math.abs(y - yOfDb(curveAt(curve, hzOfX(x)))) < 0.15, `x ${x}: y ${y}`);
    }
    const moved = before[0][1] - after[0][1];
    const hz0 = hzOfX(after[0][0]);
    assert.ok(Math.abs(moved - (yOfDb(curveAt(first, hz0)) - yOfDb(curveAt(curve, hz0)))) < 0.2,
      `the line rose ${moved} px there`);
    const t = await page.locator('#fc-vasko-marks [data-band="2"]').getAttribute('transform');
    const my = Number(/,([\d.]+)\)/.exec(t)[1]);
    assert.ok(Math.abs(my - yOfDb(curveAt(curve, mudHz))) < 0.15, `Mud's mark on the new curve (${t})`);
    await page.screenshot({ path: artefact('vasko-bridge.png') });
  }, [], { width: 720, height: 520 }));

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '21'));
    const names = await page.evaluate(() => window.NuvelRack.presetSelector.state.factory);
    for (let i = 0; i < names.length; i++) {
      const diff = await loadFactoryPreset(page, bridge, i, names[i], 'NuvelVaskoMacros', 'VASKO');
      assert.deepEqual(diff, [], `"${names[i]}": [key, the page's normalised value, the plug-in's]`);
    }
  }));

test('against the real plug-in: the test voice the bridge plays reaches the analyser and the status line',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const status = () => page.locator('#fc-status .fc-status-text').textContent();
    await bridge.until('a spectrum message', (s) => s.find((x) => /^SCMFD\(3, 4, \d+, '/.test(x)));
    await bridge.until('a status other than the idle one', async () => {
      const text = await status();
      return text && text !== 'Waiting for audio' ? text : null;
    });
  }));

// The curve's points within 12 px of hz.
async function pointsNear(page, hz) {
  const x0 = 672 * Math.log10(hz / 20) / 3;
  const pts = await page.evaluate(() => document.getElementById('fc-wave-out').getAttribute('points').trim().split(' ')
    .map((p) => p.split(',').map(Number)));
  return pts.filter(([x]) => Math.abs(x - x0) <= 12);
}
