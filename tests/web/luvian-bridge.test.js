'use strict';
// The LUVIAN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the curve message the picture draws, and the status band following the
// LUVIAN dial. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite } = require('./support/bridge');

const P = { kLuvian: 10 };

const suite = bridgeSuite({ name: 'luvian', product: 'NuvelLuvian', presets: 14, macrosGlobal: 'NuvelLuvianMacros',
  pageGlobal: 'LUVIAN' });

test('against the real plug-in: the curve reaches the picture and the status band follows the LUVIAN dial',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const status = () => page.locator('#fc-status .fc-status-text').textContent();
    const setLuvian = (percent) => page.evaluate(([i, v]) => window.NuvelRack.gesture(i, v), [P.kLuvian, percent / 100]);
    const curve = await bridge.until('a curve message', (s) => s.find((x) => /^SCMFD\(1, 2, 1036, '/.test(x)));
    assert.ok(curve);
    await bridge.until('the orange wave drawn through the curve', () => page.evaluate(() => {
      window.LUVIAN.picture.render();
      const w = (id) => document.getElementById(id).getAttribute('points');
      return w('fc-wave-out') !== '' && w('fc-wave-out') !== w('fc-wave-in');
    }));
    for (const [percent, sentence] of [[90, 'Thick \u2014 a lot of tape'],
      [50, 'Warm and rounded \u2014 softer edges, no fizz'], [2, 'Clean \u2014 nothing added yet']]) {
      await setLuvian(percent);
      // A falling value follows at 24 per second: up to 3.7 s from 90 down to 2.
      await bridge.until(`"${sentence}" at LUVIAN ${percent} %`, async () => (await status()) === sentence, 0, 8000);
    }
    await page.screenshot({ path: artefact('luvian-bridge.png') });
  }));
