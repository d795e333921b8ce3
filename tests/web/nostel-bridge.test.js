'use strict';
// The NOSTEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the band and spectrum messages and what the picture makes of them, and a
// dragged line reaching the plug-in's hold. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets, floatMessages } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');

const BUNDLE = process.env.NUVEL_NOSTEL_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelNostel.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

const P = { kNostel: 0, kMidHold: 4, kXoverLow: 9, kXoverHigh: 10 };

// The band messages among the plug-in's scripts, as floats.
const bandsOf = (scripts) => floatMessages(scripts, 1, 2);

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('nostel-bridge', path.join(REPO, 'web', 'nostel'));
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
});

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const bridge = await connectBridge(host, HOST, BUNDLE);
    try {
      await checkFactoryPresets(host.page, bridge, 13, 'NuvelNostelMacros', 'NOSTEL');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the voice\'s bands and spectrum reach the picture; a dragged line sets the hold',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    const set = (idx, real) => page.evaluate(([i, v]) => {
      const R = window.NuvelRack;
      R.gesture(i, R.math.toNormalized(R.param(i), v));
    }, [idx, real]);
    try {
      await bridge.until('the preset state', () => page.evaluate(() =>
        document.getElementById('fc-preset').dataset.factory === '13'), 0, 20000);
      // Splits an octave apart at least: 1000 and 1000 come back as 1000 and 2000.
      await set(P.kXoverLow, 1000);
      await set(P.kXoverHigh, 1000);
      const from = bridge.scripts.length;
      const bands = await bridge.until('band messages with the new splits', (s) => {
        const b = bandsOf(s).filter((f) => Math.abs(f[1] - 2000) < 1e-3);
        return b.length >= 3 ? b : null;
      }, from);
      for (const f of bands) {
        assert.equal(f.length, 17);
        assert.ok(Math.abs(f[0] - 1000) < 1e-3, `${f[0]}`);
      }
      await bridge.until('the spectrum in the picture', () => page.evaluate(() => window.NOSTEL.picture.frames > 5));
      await bridge.until('the voice heard', () => page.evaluate(() => window.NOSTEL.picture.heard));
      await bridge.until('a status sentence of the voice', async () =>
        (await page.locator('#fc-status .fc-status-text').textContent()) !== 'Waiting for audio');

      const at = bridge.scripts.length;
      const line = await page.evaluate(() => {
        const p = window.NOSTEL.picture;
        const r = p.svg.getBoundingClientRect();
        const z = p.zones()[1];
        return { x: r.left + (z.x0 + z.x1) / 2, y: r.top + p.lineY(1) };
      });
      await page.mouse.move(line.x, line.y);
      await page.mouse.down();
      await page.mouse.move(line.x, line.y + 4);
      await page.mouse.move(line.x, line.y + 8);
      await page.mouse.up();
      // 8 px down at Nostel 50 from hold 50: 50 + 8 (84 / 104) / 24 x 100 = 76.92 %, so the plug-in's mid line
      // moves to 10 - 12 x 0.7692 dB over the band's long-term level (from 4 dB).
      const amount = (50 + 8 * 84 / 104 / 24 * 100) / 100;
      await bridge.until('the mid line of the new hold', (s) =>
        bandsOf(s).some((f) => Math.abs(f[8] - f[9] - (10 - 12 * amount)) < 0.01), at);
      await page.screenshot({ path: artefact('nostel-bridge.png') });
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
