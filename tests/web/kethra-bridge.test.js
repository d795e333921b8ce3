'use strict';
// The KETHRA page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the meter message and what the page draws of it, and the KETHRA dial
// moving Drive. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');

const BUNDLE = process.env.NUVEL_KETHRA_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelKethra.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

const P = { kDrive: 0, kCeiling: 1, kLimit: 5, kKethra: 8, kAutoLevel: 12 };

// The meter messages among the plug-in's scripts: [bytes, floats].
function metersOf(scripts) {
  return scripts.map((s) => /^SCMFD\(0, 0, (\d+), '([^']*)'\)$/.exec(s)).filter(Boolean).map((m) => {
    const bytes = Buffer.from(m[2], 'base64');
    assert.equal(bytes.length, Number(m[1]));
    return Array.from({ length: bytes.length / 4 }, (_, i) => bytes.readFloatLE(4 * i));
  });
}

let browser;
let indexPath;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('kethra-bridge', path.join(REPO, 'web', 'kethra'));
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
      await checkFactoryPresets(page, bridge, 14, 'NuvelKethraMacros', 'KETHRA');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the voice\'s meter frames scroll the window; shaved marks come with the KETHRA dial',
  { skip: SKIP }, async () => {
    const host = await openPage(browser, indexPath);
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE);
    const set = (idx, real) => page.evaluate(([i, v]) => {
      const R = window.NuvelRack;
      R.gesture(i, R.math.toNormalized(R.param(i), v));
    }, [idx, real]);
    try {
      // The bridge's start: a loaded machine takes its time loading the library.
      await bridge.until('the preset state', () => page.evaluate(() =>
        document.getElementById('fc-preset').dataset.factory === '14'), 0, 20000);
      // Little to shave: no drive, a 0 dB ceiling over a voice that peaks at -6 dBFS, no limiter.
      await set(P.kKethra, 0);
      await set(P.kDrive, 0);
      await set(P.kCeiling, 0);
      await set(P.kLimit, 0);
      await set(P.kAutoLevel, 0);
      const from = bridge.scripts.length;
      const meters = await bridge.until('meter messages', (s) => {
        const m = metersOf(s);
        return m.length >= 3 ? m : null;
      }, from);
      for (const m of meters) {
        assert.equal(m.length, 3 + 5 * m[1], 'frame ms, count, playing, then five floats a frame');
        assert.equal(m[0], 4);
        assert.ok(m[1] >= 1 && m[1] <= 128);
      }
      await bridge.until('the window scrolls', () => page.evaluate(() => window.KETHRA.picture.history.columns > 20));
      // KETHRA at 100 %: Drive follows to 15 dB (the plug-in's macro step) and the tops are shaved.
      const at = bridge.scripts.length;
      await set(P.kKethra, 100);
      await bridge.until('Drive at 15 dB', (s) => s.find((x) => x === `SPVFD(0, ${(15 / 24).toFixed(6)})`), at);
      await bridge.until('shaved marks', () => page.evaluate(() =>
        /M[\d.]+ 39L[\d.]+ 39M[\d.]+ 105L/.test(document.getElementById('fc-kethra-shaved').getAttribute('d'))));
      const shaving = ['Louder \u2014 tops shaved clean, no pumping', 'Shaving a lot \u2014 turn Kethra down a little'];
      await bridge.until('a shaving sentence', async () =>
        shaving.includes(await page.locator('#fc-status .fc-status-text').textContent()));
      await page.screenshot({ path: artefact('kethra-bridge.png') });
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
