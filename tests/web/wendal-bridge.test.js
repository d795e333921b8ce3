'use strict';
// The WENDAL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: the factory presets, a band circle dragged moving its parameters and the curve that comes back,
// and the voice's spectrum reaching the mountain. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, floatMessages } = require('./support/bridge');

// Band 2's Gain, the 0-based parameter index.
const B2_GAIN = 7 + 7 + 3;

const suite = bridgeSuite({ name: 'wendal', product: 'NuvelWendal', presets: 20, macrosGlobal: 'NuvelWendalMacros',
  pageGlobal: 'WENDAL', view: { width: 720, height: 540 } });

test('against the real plug-in: dragging band 2 up moves its gain, the curve comes back raised and is drawn',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await untilPresetState(page, bridge, 20);
    await bridge.until('a first curve', (s) => floatMessages(s, 1, 2).length > 0);
    await bridge.until('the voice in the mountain', () => page.evaluate(() =>
      window.WENDAL.picture.svg.getAttribute('data-audio') === '1'));
    await page.evaluate(() => window.WENDAL.picture.render());
    const box = await page.locator('#fc-wendal-circles g[data-band="2"] circle:nth-of-type(2)').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const from = bridge.scripts.length;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 48, { steps: 8 });
    await page.mouse.up();
    // 48 px up is +6 dB on band 2 (250 Hz): the plug-in echoes the value and sends a curve raised there.
    const gain = await page.evaluate((i) => window.NuvelRack.valueReal(i), B2_GAIN);
    assert.ok(Math.abs(gain - 6) < 0.11, `${gain} dB`);
    const at250 = Math.round(511 * Math.log(250 / 20) / Math.log(1000));
    // Curves of the drag's passing values may come first (a loaded machine sends more of them): wait for the
    // curve of the value the drag ends on.
    const raised = await bridge.until('a raised curve', (s) => {
      const c = floatMessages(s, 1, 2).filter((f) => f.length === 515);
      return c.length && Math.abs(c[c.length - 1][3 + at250] - 6) < 0.5 ? c[c.length - 1] : null;
    }, from);
    assert.ok(Math.abs(raised[3 + at250] - 6) < 0.5, String(raised[3 + at250]));
    // The drawn line is up at 250 Hz too: 120 - 8 x 6 px.
    await page.evaluate(() => window.WENDAL.picture.render());
    const drawnY = await page.evaluate(() => {
      const pts = document.getElementById('fc-wendal-curve').getAttribute('points').split(' ')
        .map((p) => p.split(',').map(Number));
      const x250 = 224 * Math.log10(250 / 20);
      return pts.reduce((best, p) => (Math.abs(p[0] - x250) < Math.abs(best[0] - x250) ? p : best))[1];
    });
    assert.ok(Math.abs(drawnY - 72) < 5, String(drawnY));
    await page.screenshot({ path: artefact('wendal-bridge.png') });
  }));
