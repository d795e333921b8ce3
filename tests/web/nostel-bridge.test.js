'use strict';
// The NOSTEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the band and spectrum messages and what the picture makes of them, and a
// dragged line reaching the plug-in's hold. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, setReal, floatMessages, splitBands, hearsVoice, stillMidLine,
  dragLine } = require('./support/bridge');

const suite = bridgeSuite({ name: 'nostel', product: 'NuvelNostel', presets: 13, macrosGlobal: 'NuvelNostelMacros',
  pageGlobal: 'NOSTEL' });

const P = { kNostel: 0, kMidHold: 4, kXoverLow: 9, kXoverHigh: 10 };

// The band messages among the plug-in's scripts, as floats.
const bandsOf = (scripts) => floatMessages(scripts, 1, 2);

test('against the real plug-in: the voice\'s bands and spectrum reach the picture; a dragged line sets the hold',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await untilPresetState(page, bridge, 13);
    // Splits an octave apart at least: 1000 and 1000 come back as 1000 and 2000.
    await setReal(page, P.kXoverLow, 1000);
    await setReal(page, P.kXoverHigh, 1000);
    const from = bridge.scripts.length;
    const bands = await splitBands(bridge, from);
    for (const f of bands) {
      assert.equal(f.length, 17);
      assert.ok(Math.abs(f[0] - 1000) < 1e-3, `${f[0]}`);
    }
    await hearsVoice(page, bridge, 'NOSTEL');
    await bridge.until('a status sentence of the voice', async () =>
      (await page.locator('#fc-status .fc-status-text').textContent()) !== 'Waiting for audio');

    const at = bridge.scripts.length;
    const line = await stillMidLine(page, 'NOSTEL');
    await dragLine(page, line, [4, 8]);
    // 8 px down at Nostel 50 from hold 50: 50 + 8 (84 / 104) / 24 x 100 = 76.92 %, so the plug-in's mid line
    // moves to 10 - 12 x 0.7692 dB over the band's long-term level (from 4 dB).
    const amount = (50 + 8 * 84 / 104 / 24 * 100) / 100;
    await bridge.until('the mid line of the new hold', (s) =>
      bandsOf(s).some((f) => Math.abs(f[8] - f[9] - (10 - 12 * amount)) < 0.01), at);
    await page.screenshot({ path: artefact('nostel-bridge.png') });
  }));
