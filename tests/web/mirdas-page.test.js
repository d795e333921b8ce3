'use strict';
// The MIRDAS page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: the
// page's layout, the three macro dials (each writes only its own parameter, the plug-in moves the targets; the
// macro links mark each one; a double-click sends it home), the status sentence from the meter frames and Mirdas,
// and the picture from the response, spectrum and meter messages.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, commandOf, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'mirdas');
const P = { kIn: 19, kMirdas: 20, kDepth: 21, kClarity: 22 };
const DIALS = [['mirdas-mirdas', P.kMirdas], ['mirdas-depth', P.kDepth], ['mirdas-clarity', P.kClarity]];

const suite = pageSuite('mirdas', PAGE);

const response = (fn) => floats([256, 20, 20000, ...Array.from({ length: 256 }, (_, i) => fn(20 * Math.pow(1000, i / 255)))]);
const spectrum = (db) => floats([512, 10, 30000, ...new Array(512).fill(db)]);

test('the page loads with the kit in order, its parameters, dials, Advanced and picture', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'MIRDAS - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: [0, 5, 19, 20, 23, 24].map((i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name')].map((e) => e.textContent),
    advanced: ['mirdas-lowshelf', 'mirdas-follow', 'mirdas-c1-ratio', 'mirdas-c2-release', 'mirdas-mix',
      'mirdas-autolevel'].map((id) => !!document.getElementById(id)),
    texts: [...document.querySelectorAll('.fc-block-line')].map((e) => e.textContent),
    exported: Object.keys(window.MIRDAS).sort(),
    isMirdas: window.MIRDAS.picture instanceof window.NuvelClean.pictures.Mirdas,
    line: window.NuvelClean.line().map((e) => e.name),
    status: document.querySelector('#fc-status .fc-status-text').textContent
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js',
    'kit/clean/js/pictures-mirdas.js', 'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.deepEqual(facts.names, ['Low Shelf', 'Dips Follow', 'In', 'Mirdas', 'Track', 'Auto Level']);
  assert.equal(facts.title, 'MIRDAS');
  assert.deepEqual(facts.dials, ['MIRDAS', 'DEPTH', 'CLARITY']);
  assert.deepEqual(facts.advanced, [true, true, true, true, true, true]);
  assert.ok(facts.texts.includes('The dips move with the voice'), JSON.stringify(facts.texts));
  assert.ok(facts.texts.includes('Adapts to the recording level'), JSON.stringify(facts.texts));
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isMirdas);
  assert.equal(facts.line.length, 11);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the dials: each writes only its own macro, the links mark each, a double-click sends it home', async () => {
  const host = await suite.open();
  const { page } = host;
  for (const [id, idx] of DIALS) {
    await host.take();
    await page.focus(`#${id} [role="slider"], #${id}[role="slider"]`);
    await page.keyboard.press('Home');
    const writes = (await host.take()).filter((m) => m.msg === 'SPVFUI');
    assert.ok(writes.length >= 1, `${id}: ${JSON.stringify(writes)}`);
    assert.deepEqual([...new Set(writes.map((m) => m.paramIdx))], [idx], `${id} writes its macro alone`);
    assert.equal(writes[writes.length - 1].value, 0);
  }
  const custom = () => page.evaluate((ids) => ids.map((id) =>
    document.querySelector(`#${id}[data-custom], #${id} [data-custom]`).getAttribute('data-custom')),
  DIALS.map(([id]) => id));
  // The links value carries one bit a macro (1 << index): set, the dial sits on its curve.
  for (const [links, want] of [[7, ['0', '0', '0']], [0, ['1', '1', '1']], [5, ['0', '1', '0']], [2, ['1', '0', '1']]]) {
    await host.call(calls.scvfd(101, links / 7));
    assert.deepEqual(await custom(), want, `links ${links}`);
  }
  await host.take();
  await page.locator('#mirdas-depth').dblclick();
  const commands = (await host.take()).map(commandOf).filter(Boolean);
  assert.deepEqual(commands.filter((c) => c.cmd === 'macroHome'), [{ cmd: 'macroHome', idx: P.kDepth }]);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence: 3 plus the reduction while Mirdas is up, nothing added at 1 %, off with In off', async () => {
  const voice = { inRms: -20, inPeak: -14, outPeak: -12 };
  const cases = [
    [1, 0, 'Lifting the vocal \u2014 fuller and clearer'],
    [1, 9, 'Lifting the vocal \u2014 fuller and clearer'],
    [1, 10, 'Lifting hard \u2014 the loud words are held firmly'],
    [0.01, 10, 'Nothing added \u2014 turn Mirdas up'],
    [0, 0, 'Nothing added \u2014 turn Mirdas up']
  ];
  // The page's clock held still, the frames and the reading in one step: nothing goes stale in between.
  for (const [mirdas, gr, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    assert.equal(await host.statusAfter([calls.spvfd(P.kMirdas, mirdas), meterCall(Object.assign({ gr }, voice), 10)]),
      sentence, `Mirdas ${mirdas}, ${gr} dB`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
  const host = await suite.open({ clock: 'manual' });
  assert.equal(await host.statusAfter([meterCall({ gr: 5, inRms: -80, inPeak: -75, outPeak: -75 }, 10)]),
    'Waiting for audio');
  assert.equal(await host.statusAfter([calls.spvfd(P.kIn, 0), meterCall(Object.assign({ gr: 5 }, voice), 10)]),
    'Off \u2014 you\'re hearing your original vocal');
  await host.close();
});

test('the picture: the spectrum, the curve on top, the hold from the top edge; flat and no hold with In off',
  async () => {
    const host = await suite.open();
    const { page } = host;
    const drawn = () => page.evaluate(() => {
      window.MIRDAS.picture.render();
      const ys = (id) => document.getElementById(id).getAttribute('points').split(' ').filter(Boolean)
        .map((p) => Number(p.split(',')[1]));
      return { mountain: ys('fc-wave-in'), curve: ys('fc-wave-out'),
        hold: Number(document.getElementById('fc-mirdas-hold').getAttribute('height')) };
    });
    await host.call(calls.scmfd(3, 4, spectrum(-60)));
    await host.call(calls.scmfd(1, 2, response((hz) => (hz < 300 ? 4.5 : 0))));
    await host.call(meterCall({ gr: 6, inRms: -20, inPeak: -14, outPeak: -12 }, 5));
    let d = await drawn();
    assert.ok(d.mountain.length > 100 && d.mountain.slice(1, -1).every((y) => y === 110), 'the mountain at -60 dB');
    assert.equal(d.curve[0], 72 - 16, '4.5 dB up at the low end');
    assert.equal(d.curve[d.curve.length - 1], 72);
    assert.equal(d.hold, 18, '6 dB held');
    await page.screenshot({ path: artefact('mirdas-picture.png') });
    // A message with another tag is ignored; In off flattens the curve and drops the hold.
    await host.call(calls.scmfd(1, 9, response(() => 9)));
    assert.equal((await drawn()).curve[0], 56);
    await host.call(calls.spvfd(P.kIn, 0));
    await host.call(meterCall({ gr: 6, inRms: -20, inPeak: -14, outPeak: -12 }, 5));
    d = await drawn();
    assert.deepEqual([...new Set(d.curve)], [72]);
    assert.equal(d.hold, 0);
    assert.deepEqual(host.errors, []);
    await host.close();
  });
