'use strict';
// The BIRSEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the picture frames the page draws and the status line they feed, and
// LISTEN reaching the plug-in's Delta. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite } = require('./support/bridge');

const suite = bridgeSuite({ name: 'birsel', product: 'NuvelBirsel', presets: 14, macrosGlobal: 'NuvelBirselMacros',
  pageGlobal: 'BIRSEL' });
const P = { kDelta: 6 };

test('against the real plug-in: picture frames reach the picture and the status line, LISTEN sets Delta',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    // 515 floats: 2060 bytes.
    assert.ok(await bridge.until('a picture frame', (s) => s.find((x) => /^SCMFD\(1, 2, 2060, '/.test(x))));
    await bridge.until('the grey mountain drawn', () => page.evaluate(() => {
      window.BIRSEL.picture.render();
      return document.getElementById('fc-birsel-input').getAttribute('points') !== '';
    }));
    await bridge.until('the status line hearing the voice', async () =>
      (await page.locator('#fc-status .fc-status-text').textContent()) !== 'Waiting for audio', 0, 8000);
    const from = bridge.scripts.length;
    await page.click('#birsel-listen-switch');
    await bridge.until('Delta on in the plug-in', (s) => s.find((x) => x === `SPVFD(${P.kDelta}, 1.000000)`), from);
    await page.screenshot({ path: artefact('birsel-bridge.png') });
  }));
