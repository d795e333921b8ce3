'use strict';
// The HEMBRA page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the spectrum and the cut state the page draws, and FIND switching the
// plug-in's Find on, which the state message then reports. Skipped, saying why, while the bundle or the host is
// not built or the kit has no Hembra picture yet.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO, KIT } = require('./support/kit');
const { connectBridge, loadFactoryPreset } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_HEMBRA_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelHembra.vst3');
const PICTURE = path.join(KIT, 'clean', 'js', 'pictures-hembra.js');
const missing = [HOST, BUNDLE, PICTURE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not there yet: ${missing.join(', ')}` : false;

const P = { kFind: 7 };

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('hembra-bridge', path.join(REPO, 'web', 'hembra'));
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
});

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds, "Find For Me" ' +
  'switching Find on',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath, { height: 540 });
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    try {
      await bridge.until('the preset state', () => page.evaluate(() =>
        document.getElementById('fc-preset').dataset.factory === '14'), 0, 20000);
      const names = await page.evaluate(() => window.NuvelRack.presetSelector.state.factory);
      assert.deepEqual(names, await page.evaluate(() => window.NuvelClean.line().map((e) => e.name)));
      for (let k = 0; k < names.length; k++) {
        const diff = await loadFactoryPreset(page, bridge, k, names[k], 'NuvelHembraMacros', 'HEMBRA');
        assert.deepEqual(diff, [], `"${names[k]}": [key, the page's normalised value, the plug-in's]`);
        if (names[k] !== 'Find For Me') continue;
        // It switches Find on in the plug-in; Find would then move the cuts of the presets after it.
        await bridge.until('Find on', () => page.evaluate((i) => window.NuvelRack.value(i) === 1, P.kFind));
        await page.evaluate((i) => window.NuvelRack.gesture(i, 0), P.kFind);
      }
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the spectrum reaches the picture, FIND switches Find on and the state says so',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath, { height: 540 });
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    try {
      // 515 floats: 2060 bytes; the state, 34 floats: 136 bytes.
      assert.ok(await bridge.until('a spectrum', (s) => s.find((x) => /^SCMFD\(3, 4, 2060, '/.test(x))));
      assert.ok(await bridge.until('a cut state', (s) => s.find((x) => /^SCMFD\(1, 2, 136, '/.test(x))));
      await bridge.until('the spectrum drawn', () => page.evaluate(() => {
        window.HEMBRA.picture.render();
        return document.getElementById('fc-hembra-mountain').getAttribute('points') !== '';
      }));
      await page.click('#hembra-find-switch');
      await bridge.until('Find running in the status', async () => /^(Finding|Marked|Nothing rings)/.test(
        await page.locator('#fc-status .fc-status-text').textContent()), 0, 8000);
      assert.equal(await page.evaluate((i) => window.NuvelRack.value(i), P.kFind), 1);
      await page.screenshot({ path: artefact('hembra-bridge.png') });
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
