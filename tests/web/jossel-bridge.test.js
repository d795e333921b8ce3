'use strict';
// The JOSSEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the JOSSEL and SPEED dials moving the dials they drive, and the meter
// showing the reduction while the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, expectReductionWhilePlaying, setReal, readoutOf } = require('./support/bridge');

const suite = bridgeSuite({ name: 'jossel', product: 'NuvelJossel', presets: 14, macrosGlobal: 'NuvelJosselMacros',
  pageGlobal: 'JOSSEL' });

test('against the real plug-in: the JOSSEL dial moves Drive in, Strength and Volume boost; the meter shows the ' +
  'reduction while the voice plays', { skip: suite.skip }, () => suite.with(async (host, bridge) => {
  const { page } = host;
  const readout = (id) => readoutOf(page, id);
  const pressed = (id) => page.evaluate((i) => [...document.querySelectorAll('#' + i + ' .fc-seg')]
    .findIndex((b) => b.getAttribute('aria-pressed') === 'true'), id);
  await untilPresetState(page, bridge, 14);
  // "Default": Jossel 15, Drive in -0.15 dB, Volume boost 5.23 dB, 4:1.
  await bridge.until('Default on the dials', async () => (await readout('jossel-input')) === '\u22120.2 dB');
  assert.equal(await readout('jossel-makeup'), '+5.2 dB');
  await setReal(page, 9, 70);
  await bridge.until('Drive in at +10 dB', async () => (await readout('jossel-input')) === '+10 dB');
  assert.equal(await readout('jossel-makeup'), '+3.2 dB', 'Volume boost 3.24 dB');
  await bridge.until('Strength Firm', async () => (await pressed('jossel-ratio')) === 1);
  // Speed to 100: Reaction at position 1 (800 us), Let go at 7 (50 ms).
  await setReal(page, 10, 100);
  await bridge.until('Reaction 800 us', async () => (await readout('jossel-attack')) === '800 \u00b5s');
  assert.equal(await readout('jossel-release'), '50 ms');

  await expectReductionWhilePlaying(page, bridge, [
    'Light touch \u2014 natural and even', 'Working well \u2014 every word comes through',
    'Working hard \u2014 upfront, in your face', 'Squeezing \u2014 pull Jossel back if it sounds flat or pumping']);
  await page.screenshot({ path: artefact('jossel-bridge.png') });
}));
