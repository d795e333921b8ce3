'use strict';
// The TOLVEN page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and band blocks evaluated in the page as the plug-in sends them, the pointer on the Hembra
// picture's dividers. The status sentences, the divider limits, the bands drawn between the dividers as the
// parameters stand, a band switched off while chosen, and a click on the mountain that changes nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'tolven');
const P = { kTolven: 0, kDiv1: 8, kDiv2: 9, kDiv3: 10 };
const FIELD = { On: 0, Line: 1, Range: 2 };
const bi = (b, f) => 11 + 8 * b + FIELD[f];
const logNorm = (lo, hi) => (v) => Math.log(v / lo) / Math.log(hi / lo);
const NORM = { kDiv1: logNorm(40, 1000), kDiv2: logNorm(200, 6000), kDiv3: logNorm(1500, 16000) };
const xOfHz = (hz) => 672 * Math.log10(hz / 20) / 3;

const suite = pageSuite('tolven', PAGE);

async function pageWith(values = {}) {
  const host = await suite.open({ width: 720, height: 540, clock: 'manual' });
  for (const [key, v] of Object.entries(values)) {
    const idx = typeof key === 'string' && key in P ? P[key] : Number(key);
    await host.call(calls.spvfd(idx, key in NORM ? NORM[key](v) : v));
  }
  await settle(host);
  await host.take();
  return host;
}
const settle = (host) => host.page.evaluate(() => new Promise((r) => setTimeout(r, 0)))
  .then(() => host.page.evaluate(() => window.TOLVEN.picture.render()));
// The band block: three dividers, then per band [cut, level, line] (missing bands: 0, -120, -24).
function bandBlock(dividers, bands) {
  const v = dividers.slice();
  for (let b = 0; b < 4; b++) {
    const [cut, level, line] = bands[b] || [0, -120, -24];
    v.push(cut, level, line, -120);
  }
  return calls.scmfd(1, 2, floats(v));
}
const facts = (page) => page.evaluate(() => ({
  status: document.querySelector('#fc-status .fc-status-text').textContent,
  chosen: window.TOLVEN.band(),
  buttons: [...document.querySelectorAll('#tolven-buttons .fc-band')].map((b) => b.dataset.state),
  dividers: [...document.querySelectorAll('.fc-hembra-divider')].map((g) => Number(g.dataset.hz)),
  spots: [...document.querySelectorAll('.fc-hembra-spot')].map((g) => Number(g.dataset.index)).sort(),
  bands: window.TOLVEN.bandsState().map((b) => [b.hz, b.width]),
  dimmed: ['tolven-line', 'tolven-range', 'tolven-gain', 'tolven-speed', 'tolven-tolven'].map((id) =>
    document.getElementById(id).closest('.fc-unit').classList.contains('fc-dim'))
}));
const gestures = async (host) => (await host.take()).filter((m) => /^(BPCFUI|SPVFUI|EPCFUI)$/.test(m.msg))
  .map((m) => [m.msg, m.paramIdx, m.value]);
async function at(page, x, y) {
  const r = await page.evaluate(() => {
    const b = window.TOLVEN.picture.svg.getBoundingClientRect();
    return { left: b.left, top: b.top, w: b.width, h: b.height };
  });
  return { x: r.left + x * r.w / 672, y: r.top + y * r.h / 240 };
}
// Drags the picture from one frequency to another at a height clear of every line.
async function dragDivider(page, fromHz, toHz) {
  const a = await at(page, xOfHz(fromHz), 225);
  const b = await at(page, xOfHz(toHz), 225);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 6 });
  await page.mouse.up();
}

test('the page loads with its kit, the four band buttons, the three dividers and its resting status', async () => {
  const host = await suite.open({ width: 720, height: 540 });
  const { page } = host;
  assert.equal(await page.title(), 'TOLVEN - NUVEL');
  const f = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')).slice(5, 8),
    count: window.NuvelRack.paramCount(),
    names: [0, 8, 11, 18, 42, 43, 45, 48].map((i) => window.NuvelRack.param(i).name),
    exported: Object.keys(window.TOLVEN).sort(),
    missing: ['tolven-band', 'tolven-buttons', 'tolven-listen', 'tolven-listen-switch', 'tolven-line',
      'tolven-range', 'tolven-gain', 'tolven-speed', 'tolven-tolven', 'tolven-attack', 'tolven-release',
      'tolven-knee', 'tolven-releasemode', 'tolven-character', 'tolven-crossover', 'tolven-split',
      'tolven-crossover-q', 'tolven-ratio', 'tolven-div1', 'tolven-div2', 'tolven-div3', 'tolven-lookahead',
      'tolven-autolevel', 'tolven-mix', 'tolven-output'].filter((id) => !document.getElementById(id))
  }));
  assert.deepEqual(f.scripts, ['kit/clean/js/pictures.js', 'kit/clean/js/pictures-hembra.js',
    'kit/clean/js/series.js']);
  assert.equal(f.count, 49);
  assert.deepEqual(f.names, ['Tolven', 'Low Divider', 'B1 On', 'B1 Listen', 'B4 Listen', 'Track', 'Crossover Q',
    'Split']);
  assert.deepEqual(f.exported, ['F', 'P', 'app', 'band', 'bandsState', 'bi', 'picture', 'setBand', 'status']);
  assert.deepEqual(f.missing, []);
  await settle(host);
  const now = await facts(page);
  assert.deepEqual(now.buttons, ['chosen', 'on', 'on', 'on'], 'never a "+"');
  assert.deepEqual(now.dividers, [150, 1000, 5000]);
  assert.deepEqual(now.spots, [0, 1, 2, 3]);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status: nothing at Tolven 0, resting, the lowest moving band and how many more', async () => {
  const cases = [
    [0, { 1: [3, -20, -24], 3: [2, -20, -24] }, 'Nothing yet \u2014 Tolven is at 0'],
    [100, {}, 'All four bands resting'],
    [100, { 1: [0.6, -20, -24] }, 'Low-mid \u2014 moving now'],
    [100, { 1: [3, -20, -24], 3: [-1, -20, -24] }, 'Low-mid and 1 more \u2014 moving now'],
    [100, { 0: [1, -20, -24], 2: [1, -20, -24], 3: [1, -20, -24] }, 'Low and 2 more \u2014 moving now'],
    [100, { 2: [0.5, -20, -24] }, 'All four bands resting']
  ];
  for (const [tolven, bands, sentence] of cases) {
    const host = await pageWith({ kTolven: tolven / 100 });
    // The status line speaks of the bands while audio comes in.
    await host.call(calls.scmfd(0, 0, floats([4, 10, 1, ...new Array(50).fill(-10)])));
    await host.call(bandBlock([150, 1000, 5000], bands));
    await settle(host);
    assert.equal((await facts(host.page)).status, sentence, JSON.stringify([tolven, bands]));
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('a divider drag stays 1.5 times clear of its neighbours and inside its own range', async () => {
  const host = await pageWith({ kDiv1: 400, kDiv2: 1000, kDiv3: 5000 });
  const { page } = host;
  const last = (sent, idx) => {
    const v = sent.filter((g) => g[0] === 'SPVFUI' && g[1] === idx);
    return v.length ? v[v.length - 1][2] : undefined;
  };
  // The Mid divider pulled down to 300 Hz stops at 1.5 x 400 = 600 Hz.
  await dragDivider(page, 1000, 300);
  let sent = await gestures(host);
  assert.ok(Math.abs(last(sent, P.kDiv2) - NORM.kDiv2(600)) < 1e-6, JSON.stringify(sent));
  assert.equal(sent[0][0], 'BPCFUI');
  assert.equal(sent[sent.length - 1][0], 'EPCFUI');
  // The Low divider pushed up stops at the Mid divider / 1.5.
  await host.call(calls.spvfd(P.kDiv2, NORM.kDiv2(1200)));
  await settle(host);
  await dragDivider(page, 400, 1100);
  sent = await gestures(host);
  assert.ok(Math.abs(last(sent, P.kDiv1) - NORM.kDiv1(800)) < 1e-6, JSON.stringify(sent));
  // ... and never above 1000 Hz, however high the Mid divider.
  await host.call(calls.spvfd(P.kDiv2, NORM.kDiv2(6000)));
  await host.call(calls.spvfd(P.kDiv1, NORM.kDiv1(800)));
  await settle(host);
  await dragDivider(page, 800, 3000);
  sent = await gestures(host);
  assert.equal(last(sent, P.kDiv1), 1);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the bands lie between the dividers as the parameters stand, spaced, the lowest from 20 Hz', async () => {
  const host = await pageWith({ kDiv1: 40, kDiv2: 1000, kDiv3: 1500 });
  let f = await facts(host.page);
  assert.ok(Math.abs(f.bands[0][0] - Math.sqrt(20 * 40)) < 1e-6 && Math.abs(f.bands[0][1] - 1) < 1e-9,
    `a narrow band from 20 to 40 Hz: ${f.bands[0]}`);
  // The page spaces the dividers by the plug-in's rule: 1500 Hz stays, 1.5 x 1000.
  assert.deepEqual(f.dividers, [40, 1000, 1500]);
  // The band block's dividers are not read.
  await host.call(bandBlock([40, 1000, 14400], {}));
  await settle(host);
  f = await facts(host.page);
  assert.deepEqual(f.dividers, [40, 1000, 1500]);
  assert.ok(Math.abs(f.bands[3][0] - Math.sqrt(1500 * 20000)) < 1e-3);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the chosen band stays chosen when it is switched off: its dials dimmed, its circle hidden', async () => {
  const host = await pageWith({});
  const { page } = host;
  await page.click('#tolven-buttons .fc-band[data-index="2"]');
  await page.dblclick('#tolven-buttons .fc-band[data-index="2"]');
  await settle(host);
  const sent = await gestures(host);
  assert.ok(sent.some((g) => g[0] === 'SPVFUI' && g[1] === bi(2, 'On') && g[2] === 0), JSON.stringify(sent));
  const f = await facts(page);
  assert.equal(f.chosen, 2);
  assert.equal(f.buttons[2], 'chosen');
  assert.deepEqual(f.spots, [0, 1, 3]);
  assert.deepEqual(f.dimmed, [true, true, true, true, false], 'the Tolven amount is not the band\'s');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a click on the empty mountain changes nothing on this page', async () => {
  const host = await pageWith({});
  const { page } = host;
  await host.call(calls.scmfd(3, 4, floats([512, 10, 30000, ...new Array(512).fill(-30)])));
  await settle(host);
  const p = await at(page, xOfHz(300), 200);
  await page.mouse.click(p.x, p.y);
  await settle(host);
  assert.deepEqual(await gestures(host), []);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a line drag with Alt moves all four bands, on or off, and the tip names the band and its line', async () => {
  const host = await pageWith({ [bi(3, 'On')]: 0, [bi(0, 'Line')]: (-5 + 60) / 60 });
  const { page } = host;
  // Band 2's line (-24 dB) in the middle of its band, raised by 9 dB.
  const y = (db) => 34 + (db / -84) * 192;
  const a = await at(page, xOfHz(Math.sqrt(150 * 1000)), y(-24));
  const b = await at(page, xOfHz(Math.sqrt(150 * 1000)), y(-15));
  await page.keyboard.down('Alt');
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 3 });
  const tip = await page.evaluate(() => document.getElementById('fc-hembra-tip').textContent);
  await page.mouse.up();
  await page.keyboard.up('Alt');
  const sent = await gestures(host);
  const last = (idx) => {
    const v = sent.filter((g) => g[0] === 'SPVFUI' && g[1] === idx);
    return v.length ? v[v.length - 1][2] : undefined;
  };
  assert.equal(tip, 'Low-mid \u00b7 line \u221215 dB');
  const norm = (db) => (db + 60) / 60;
  assert.ok(Math.abs(last(bi(1, 'Line')) - norm(-15)) < 0.003, String(last(bi(1, 'Line'))));
  assert.equal(last(bi(0, 'Line')), 1, 'the low band stops at 0 dB');
  assert.ok(Math.abs(last(bi(3, 'Line')) - norm(-15)) < 0.003, 'the band that is off moves too');
  assert.deepEqual(host.errors, []);
  await host.close();
});
