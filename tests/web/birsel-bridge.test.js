'use strict';
// The BIRSEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the picture frames the page draws and the status line they feed, and
// LISTEN reaching the plug-in's Delta. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_BIRSEL_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelBirsel.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

const P = { kDelta: 6 };

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('birsel-bridge', path.join(REPO, 'web', 'birsel'));
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
});

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    try {
      await checkFactoryPresets(page, bridge, 14, 'NuvelBirselMacros', 'BIRSEL');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: picture frames reach the picture and the status line, LISTEN sets Delta',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    try {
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
      await bridge.until('Delta on in the plug-in', (s) => s.find((x) => x === `SPVFD(${P.kDelta}, 1.000000)`),
        from);
      await page.screenshot({ path: artefact('birsel-bridge.png') });
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
