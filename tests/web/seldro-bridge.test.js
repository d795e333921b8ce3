'use strict';
// The SELDRO page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the meter message and what the page draws of it, the SELDRO dial moving
// Threshold and Range's "silent". Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const { artefact } = require('./support/page');
const { bridgeSuite, meterFramesOf, readoutOf, setReal, untilPresetState } = require('./support/bridge');

const P = { kThreshold: 0, kRange: 1, kSeldro: 11, kAutoLevel: 17 };
const suite = bridgeSuite({ name: 'seldro', product: 'NuvelSeldro', presets: 12, macrosGlobal: 'NuvelSeldroMacros',
  pageGlobal: 'SELDRO' });

test('against the real plug-in: the voice\'s meter frames scroll the window and set the status; SELDRO moves ' +
  'Threshold', { skip: suite.skip }, () => suite.with(async ({ page }, bridge) => {
  await untilPresetState(page, bridge, 12);
  await setReal(page, P.kAutoLevel, 0);
  const from = bridge.scripts.length;
  await bridge.until('meter frames', (s) => meterFramesOf(s).length >= 3 || null, from);
  await bridge.until('the window scrolls', () => page.evaluate(() => window.SELDRO.picture.history.columns > 20));
  const sentences = ['Open \u2014 a word is passing', 'Quiet between the words \u2014 the singing untouched',
    'Closing a lot \u2014 turn Seldro down if words get cut'];
  await bridge.until('a gate sentence', async () =>
    sentences.includes(await page.locator('#fc-status .fc-status-text').textContent()));
  // SELDRO at 100 %: from "Default" (65 %, Threshold -42.6 dB) the plug-in's macro step moves Threshold to -30 dB,
  // which the page's quiet line follows.
  const at = bridge.scripts.length;
  await setReal(page, P.kSeldro, 100);
  await bridge.until('Threshold at -30 dB', (s) => s.find((x) => x === `SPVFD(0, ${(50 / 80).toFixed(6)})`), at);
  await bridge.until('the quiet line at -30 dB', () => page.evaluate(() => {
    window.SELDRO.picture.render();
    return document.getElementById('fc-seldro-quiet').getAttribute('y1') === (117 - 42 / 66 * 83).toFixed(1);
  }));
  // Range at its Mute end: the Advanced readout says "silent".
  await setReal(page, P.kRange, -81);
  await bridge.until('"silent"', async () => (await readoutOf(page, 'gate-range')) === 'silent');
  await page.screenshot({ path: artefact('seldro-bridge.png') });
}));
