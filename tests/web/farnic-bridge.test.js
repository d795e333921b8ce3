'use strict';
// The FARNIC page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the 68-byte band message and the spectrum flowing into the picture while
// the editor is open, and a dragged line reaching the plug-in. Skipped, saying why, while the bundle or the host is
// not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, setReal, floatMessages, splitBands, hearsVoice, stillMidLine,
  dragLine } = require('./support/bridge');

const suite = bridgeSuite({ name: 'farnic', product: 'NuvelFarnic', presets: 11, macrosGlobal: 'NuvelFarnicMacros',
  pageGlobal: 'FARNIC' });

const P = { kAutoLevel: 25, kMidDown: 9, kXoverLow: 13, kXoverHigh: 14 };

// The band messages among the plug-in's scripts, as floats.
const bandsOf = (scripts) => floatMessages(scripts, 1, 2);

test('against the real plug-in: the voice\'s bands and spectrum reach the picture; a dragged line reaches the plug-in',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await untilPresetState(page, bridge, 11);
    // No Auto Level: the band message carries the line parameters as they are.
    await setReal(page, P.kAutoLevel, 0);
    await setReal(page, P.kXoverLow, 1000);
    await setReal(page, P.kXoverHigh, 1500);
    const from = bridge.scripts.length;
    const bands = await splitBands(bridge, from);
    for (const f of bands) {
      assert.equal(f.length, 17, '68 bytes');
      assert.ok(Math.abs(f[0] - 1000) < 1e-3);
      assert.equal(f[3 + 5], -14, 'the mid upper line of "Default"');
      assert.equal(f[4 + 5], f[5 + 5]);
    }
    await hearsVoice(page, bridge, 'FARNIC');

    // The mid upper line 5 px up: 2 x 5 (84 / 104) dB higher, as the plug-in's band message says.
    const line = await stillMidLine(page, 'FARNIC');
    const at = bridge.scripts.length;
    await dragLine(page, line, [-3, -5]);
    const want = -14 + 10 * 84 / 104;
    await bridge.until('the new mid line in the band message', (s) =>
      bandsOf(s).some((f) => Math.abs(f[3 + 5] - want) < 0.01), at);
    await page.screenshot({ path: artefact('farnic-bridge.png') });
  }));
