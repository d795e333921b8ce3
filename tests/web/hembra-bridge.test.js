'use strict';
// The HEMBRA page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets ("Find For Me" switching Find on), the spectrum and the cut state the page
// draws, and FIND switching the plug-in's Find on, which the state message then reports. Skipped, saying why,
// while the bundle or the host is not built or the kit has no Hembra picture yet.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { artefact } = require('./support/page');
const { KIT } = require('./support/kit');
const { bridgeSuite, untilPresetState, loadFactoryPreset } = require('./support/bridge');

const suite = bridgeSuite({ name: 'hembra', product: 'NuvelHembra', presets: 0,
  needs: [path.join(KIT, 'clean', 'js', 'pictures-hembra.js')] });
const P = { kFind: 7 };

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds, "Find For Me" ' +
  'switching Find on', { skip: suite.skip }, () => suite.with(async (host, bridge) => {
  const { page } = host;
  await untilPresetState(page, bridge, 14);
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
  // No audio: Find would otherwise move the cuts of "Find For Me" before the page sees it loaded unmodified.
}, ['--input', 'none']));

test('against the real plug-in: the spectrum reaches the picture, FIND switches Find on and the state says so',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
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
  }));
