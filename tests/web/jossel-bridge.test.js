'use strict';
// The JOSSEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the JOSSEL dial moving the dials it drives, and the meter showing the
// reduction while the voice plays. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets, meterFramesOf, setReal, readoutOf } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_JOSSEL_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelJossel.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('jossel-bridge', path.join(REPO, 'web', 'jossel'));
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
      await checkFactoryPresets(host.page, bridge, 14, 'NuvelJosselMacros', 'JOSSEL');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the JOSSEL dial moves Drive in, Strength and Volume boost; the meter shows the ' +
  'reduction while the voice plays', { skip: SKIP }, async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  const bridge = await connectBridge(host, HOST, BUNDLE);
  const set = (idx, real) => setReal(page, idx, real);
  const readout = (id) => readoutOf(page, id);
  const pressed = (id) => page.evaluate((i) => [...document.querySelectorAll('#' + i + ' .fc-seg')]
    .findIndex((b) => b.getAttribute('aria-pressed') === 'true'), id);
  try {
    await bridge.until('the preset state', () => page.evaluate(() =>
      document.getElementById('fc-preset').dataset.factory === '14'), 0, 20000);
    // "Default": Jossel 15, Drive in -0.15 dB, Volume boost 5.23 dB, 4:1.
    await bridge.until('Default on the dials', async () => (await readout('jossel-input')) === '\u22120.2 dB');
    assert.equal(await readout('jossel-makeup'), '+5.2 dB');
    await set(9, 70);
    await bridge.until('Drive in at +10 dB', async () => (await readout('jossel-input')) === '+10 dB');
    assert.equal(await readout('jossel-makeup'), '+3.2 dB', 'Volume boost 3.24 dB');
    await bridge.until('Strength Firm', async () => (await pressed('jossel-ratio')) === 1);
    // Speed to 100: Reaction at position 1 (800 us), Let go at 7 (50 ms).
    await set(10, 100);
    await bridge.until('Reaction 800 us', async () => (await readout('jossel-attack')) === '800 \u00b5s');
    assert.equal(await readout('jossel-release'), '50 ms');

    const from = bridge.scripts.length;
    const frames = await bridge.until('meter frames with reduction', (s) => {
      const all = meterFramesOf(s);
      return all.some((f) => f.gr > 3) ? all : null;
    }, from);
    assert.ok(frames.every((f) => f.gr >= 0), 'gain reduction is never negative');
    const working = ['Light touch \u2014 natural and even', 'Working well \u2014 every word comes through',
      'Working hard \u2014 upfront, in your face', 'Squeezing \u2014 pull Jossel back if it sounds flat or pumping'];
    await bridge.until('a working sentence', async () =>
      working.includes(await page.locator('#fc-status .fc-status-text').textContent()));
    await page.screenshot({ path: artefact('jossel-bridge.png') });
    assert.deepEqual(host.errors, []);
  } finally {
    await bridge.close();
    await host.close();
  }
});
