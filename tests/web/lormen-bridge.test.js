'use strict';
// The LORMEN page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the LORMEN dial moving the dials it drives, and the meter showing the
// reduction while the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets, meterFramesOf, setReal, readoutOf } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_LORMEN_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelLormen.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('lormen-bridge', path.join(REPO, 'web', 'lormen'));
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
      await checkFactoryPresets(host.page, bridge, 13, 'NuvelLormenMacros', 'LORMEN');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the LORMEN dial moves Peak reduction and Output; the meter shows the reduction ' +
  'while the voice plays', { skip: SKIP }, async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  const bridge = await connectBridge(host, HOST, BUNDLE);
  const set = (idx, real) => setReal(page, idx, real);
  const readout = (id) => readoutOf(page, id);
  try {
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '13'), 0, 20000);
    // "Default": Lormen 30, Peak reduction 44.5, Output 2.37 dB.
    await bridge.until('Default on the dials', async () => (await readout('lormen-peak')) === '45');
    assert.equal(await readout('lormen-gain'), '+2.4 dB');
    await set(8, 100);
    await bridge.until('Peak reduction at 90', async () => (await readout('lormen-peak')) === '90');
    assert.equal(await readout('lormen-gain'), '+17.6 dB');
    await set(9, 100);
    await bridge.until('Emphasis at +6 dB', async () => (await readout('lormen-emphasis')) === '+6 dB');

    const from = bridge.scripts.length;
    const frames = await bridge.until('meter frames with reduction', (s) => {
      const all = meterFramesOf(s);
      return all.some((f) => f.gr > 3) ? all : null;
    }, from);
    assert.ok(frames.every((f) => f.gr >= 0), 'gain reduction is never negative');
    await bridge.until('the window scrolls', () => page.evaluate(() => window.LORMEN.picture.history.columns > 20));
    const working = ['Light hold \u2014 smooth and natural', 'Gently holding \u2014 smooth and glued',
      'Holding tight \u2014 thick and glued', 'Squashing \u2014 pull Lormen back a little'];
    await bridge.until('a working sentence', async () =>
      working.includes(await page.locator('#fc-status .fc-status-text').textContent()));
    await page.screenshot({ path: artefact('lormen-bridge.png') });
    assert.deepEqual(host.errors, []);
  } finally {
    await bridge.close();
    await host.close();
  }
});
