'use strict';
// The PARVEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the meter message and the reduction the page draws of it, and the PARVEL
// dial moving Threshold and Ratio. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const { artefact } = require('./support/page');
const { bridgeSuite, meterFramesOf, readoutOf, setReal, untilPresetState } = require('./support/bridge');

const P = { kThreshold: 0, kRatio: 1, kParvel: 15, kAutoLevel: 23 };
const suite = bridgeSuite({ name: 'parvel', product: 'NuvelParvel', presets: 13, macrosGlobal: 'NuvelParvelMacros',
  pageGlobal: 'PARVEL' });
const ratioText = (page) => readoutOf(page, 'comp-ratio');

test('against the real plug-in: the voice\'s reduction hangs in the window; PARVEL at 100 % moves Threshold and ' +
  'Ratio, shown as the plug-in sends them', { skip: suite.skip }, () => suite.with(async ({ page }, bridge) => {
  await untilPresetState(page, bridge, 13);
  await setReal(page, P.kAutoLevel, 0);
  const from = bridge.scripts.length;
  await bridge.until('meter frames', (s) => meterFramesOf(s).length >= 3 || null, from);
  // From "Default" (47 %: Threshold -21.16 dB, Ratio 3.85) to the curves' ends: -40 dB and 12 : 1.
  const at = bridge.scripts.length;
  await setReal(page, P.kParvel, 100);
  await bridge.until('Threshold at -40 dB', (s) => s.find((x) => x === `SPVFD(0, ${(20 / 60).toFixed(6)})`), at);
  await bridge.until('Ratio at 12 : 1', async () => (await ratioText(page)) === '12.0 : 1');
  await bridge.until('the reduction drawn', () => page.evaluate(() => {
    window.PARVEL.picture.render();
    const pts = document.getElementById('fc-wave-out').getAttribute('points').split(' ');
    return Math.max(...pts.map((p) => Number(p.split(',')[1]))) > 3;
  }));
  await setReal(page, P.kRatio, 100);
  await bridge.until('the infinite ratio', async () => (await ratioText(page)) === '\u221e : 1');
  await page.screenshot({ path: artefact('parvel-bridge.png') });
}));
