'use strict';
// The HEMBRA page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the cut state and the spectrum evaluated in the page as the plug-in sends them. The page's layout, the
// status sentence of each find state, a click adding a cut in the first free slot, a double-click switching one
// off, and a "Sticks out" line drawn over the level around its cut. The page draws with the kit's Hembra picture:
// skipped, saying why, while the kit has none.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO, KIT } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'hembra');
const PICTURE = path.join(KIT, 'clean', 'js', 'pictures-hembra.js');
const SKIP = fs.existsSync(PICTURE) ? false : 'the kit has no Hembra picture yet (web/kit/clean/js/pictures-hembra.js)';
const ci = (s, f) => 9 + 6 * s + f;

// The cut state: [find, held, then per cut {cut, band level, line, surrounding}].
const stateCall = (find, cuts = []) => {
  const values = [find, 0];
  for (let c = 0; c < 8; c++) {
    const r = Object.assign({ cut: 0, level: -120, line: -20, surround: -120 }, cuts[c] || {});
    values.push(r.cut, r.level, r.line, r.surround);
  }
  return calls.scmfd(1, 2, floats(values));
};
// A spectrum of 512 points from 10 Hz to 30 kHz at `db` everywhere.
const spectrumCall = (db) => calls.scmfd(3, 4, floats([512, 10, 30000, ...new Array(512).fill(db)]));
const audio = () => meterCall({ inRms: -20, inPeak: -10, outRms: -20, outPeak: -10 }, 10);

const suite = pageSuite('hembra', PAGE, { skip: SKIP });

test('the page loads with the kit and the Hembra picture, its 58 parameters and main row', { skip: SKIP }, async () => {
  const host = await suite.open({ height: 540 });
  const { page } = host;
  assert.equal(await page.title(), 'HEMBRA - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: [0, 7, 8, 9, 14, 56, 57].map((i) => window.NuvelRack.param(i).name),
    count: Array.from({ length: 60 }, (_, i) => window.NuvelRack.param(i)).filter(Boolean).length,
    row: ['hembra-find', 'hembra-speed', 'hembra-depth', 'hembra-listen'].map((id) => !!document.getElementById(id)),
    isHembra: window.HEMBRA.picture instanceof window.NuvelClean.pictures.Hembra,
    line: window.NuvelClean.line().map((e) => e.name),
    status: document.getElementById('fc-status').textContent
  }));
  assert.ok(facts.scripts.indexOf('kit/clean/js/pictures-hembra.js') === facts.scripts.indexOf('kit/clean/js/pictures.js') + 1);
  assert.deepEqual(facts.names, ['Speed', 'Find', 'Listen', 'S1 On', 'S1 Above', 'S8 Above', 'Track']);
  assert.equal(facts.count, 58);
  assert.deepEqual(facts.row, [true, true, true, true]);
  assert.ok(facts.isHembra);
  assert.equal(facts.line.length, 14);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status follows the state message\'s find state while audio comes in', { skip: SKIP }, async () => {
  const rows = [[1, [], 'Finding what rings \u2014 keep the vocal playing'],
    [2, [], 'Marked what rings \u2014 listen, then fine-tune the lines'],
    [3, [], 'Nothing rings \u2014 this vocal is clean'],
    [0, [{ cut: 4 }], 'Cutting where it rises above the line'], [0, [], 'Nothing over the line right now']];
  for (const [find, cuts, sentence] of rows) {
    const host = await suite.open({ height: 540, clock: 'manual' });
    const text = await host.statusAfter([stateCall(find, cuts), audio()]);
    assert.equal(text, sentence, `find ${find}`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('a click on the spectrum adds a "Fixed" cut in the first free slot; a double-click switches it off',
  { skip: SKIP }, async () => {
    const host = await suite.open({ height: 540, clock: 'manual' });
    const { page } = host;
    await host.call(calls.spvfd(ci(0, 0), 1)); // cut 1 is taken
    await host.take();
    // The spectrum and the click in one step: a spectrum older than the picture keeps is not clicked on. The
    // click at 1 kHz, low on the glass, under the spectrum.
    await page.evaluate((spectrum) => {
      (0, eval)(spectrum);
      const svg = document.querySelector('svg.fc-hembra');
      const r = svg.getBoundingClientRect();
      const at = { clientX: r.left + r.width * Math.log10(1000 / 20) / 3, clientY: r.top + r.height * 0.9, button: 0,
        pointerId: 1, bubbles: true };
      svg.dispatchEvent(new PointerEvent('pointerdown', at));
      svg.dispatchEvent(new PointerEvent('pointerup', at));
    }, spectrumCall(-30));
    const sent = (await host.take()).filter((m) => m.msg === 'SPVFUI');
    const last = (idx) => { const m = sent.filter((e) => e.paramIdx === idx); return m.length ? m[m.length - 1].value : null; };
    assert.equal(last(ci(1, 0)), 1, 'cut 2 switched on');
    assert.equal(last(ci(0, 0)), null, 'cut 1 untouched');
    const hz = await page.evaluate((i) => window.NuvelRack.valueReal(i), ci(1, 1));
    assert.ok(Math.abs(Math.log2(hz / 1000)) < 0.05, `at ${hz} Hz`);
    const level = await page.evaluate((i) => window.NuvelRack.valueReal(i), ci(1, 4));
    assert.ok(Math.abs(level - -27) < 0.26 && Math.abs(2 * level - Math.round(2 * level)) < 1e-6,
      `3 dB over the spectrum, in half decibels: ${level}`);
    await page.screenshot({ path: artefact('hembra-added.png') });
    const circle = page.locator('#fc-hembra-spots .fc-hembra-spot[data-n="2"] circle');
    await circle.dblclick();
    const off = (await host.take()).filter((m) => m.msg === 'SPVFUI' && m.paramIdx === ci(1, 0));
    assert.equal(off.length ? off[off.length - 1].value : null, 0, 'switched off');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('a "Sticks out" line sits Above over the level around its cut; before a reading, over -26 dB',
  { skip: SKIP }, async () => {
    const host = await suite.open({ height: 540, clock: 'manual' });
    const { page } = host;
    await host.call(calls.spvfd(ci(0, 0), 1));
    await host.call(calls.spvfd(ci(0, 3), 1));
    await host.call(calls.spvfd(ci(0, 5), 6 / 24));
    const lineY = () => page.evaluate(() => {
      window.HEMBRA.picture.render();
      return Number(document.querySelector('.fc-hembra-spot[data-n="1"] .fc-hembra-line').getAttribute('y1'));
    });
    const yOf = (db) => page.evaluate((d) => window.NuvelClean.pictureKit.hembra.yOfDb(d), db);
    assert.ok(Math.abs(await lineY() - await yOf(-20)) < 0.11, 'before a reading: -26 + 6 dB');
    await host.call(stateCall(0, [{ surround: -40 }]));
    assert.ok(Math.abs(await lineY() - await yOf(-34)) < 0.11, 'the reading -40 + 6 dB');
    assert.deepEqual(host.errors, []);
    await host.close();
  });
