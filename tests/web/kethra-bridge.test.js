'use strict';
// The KETHRA page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the meter message and what the page draws of it, and the KETHRA dial
// moving Drive. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, setReal, floatMessages } = require('./support/bridge');

const P = { kDrive: 0, kCeiling: 1, kLimit: 5, kKethra: 8, kAutoLevel: 12 };

const suite = bridgeSuite({ name: 'kethra', product: 'NuvelKethra', presets: 14, macrosGlobal: 'NuvelKethraMacros',
  pageGlobal: 'KETHRA' });

test('against the real plug-in: the voice\'s meter frames scroll the window; shaved marks come with the KETHRA dial',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const set = (idx, real) => setReal(page, idx, real);
    await untilPresetState(page, bridge, 14);
    // Little to shave: no drive, a 0 dB ceiling over a voice that peaks at -6 dBFS, no limiter.
    await set(P.kKethra, 0);
    await set(P.kDrive, 0);
    await set(P.kCeiling, 0);
    await set(P.kLimit, 0);
    await set(P.kAutoLevel, 0);
    const from = bridge.scripts.length;
    const meters = await bridge.until('meter messages', (s) => {
      const m = floatMessages(s, 0, 0);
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
  }));
