'use strict';
// The LUVIAN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the curve message the picture draws, and the status band following the
// LUVIAN dial. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_LUVIAN_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelLuvian.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

const P = { kLuvian: 10 };

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('luvian-bridge', path.join(REPO, 'web', 'luvian'));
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
      await checkFactoryPresets(page, bridge, 14, 'NuvelLuvianMacros', 'LUVIAN');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the curve reaches the picture and the status band follows the LUVIAN dial',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    const status = () => page.locator('#fc-status .fc-status-text').textContent();
    const setLuvian = (percent) => page.evaluate(([i, v]) => window.NuvelRack.gesture(i, v), [P.kLuvian, percent / 100]);
    try {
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
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
