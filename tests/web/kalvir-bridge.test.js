'use strict';
// The KALVIR page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, and the KALVIR dial moving Threshold and Range while the voice's noise
// bursts come out of the window as S bars under the sinking held line. Skipped, saying why, while the bundle or the
// host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, meterFramesOf, setReal } = require('./support/bridge');

const suite = bridgeSuite({ name: 'kalvir', product: 'NuvelKalvir', presets: 16, macrosGlobal: 'NuvelKalvirMacros',
  pageGlobal: 'KALVIR' });
const P = { kThreshold: 2, kRange: 4, kDetection: 8, kKalvir: 10, kAutoLevel: 14 };

test('against the real plug-in: KALVIR at 100 % moves Threshold and Range; the voice\'s bursts become S bars',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
  const { page } = host;
  await untilPresetState(page, bridge, 16);
  // Every burst reduced ("Allround") as the voice comes in.
  await setReal(page, P.kDetection, 1);
  await setReal(page, P.kAutoLevel, 0);
  const from = bridge.scripts.length;
  await setReal(page, P.kKalvir, 100);
  // The plug-in's macro step: Threshold to -12 dB, Range to 16 dB (normalised over -30..10 and 0..24).
  await bridge.until('Threshold at -12 dB', (s) => s.includes(`SPVFD(2, ${(18 / 40).toFixed(6)})`), from);
  await bridge.until('Range at 16 dB', (s) => s.includes(`SPVFD(4, ${(16 / 24).toFixed(6)})`), from);
  const frames = await bridge.until('meter frames with a reduction', (s) => {
    const all = meterFramesOf(s);
    return all.some((f) => f.gr > 0.5) ? all : null;
  }, from, 20000);
  assert.ok(frames.every((f) => f.gr >= 0), 'the reduction is never negative');
  await bridge.until('S bars', () => page.evaluate(() => {
    window.KALVIR.picture.render();
    return Number(window.KALVIR.picture.svg.getAttribute('data-bars')) > 0;
  }), 0, 20000);
  assert.equal(await page.evaluate(() => document.getElementById('fc-kalvir-held').getAttribute('y1')), '98.0');
  await page.screenshot({ path: artefact('kalvir-bridge.png') });
}));
