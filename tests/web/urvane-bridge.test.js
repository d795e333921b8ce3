'use strict';
// The URVANE page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the rider's frames and the lines the page draws of them, and the URVANE
// dial moving both ranges. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, meterFramesOf, setReal, untilPresetState } = require('./support/bridge');

const P = { kRangeUp: 1, kRangeDown: 2, kUrvane: 10, kAutoLevel: 12 };
const suite = bridgeSuite({ name: 'urvane', product: 'NuvelUrvane', presets: 12, macrosGlobal: 'NuvelUrvaneMacros',
  pageGlobal: 'URVANE' });

test('against the real plug-in: the rider\'s frames draw both lines; URVANE at 100 % opens both ranges to 12 dB',
  { skip: suite.skip }, () => suite.with(async ({ page }, bridge) => {
    await untilPresetState(page, bridge, 12);
    await setReal(page, P.kAutoLevel, 0);
    const from = bridge.scripts.length;
    // The rider's floats in the meter block: the fader as gr, the above-floor flag as outPeak.
    const frames = await bridge.until('rider frames', (s) => {
      const all = meterFramesOf(s);
      return all.length >= 20 ? all : null;
    }, from);
    for (const f of frames) {
      assert.ok(Math.abs(f.gr) <= 12 + 1e-6, `fader ${f.gr} dB`);
      assert.ok(f.outPeak === 0 || f.outPeak === 1, `above-floor ${f.outPeak}`);
    }
    await bridge.until('both lines drawn', () => page.evaluate(() => {
      window.URVANE.picture.render();
      return ['fc-wave-in', 'fc-wave-out'].every((id) =>
        document.getElementById(id).getAttribute('points').split(' ').length > 20);
    }));
    const at = bridge.scripts.length;
    await setReal(page, P.kUrvane, 100);
    await bridge.until('Range Up and Range Down at 12 dB', (s) =>
      s.includes('SPVFD(1, 1.000000)') && s.includes('SPVFD(2, 1.000000)'), at);
    await page.screenshot({ path: artefact('urvane-bridge.png') });
  }));
