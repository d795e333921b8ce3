'use strict';
// The SANDIL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the SANDIL dial moving Formant, the status message and the envelope
// messages the page draws as its two mountains and reads as the status sentence. Skipped, saying why, while the
// bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, setReal, floatMessages } = require('./support/bridge');

const suite = bridgeSuite({ name: 'sandil', product: 'NuvelSandil', presets: 13, macrosGlobal: 'NuvelSandilMacros',
  pageGlobal: 'SANDIL' });
const P = { kFormant: 0, kCharacter: 3, kSandil: 8 };

test('against the real plug-in: SANDIL at 25 % sets Formant +4; the envelopes and the status reach the page',
  { skip: suite.skip }, () => suite.with(async ({ page }, bridge) => {
    await untilPresetState(page, bridge, 13);
    const from = bridge.scripts.length;
    await setReal(page, P.kSandil, 25);
    await bridge.until('Formant at +4 st', (s) => s.includes(`SPVFD(0, ${(16 / 24).toFixed(6)})`), from);
    // The status after the macro's step: 480 samples at 48 kHz, Fast, the shift +4.
    await bridge.until('the status with the shift +4', (s) =>
      floatMessages(s, 2, 3).some((f) => f.length === 6 && f[0] === 480 && f[4] === 4), from);
    const envelopes = await bridge.until('envelope messages', (s) => {
      const all = floatMessages(s, 1, 2);
      return all.length >= 3 ? all : null;
    }, from, 20000);
    for (const e of envelopes) {
      assert.deepEqual([e.length, e[0], e[1], e[2]], [291, 144, 20, 20000]);
      assert.ok(e.every(Number.isFinite));
    }
    await bridge.until('both mountains drawn', () => page.evaluate(() => {
      window.SANDIL.picture.render();
      return ['fc-sandil-in', 'fc-sandil-out'].every((id) =>
        document.getElementById(id).getAttribute('points').split(' ').length > 200);
    }));
    await bridge.until('the lighter sentence', async () => (await page.locator('#fc-status .fc-status-text')
      .textContent()) === 'Lighter voice \u2014 same notes, less body');
    // Bigger on top: +4 - 4 is as recorded.
    const at = bridge.scripts.length;
    await setReal(page, P.kCharacter, 3);
    await bridge.until('the status with the shift 0', (s) =>
      floatMessages(s, 2, 3).some((f) => f.length === 6 && f[4] === 0), at);
    await bridge.until('the sentence as recorded', async () => (await page.locator('#fc-status .fc-status-text')
      .textContent()) === 'As recorded');
    await page.screenshot({ path: artefact('sandil-bridge.png') });
  }));
