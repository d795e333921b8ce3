'use strict';
// The MIRDAS page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets; the MIRDAS dial halved moving its four targets, the response redrawn
// flatter and the status sentence following the meter; DEPTH at 0 taking the body out of the curve. Skipped,
// saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, floatMessages, setReal, untilPresetState } = require('./support/bridge');

const P = { kBody: 1, kEqAmount: 6, kComp1Blend: 11, kComp2Blend: 16, kOutputDb: 17, kMirdas: 20, kDepth: 21 };
const suite = bridgeSuite({ name: 'mirdas', product: 'NuvelMirdas', presets: 11, macrosGlobal: 'NuvelMirdasMacros',
  pageGlobal: 'MIRDAS' });

// The response's value at hz, from a message's floats.
const at = (r, hz) => r[3 + Math.round(255 * Math.log(hz / 20) / Math.log(1000))];
const valueOf = (page, idx) => page.evaluate((i) => window.NuvelRack.valueReal(i), idx);

test('against the real plug-in: MIRDAS and DEPTH move their targets and the curve that comes back',
  { skip: suite.skip }, () => suite.with(async ({ page }, bridge) => {
    await untilPresetState(page, bridge, 11);
    const first = await bridge.until('a response', (s) => {
      const r = floatMessages(s, 1, 2).filter((f) => f.length === 259);
      return r.length ? r[r.length - 1] : null;
    });
    assert.equal(first[0], 256);
    await bridge.until('a sentence of the lift while the voice plays', async () =>
      (await page.locator('#fc-status .fc-status-text').textContent()).startsWith('Lifting'));

    let from = bridge.scripts.length;
    await setReal(page, P.kMirdas, 50);
    // The plug-in writes the targets at its idle tick: EQ Amount and Comp 1 Blend 50, Comp 2 Blend 40, Output 0.31.
    await bridge.until('the targets halved', async () => {
      const v = await Promise.all([P.kEqAmount, P.kComp1Blend, P.kComp2Blend, P.kOutputDb].map((i) => valueOf(page, i)));
      return [50, 50, 40, 0.31].every((want, k) => Math.abs(v[k] - want) < 1e-3);
    });
    const halved = await bridge.until('a response at half the amount', (s) => {
      const r = floatMessages(s, 1, 2).filter((f) => f.length === 259);
      return r.length && Math.abs(at(r[r.length - 1], 250)) < Math.abs(at(first, 250)) * 0.6 ? r[r.length - 1] : null;
    }, from);
    assert.ok(at(halved, 250) > 0.5, `still some body: ${at(halved, 250)} dB`);

    from = bridge.scripts.length;
    await setReal(page, P.kDepth, 0);
    // Six decimals of the normalised value: within 1e-5 dB.
    await bridge.until('Body at 0', async () => Math.abs(await valueOf(page, P.kBody)) < 1e-3);
    await bridge.until('no body in the curve', (s) => {
      const r = floatMessages(s, 1, 2).filter((f) => f.length === 259);
      return r.length && at(r[r.length - 1], 250) < at(halved, 250) - 0.5;
    }, from);
    await page.screenshot({ path: artefact('mirdas-bridge.png') });
  }));
