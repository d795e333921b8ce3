'use strict';
// The NOLVEA page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets; both amounts at 0 (and no output gain) giving an added spectrum of silence
// and no orange, the amounts up giving orange; and a drag on the Drive dial moving its reading and the plug-in's
// value.
// Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, loadFactoryPreset, setReal, readoutOf, floatMessages } = require('./support/bridge');

const suite = bridgeSuite({ name: 'nolvea', product: 'NuvelNolvea', presets: 15, macrosGlobal: 'NuvelNolveaMacros',
  pageGlobal: 'NOLVEA' });
const P = { kMidNolvea: 0, kHighNolvea: 1, kDrive: 4, kOutputDb: 6 };

const addedColumns = (page) => page.evaluate(() => {
  window.NOLVEA.picture.render();
  return Number(window.NOLVEA.picture.svg.getAttribute('data-added'));
});

test('against the real plug-in: nothing added draws no orange; the amounts up draw it over the voice',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await untilPresetState(page, bridge, 15);
    await setReal(page, P.kMidNolvea, 0);
    await setReal(page, P.kHighNolvea, 0);
    await setReal(page, P.kOutputDb, 0);
    // After the 30 ms fade and the analyser's 8192 samples the added spectrum is silence: -200 dB everywhere.
    let from = bridge.scripts.length;
    await bridge.until('an added spectrum of silence', (s) => {
      const spectra = floatMessages(s, 3, 4).filter((f) => f.length === 1027);
      return spectra.length > 3 && spectra.at(-1).slice(515).every((v) => v <= -199) &&
        spectra.at(-1).slice(3, 515).some((v) => v > -100);
    }, from, 20000);
    await host.frames(3);
    assert.equal(await addedColumns(page), 0, 'no orange at -200 dB');
    from = bridge.scripts.length;
    await setReal(page, P.kMidNolvea, 100);
    await setReal(page, P.kHighNolvea, 100);
    await bridge.until('orange over the mountain', async () => (await addedColumns(page)) > 10, from, 20000);
    await page.screenshot({ path: artefact('nolvea-bridge.png') });
  }));

test('against the real plug-in: a Drive drag moves its reading and the plug-in\'s value',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    await untilPresetState(page, bridge, 15);
    assert.deepEqual(await loadFactoryPreset(page, bridge, 0, 'Default', 'NuvelNolveaMacros', 'NOLVEA'), []);
    await page.locator('#fc-advanced-toggle').click();
    assert.equal(await readoutOf(page, 'nolvea-drive'), '50 %');
    const box = await page.locator('#nolvea-drive').boundingBox();
    const grab = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(grab.x, grab.y);
    await page.mouse.down();
    for (let dy = 20; dy <= 200; dy += 20) await page.mouse.move(grab.x, grab.y - dy, { steps: 2 });
    await page.mouse.up();
    const sent = await page.evaluate((i) => window.__nuvelSent.map((t) => JSON.parse(t))
      .filter((m) => m.paramIdx === i), P.kDrive);
    assert.deepEqual([sent.find((m) => m.msg === 'BPCFUI') !== undefined, sent.at(-1).msg], [true, 'EPCFUI']);
    const reading = await readoutOf(page, 'nolvea-drive');
    const percent = Number(reading.replace(' %', ''));
    assert.ok(percent > 60, `the drag raised Drive to ${reading}`);
    // The plug-in took the new value: its preset state comes back modified.
    await bridge.until('"Default" modified', () => page.evaluate(() => {
      const c = window.NuvelRack.presetSelector.state.current;
      return c && c.kind === 'factory' && c.index === 0 && c.modified;
    }));
  }));
