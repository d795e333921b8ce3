'use strict';
// The ARDISH page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, and the zone block and the input spectrum flowing into the picture while
// the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, expectHembraFeeds } = require('./support/bridge');

const suite = bridgeSuite({ name: 'ardish', product: 'NuvelArdish', presets: 14, macrosGlobal: 'NuvelArdishMacros',
  pageGlobal: 'ARDISH' });

test('against the real plug-in: the spectrum and the zone block flow while the voice plays', { skip: suite.skip },
  () => suite.with(async (host, bridge) => {
    const { page } = host;
    await expectHembraFeeds(page, bridge, {
      presets: 14,
      pageGlobal: 'ARDISH',
      bandFloats: 26,
      checkBlock: (f) => {
        for (let z = 0; z < 6; z++) assert.equal(f[5 + 4 * z], -120);
      }
    });
    // "Default" holds two zones: their spots stand on the mountain.
    await bridge.until('the two zones of "Default"', () => page.evaluate(() =>
      document.getElementById('fc-hembra-spots').dataset.count === '2'));
    await page.screenshot({ path: artefact('ardish-bridge.png') });
  }));
