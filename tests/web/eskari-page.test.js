'use strict';
// The ESKARI page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: the
// dials and Advanced, the bars with their orange caps from the response and spectrum messages, the status sentence
// from the macros while audio comes in, and the messages it ignores.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');

const PAGE = path.join(REPO, 'web', 'eskari');
const P = { kEqIn: 8, kOutputTrim: 10, kEskari: 12, kShine: 13, kSmooth: 14 };

const suite = pageSuite('eskari', PAGE);

const floats = (values) => new Uint8Array(new Float32Array(values).buffer);
// A response of n points at dB values from fn(hz), as the plug-in sends it.
const response = (fn) => floats([256, 20, 20000, ...Array.from({ length: 256 }, (_, i) => fn(20 * Math.pow(1000, i / 255)))]);
const spectrum = (db) => floats([512, 10, 30000, ...new Array(512).fill(db)]);
const bars = (page) => page.evaluate(() => {
  window.ESKARI.picture.render();
  return {
    adding: window.ESKARI.picture.svg.getAttribute('data-adding'),
    heights: [...document.querySelectorAll('.fc-eskari-bar')].map((g) => [
      Number(g.children[2].getAttribute('height')),
      g.children[1].getAttribute('visibility') === 'visible' ? Number(g.children[1].getAttribute('height')) : 0])
  };
});
const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();

test('the page loads with the kit in order, its dials, Advanced and twelve bars', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'ESKARI - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 15 }, (_, i) => window.NuvelRack.param(i).name),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    advanced: ['esk-lowboost', 'esk-lowfreq', 'esk-highfreq', 'esk-attensel', 'esk-mix', 'esk-output']
      .map((id) => !!document.getElementById(id)),
    exported: Object.keys(window.ESKARI).sort(),
    bars: document.querySelectorAll('.fc-eskari-bar').length,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent)
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/series.js',
    'macros.js', 'main.js']);
  assert.equal(facts.names[12], 'Eskari');
  assert.deepEqual(facts.dials, ['ESKARI', 'SHINE', 'SMOOTH']);
  assert.deepEqual(facts.advanced, [true, true, true, true, true, true]);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.equal(facts.bars, 12);
  assert.deepEqual(facts.legend, ['Vocal', 'Added']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the bars: the spectrum\'s level in grey, what the response adds in orange; cuts and another tag show none',
  async () => {
    const host = await suite.open();
    const { page } = host;
    let seen = await bars(page);
    assert.equal(seen.adding, '0');
    assert.ok(seen.heights.every(([grey]) => grey === 4), 'no spectrum yet');
    await host.call(calls.scmfd(3, 4, spectrum(-55)));
    // A boost below 100 Hz only: the low bars get caps. -55 dB: 4 + (35 / 70) x 80 = 44 px of grey.
    await host.call(calls.scmfd(1, 2, response((hz) => (hz < 100 ? 6 : 0))));
    seen = await bars(page);
    assert.ok(seen.heights.every(([grey]) => Math.abs(grey - 44) < 0.01), JSON.stringify(seen.heights));
    assert.ok(Number(seen.adding) >= 2 && Number(seen.adding) <= 3, seen.adding);
    assert.equal(seen.heights[0][1], Math.min(92, 44 + 4 + 2.5 * 6));
    assert.equal(seen.heights[11][1], 0);
    // A response that only cuts adds nothing; a message with another tag is ignored.
    await host.call(calls.scmfd(1, 2, response(() => -6)));
    await host.call(calls.scmfd(1, 9, response(() => 9)));
    seen = await bars(page);
    assert.equal(seen.adding, '0');
    // EQ In off: nothing added whatever the response.
    await host.call(calls.scmfd(1, 2, response(() => 3)));
    assert.equal((await bars(page)).adding, '12');
    await host.call(calls.spvfd(P.kEqIn, 0));
    assert.equal((await bars(page)).adding, '0');
    await page.screenshot({ path: artefact('eskari-bars.png') });
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('the status sentence follows ESKARI and SHINE while audio comes in; silence waits', async () => {
  const cases = [
    [0, 0, -40, 'Nothing added yet'],
    [0.3, 0, -40, 'Warming \u2014 fuller low end'],
    [0, 0.5, -40, 'Shining \u2014 silky top'],
    [0.4, 0.35, -40, 'Warm and shiny \u2014 fuller low end, silky top'],
    [0.4, 0.35, -85, 'Waiting for audio']
  ];
  for (const [eskari, shine, db, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kEskari, eskari));
    await host.call(calls.spvfd(P.kShine, shine));
    // Spectra arrive as a playing host sends them, one every 40 ms.
    for (let k = 0; k < 10; k++) {
      await host.call(calls.scmfd(3, 4, spectrum(db)));
      await host.advance(40);
    }
    assert.equal(await statusOf(host.page), sentence, `${eskari} ${shine} ${db}`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('the Output reading has its sign; the knobs read with one decimal', async () => {
  const host = await suite.open();
  const { page } = host;
  // Six decimals as the plug-in sends them: 0.552084 is 1.25002 dB.
  await host.call(calls.spvfd(P.kOutputTrim, 0.552084));
  await host.call(calls.spvfd(0, 0.45));
  const readings = await page.evaluate(() => ['esk-output', 'esk-lowboost'].map((id) =>
    document.getElementById(id).getAttribute('aria-valuetext')));
  assert.deepEqual(readings, ['+1.3 dB', '4.5']);
  assert.deepEqual(host.errors, []);
  await host.close();
});
