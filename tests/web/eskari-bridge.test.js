'use strict';
// The ESKARI page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, and the SHINE dial moving High Boost and the response curve that comes
// back and lights the top bars. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, setReal, floatMessages } = require('./support/bridge');

const P = { kHighBoost: 4, kEskari: 12, kShine: 13, kSmooth: 14 };

const suite = bridgeSuite({ name: 'eskari', product: 'NuvelEskari', presets: 14, macrosGlobal: 'NuvelEskariMacros',
  pageGlobal: 'ESKARI' });

test('against the real plug-in: SHINE up moves High Boost, the response rises on top and the top bars light',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const set = (idx, real) => setReal(page, idx, real);
    await untilPresetState(page, bridge, 14);
    await set(P.kEskari, 0);
    await set(P.kSmooth, 0);
    await set(P.kShine, 0);
    await bridge.until('High Boost at 0', () => page.evaluate((i) => window.NuvelRack.valueReal(i) === 0,
      P.kHighBoost));
    const from = bridge.scripts.length;
    await set(P.kShine, 100);
    // The macro writes High Boost 7 on the plug-in's idle tick; the response at 10 kHz rises by several dB.
    await bridge.until('High Boost at 7', () => page.evaluate((i) =>
      Math.abs(window.NuvelRack.valueReal(i) - 7) < 1e-6, P.kHighBoost));
    const raised = await bridge.until('a response raised at 10 kHz', (s) => {
      const r = floatMessages(s, 1, 2).filter((f) => f.length === 259);
      const at10k = 3 + Math.round(255 * Math.log(10000 / 20) / Math.log(1000));
      return r.length && r[r.length - 1][at10k] > 3 ? r[r.length - 1] : null;
    }, from);
    assert.equal(raised[0], 256);
    await bridge.until('the top bars lit', () => page.evaluate(() => {
      window.ESKARI.picture.render();
      return Number(window.ESKARI.picture.svg.getAttribute('data-adding')) >= 2;
    }));
    await page.screenshot({ path: artefact('eskari-bridge.png') });
  }));
