'use strict';
// The IRVOLT page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: the meter records reach the word picture, and the plug-in's macro step moves Decay, whose
// tail the picture draws; its factory presets. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState } = require('./support/bridge');

// The record count and byte count of a meter message, or null.
function meterOf(script) {
  const m = /^SCMFD\(0, 0, (\d+), '([^']*)'\)$/.exec(script);
  if (!m) return null;
  const bytes = Buffer.from(m[2], 'base64');
  assert.equal(bytes.length, Number(m[1]));
  const n = bytes.readFloatLE(4);
  assert.equal(bytes.readFloatLE(0), 4);
  assert.equal(bytes.length, 8 + 16 * n, 'the meter message holds 8 + 16 n bytes');
  return { n };
}

const suite = bridgeSuite({ name: 'irvolt', product: 'NuvelIrvolt', presets: 18, macrosGlobal: 'NuvelIrvoltMacros',
  pageGlobal: 'IRVOLT' });

test('against the real plug-in: the voice draws words, and IRVOLT at 100 makes their tails 375 px long',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const attr = (name) => page.evaluate((n) => window.IRVOLT.picture.svg.getAttribute(n), name);
    await untilPresetState(page, bridge, 18);
    await bridge.until('a meter message', (s) => s.map(meterOf).find((m) => m && m.n > 0));
    await bridge.until('a word in the picture', async () => Number(await attr('data-words')) > 0);
    // Default: Decay 1.6 s, a tail of 120 px.
    const decay = await page.evaluate(() => window.NuvelRack.valueReal(window.IRVOLT.P.kDecay));
    assert.ok(Math.abs(decay - 1.6) < 1e-6, `Decay ${decay}`);
    await bridge.until('the tail of Decay 1.6 s', async () => (await attr('data-tail')) === '120');

    const from = bridge.scripts.length;
    await page.evaluate(() => window.NuvelRack.gesture(window.IRVOLT.P.kIrvolt, 1));
    // The plug-in's macro step sets Decay 5 s and reports it back.
    await bridge.until('Decay reported at 5 s', () => page.evaluate(() =>
      Math.abs(window.NuvelRack.valueReal(window.IRVOLT.P.kDecay) - 5) < 1e-3), from);
    await bridge.until('the tail of Decay 5 s', async () => (await attr('data-tail')) === '375', from);
    // The status line follows the dial once its hold time passed.
    await bridge.until('the big hall\'s status', async () =>
      (await page.locator('#fc-status .fc-status-text').textContent()) === 'Big hall \u2014 ringing on', from);
    await page.screenshot({ path: artefact('irvolt-bridge.png') });
  }));
