'use strict';
// The RUSKAN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: every factory preset loads what the page's table holds, and the meter records reach the
// status line, which follows the plug-in's dials. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const { artefact } = require('./support/page');
const { bridgeSuite } = require('./support/bridge');

const suite = bridgeSuite({ name: 'ruskan', product: 'NuvelRuskan', presets: 12, macrosGlobal: 'NuvelRuskanMacros',
  pageGlobal: 'RUSKAN' });

const P = { kRate: 1, kMotion: 10 };

test('against the real plug-in: the voice reaches the status, which follows RUSKAN and MOTION', { skip: suite.skip },
  () => suite.with(async (host, bridge) => {
    const { page } = host;
    const status = () => page.locator('#fc-status .fc-status-text').textContent();
    await bridge.until('the default sentence', async () =>
      (await status()) === 'Wide and gently moving \u2014 bigger than one voice');
    await page.evaluate(([i, v]) => window.NuvelRack.gesture(i, v), [P.kMotion, 0.9]);
    await bridge.until('the swirl', async () => (await status()) === 'Swirling \u2014 full chorus');
    // The plug-in's macro step moved Rate to MOTION's curve and reported it back.
    await bridge.until('Rate at MOTION 90', () => page.evaluate((i) =>
      Math.abs(window.NuvelRack.valueReal(i) - 2.69) < 1e-3, P.kRate));
    await page.screenshot({ path: artefact('ruskan-bridge.png') });
  }));
