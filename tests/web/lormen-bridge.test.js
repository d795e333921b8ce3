'use strict';
// The LORMEN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the LORMEN and COLOR dials moving the dials they drive, and the meter
// showing the reduction while the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, expectReductionWhilePlaying, setReal, readoutOf } = require('./support/bridge');

const suite = bridgeSuite({ name: 'lormen', product: 'NuvelLormen', presets: 13, macrosGlobal: 'NuvelLormenMacros',
  pageGlobal: 'LORMEN' });

test('against the real plug-in: the LORMEN dial moves Peak reduction and Output; the meter shows the reduction ' +
  'while the voice plays', { skip: suite.skip }, () => suite.with(async (host, bridge) => {
  const { page } = host;
  const readout = (id) => readoutOf(page, id);
  await untilPresetState(page, bridge, 13);
  // "Default": Lormen 30, Peak reduction 44.5, Output 2.37 dB.
  await bridge.until('Default on the dials', async () => (await readout('lormen-peak')) === '45');
  assert.equal(await readout('lormen-gain'), '+2.4 dB');
  await setReal(page, 8, 100);
  await bridge.until('Peak reduction at 90', async () => (await readout('lormen-peak')) === '90');
  assert.equal(await readout('lormen-gain'), '+17.6 dB');
  await setReal(page, 9, 100);
  await bridge.until('Emphasis at +6 dB', async () => (await readout('lormen-emphasis')) === '+6 dB');

  await expectReductionWhilePlaying(page, bridge, [
    'Light hold \u2014 smooth and natural', 'Gently holding \u2014 smooth and glued',
    'Holding tight \u2014 thick and glued', 'Squashing \u2014 pull Lormen back a little']);
  await bridge.until('the window scrolls', () => page.evaluate(() => window.LORMEN.picture.history.columns > 20));
  await page.screenshot({ path: artefact('lormen-bridge.png') });
}));
