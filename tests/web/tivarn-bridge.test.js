'use strict';
// The TIVARN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: every factory preset loads what the page's table holds, the meter records reach the status
// line, and the TIVARN dial moves Doubles. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const { artefact } = require('./support/page');
const { bridgeSuite } = require('./support/bridge');

const suite = bridgeSuite({ name: 'tivarn', product: 'NuvelTivarn', presets: 12, macrosGlobal: 'NuvelTivarnMacros',
  pageGlobal: 'TIVARN' });

const P = { kDoubles: 7, kTivarn: 11 };

test('against the real plug-in: the voice reaches the status, and the TIVARN dial moves Doubles', { skip: suite.skip },
  () => suite.with(async (host, bridge) => {
    const { page } = host;
    const status = () => page.locator('#fc-status .fc-status-text').textContent();
    await bridge.until('the default sentence', async () =>
      (await status()) === 'Two singers either side \u2014 thicker and wider');
    await page.evaluate(([i, v]) => window.NuvelRack.gesture(i, v), [P.kTivarn, 1]);
    await bridge.until('Doubles at +2 dB', () => page.evaluate((i) =>
      Math.abs(window.NuvelRack.valueReal(i) - 2) < 1e-3, P.kDoubles));
    await bridge.until('the full double', async () => (await status()) === 'Full double \u2014 thick and wide');
    await page.screenshot({ path: artefact('tivarn-bridge.png') });
  }));
