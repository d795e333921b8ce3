'use strict';
// The TOLVEN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, and the band block and the input spectrum flowing into the picture while
// the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, expectHembraFeeds } = require('./support/bridge');

const suite = bridgeSuite({ name: 'tolven', product: 'NuvelTolven', presets: 16, macrosGlobal: 'NuvelTolvenMacros',
  pageGlobal: 'TOLVEN' });

test('against the real plug-in: the spectrum and the band block flow while the voice plays', { skip: suite.skip },
  () => suite.with(async (host, bridge) => {
    const { page } = host;
    await expectHembraFeeds(page, bridge, {
      presets: 16,
      pageGlobal: 'TOLVEN',
      bandFloats: 19,
      checkBlock: (f) => {
        assert.deepEqual(f.slice(0, 3), [150, 1000, 5000], '"Default"\'s dividers as the parameters stand');
        // "Default"'s lines as the parameters stand, whatever Auto Level does with them.
        assert.deepEqual([0, 1, 2, 3].map((b) => f[5 + 4 * b]), [-52, -23, -26, -42]);
        for (let b = 0; b < 4; b++) assert.equal(f[6 + 4 * b], -120);
      }
    });
    // The four bands and their three dividers over the mountain.
    await bridge.until('four bands, three dividers', () => page.evaluate(() =>
      document.getElementById('fc-hembra-spots').dataset.count === '4' &&
      document.getElementById('fc-hembra-dividers').dataset.count === '3'));
    await page.screenshot({ path: artefact('tolven-bridge.png') });
  }));
