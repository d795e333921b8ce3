'use strict';
// The WENDAL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: the
// chosen band's controls, LISTEN following the choice, Flat, the circles dragged, wheeled, double-clicked and the
// Alt-press, the curve and spectrum messages drawn, and the status sentence.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');

const PAGE = path.join(REPO, 'web', 'wendal');
const bi = (b, f) => 7 + 7 * b + f;
const F = { on: 0, shape: 1, freq: 2, gain: 3, width: 4, steep: 5, solo: 6 };
const logNorm = (v, lo, hi) => Math.log(v / lo) / Math.log(hi / lo);

const suite = pageSuite('wendal', PAGE);

const open = () => suite.open({ width: 720, height: 540 });
// The values the page posted, by parameter: the last one of each.
const posted = (messages) => {
  const out = {};
  messages.filter((m) => m.msg === 'SPVFUI').forEach((m) => { out[m.paramIdx] = m.value; });
  return out;
};
const real = (page, idx) => page.evaluate((i) => window.NuvelRack.valueReal(i), idx);
const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
// A band circle's centre on the screen.
async function circleAt(page, n) {
  const box = await page.locator(`#fc-wendal-circles g[data-band="${n}"] circle:nth-of-type(2)`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
async function drawn(host) {
  await host.page.evaluate(() => window.WENDAL.picture.render());
}

test('the page loads with the kit in order, band 4 chosen and the fresh instance\'s sentence', async () => {
  const host = await open();
  const { page } = host;
  assert.equal(await page.title(), 'WENDAL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    names: [0, 7, 13, 41, 42].map((i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    exported: Object.keys(window.WENDAL).sort(),
    chosen: window.WENDAL.band(),
    shapeLine: document.querySelector('#wd-shape .fc-block-line').textContent,
    bands: [...document.querySelectorAll('#wd-bands .fc-band')].map((b) => b.getAttribute('data-state')),
    circles: [...document.querySelectorAll('#fc-wendal-circles g')].map((g) => g.getAttribute('data-band')),
    svg: window.WENDAL.picture.svg.id,
    freq: document.querySelector('#wd-freq').getAttribute('aria-valuetext'),
    amountKind: document.querySelector('#wd-amount').closest('.fc-unit').getAttribute('data-kind')
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.names, ['Output', 'B1 On', 'B1 Listen', 'B5 Listen', 'Track']);
  assert.equal(facts.title, 'WENDAL');
  assert.deepEqual(facts.legend, ['Vocal', 'Your shape']);
  assert.deepEqual(facts.exported, ['F', 'P', 'app', 'band', 'bandsState', 'bi', 'listenOn', 'picture', 'setBand',
    'status']);
  assert.equal(facts.chosen, 3);
  assert.equal(facts.shapeLine, 'Band 4 \u00b7 a bump you can raise or lower');
  assert.deepEqual(facts.bands, ['on', 'on', 'off', 'chosen', 'on']);
  assert.equal(facts.circles.length, 5);
  assert.equal(facts.circles[4], '4', 'the chosen circle on top');
  assert.equal(facts.svg, 'fc-wendal');
  assert.equal(facts.freq, '3.2 kHz');
  assert.equal(facts.amountKind, 'amount');
  assert.equal(await statusOf(page), 'Band 1 \u00b7 Weight cut away \u2014 cleaner, less rumble');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('AMOUNT follows the chosen band\'s shape: steepness on a cut, dimmed "full cut" on a notch', async () => {
  const host = await open();
  const { page } = host;
  await page.evaluate(() => window.WENDAL.setBand(0));
  const amount = () => page.evaluate(() => {
    const d = document.querySelector('#wd-amount');
    const unit = d.closest('.fc-unit');
    return [unit.getAttribute('data-kind'), d.getAttribute('aria-valuetext'), unit.classList.contains('fc-dim')];
  });
  assert.deepEqual(await amount(), ['steepness', '24 dB/oct', false]);
  await host.call(calls.spvfd(bi(0, F.shape), 5 / 5));
  assert.deepEqual(await amount(), ['none', 'full cut', true]);
  await host.call(calls.spvfd(bi(0, F.shape), 0));
  await host.call(calls.spvfd(bi(0, F.gain), (4.5 + 12) / 24));
  assert.deepEqual(await amount(), ['amount', '+4.5 dB', false]);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('LISTEN: one band at a time, following the choice; Flat zeroes every gain', async () => {
  const host = await open();
  const { page } = host;
  await page.evaluate(() => window.WENDAL.setBand(1));
  await host.take();
  await page.click('#wd-listen-switch');
  assert.deepEqual(posted(await host.take()), { [bi(1, F.solo)]: 1 });
  await page.click('#wd-bands .fc-band[data-index="4"]');
  assert.deepEqual(posted(await host.take()), { [bi(1, F.solo)]: 0, [bi(4, F.solo)]: 1 });
  assert.equal(await page.evaluate(() => document.getElementById('wd-listen-switch').getAttribute('data-on')), '1');
  await page.click('#wd-listen-switch');
  assert.deepEqual(posted(await host.take()), { [bi(4, F.solo)]: 0 });

  await host.call(calls.spvfd(bi(1, F.gain), (3 + 12) / 24));
  await host.call(calls.spvfd(bi(3, F.gain), (-2 + 12) / 24));
  await host.take();
  await page.click('#wd-flat');
  assert.deepEqual(posted(await host.take()), { [bi(1, F.gain)]: 0.5, [bi(3, F.gain)]: 0.5 });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a circle dragged moves its frequency and gain, with the tooltip; a cut moves in frequency only', async () => {
  const host = await open();
  const { page } = host;
  await drawn(host);
  // Band 2, a bell at 250 Hz: up and to the right.
  let c = await circleAt(page, 2);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x + 40, c.y - 24, { steps: 6 });
  await drawn(host);
  const tip = await page.evaluate(() => document.getElementById('fc-wendal-tip').getAttribute('data-text'));
  await page.mouse.up();
  const sent = await host.take();
  const values = posted(sent);
  assert.equal(await page.evaluate(() => window.WENDAL.band()), 1, 'pressing a circle chooses its band');
  const hz = await real(page, bi(1, F.freq));
  const db = await real(page, bi(1, F.gain));
  // 224 px a decade: 40 px is a factor of 10^(40/224); 24 px up is +3 dB.
  assert.ok(Math.abs(Math.log10(hz / 250) - 40 / 224) < 0.01, `${hz} Hz`);
  assert.ok(Math.abs(db - 3) < 0.11, `${db} dB`);
  assert.ok(Math.abs(values[bi(1, F.freq)] - logNorm(hz, 20, 20000)) < 1e-6);
  assert.match(tip, /^\d+ Hz \u00b7 \+\d\.\d dB$/);
  assert.ok(sent.some((m) => m.msg === 'BPCFUI' && m.paramIdx === bi(1, F.gain)));
  assert.ok(sent.some((m) => m.msg === 'EPCFUI' && m.paramIdx === bi(1, F.freq)));
  await drawn(host); // the tooltip hides on the next picture
  assert.equal(await page.evaluate(() => document.getElementById('fc-wendal-tip').getAttribute('visibility')),
    'hidden');

  // Band 1, the low cut: only its frequency moves; the tooltip names the steepness.
  await drawn(host);
  c = await circleAt(page, 1);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x + 30, c.y - 30, { steps: 5 });
  await drawn(host);
  const cutTip = await page.evaluate(() => document.getElementById('fc-wendal-tip').getAttribute('data-text'));
  await page.mouse.up();
  const cutValues = posted(await host.take());
  assert.ok(bi(0, F.freq) in cutValues);
  assert.ok(!(bi(0, F.gain) in cutValues), 'a cut has no gain to drag');
  assert.match(cutTip, / Hz \u00b7 24 dB\/oct$/);
  await page.screenshot({ path: artefact('wendal-drag.png') });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the wheel widens a circle, a double-click switches it, an Alt-press brings the nearest off band', async () => {
  const host = await open();
  const { page } = host;
  await drawn(host);
  const before = await page.evaluate((i) => window.NuvelRack.value(i), bi(4, F.width));
  const c = await circleAt(page, 5);
  await page.mouse.move(c.x, c.y);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(([i, v]) => window.NuvelRack.value(i) !== v, [bi(4, F.width), before]);
  const after = await page.evaluate((i) => window.NuvelRack.value(i), bi(4, F.width));
  assert.ok(Math.abs(after - before - 0.01) < 1e-9, `${before} -> ${after}`);
  assert.equal(await page.evaluate(() => window.WENDAL.band()), 4);

  await host.take();
  // The circle drawn as chosen before the double-click, as a user would see it.
  await page.waitForFunction(() =>
    document.querySelector('#fc-wendal-circles g[data-band="5"]').getAttribute('data-state') === 'chosen');
  await page.mouse.dblclick(c.x, c.y);
  const dbl = await host.take();
  assert.equal(posted(dbl)[bi(4, F.on)], 0, JSON.stringify(dbl));

  // Bands 3 and 5 are off now; an Alt-press at 500 Hz brings band 3 (1200 Hz, nearer than 10 kHz).
  await drawn(host);
  const box = await page.locator('#fc-wendal').boundingBox();
  const x = box.x + 224 * Math.log10(500 / 20);
  const y = box.y + 120 - 8 * 4;
  await page.keyboard.down('Alt');
  await page.mouse.click(x, y);
  await page.keyboard.up('Alt');
  assert.ok(Math.abs(await real(page, bi(2, F.freq)) - 500) < 2);
  assert.ok(Math.abs(await real(page, bi(2, F.gain)) - 4) < 0.11);
  assert.equal(await real(page, bi(2, F.on)), 1);
  assert.equal(await page.evaluate(() => window.WENDAL.band()), 2);
  assert.equal(await real(page, bi(4, F.on)), 0, 'band 5 stays off');
  // A band that is not chosen: the first press chooses it (the circles redraw), the second switches it.
  await drawn(host);
  const other = await circleAt(page, 2);
  await page.mouse.dblclick(other.x, other.y);
  assert.equal(posted(await host.take())[bi(1, F.on)], 0);
  assert.equal(await page.evaluate(() => window.WENDAL.band()), 1);
  assert.deepEqual(host.errors, []);
  await host.close();
});

// A little-endian float block: header floats, then the values.
function floats(values) {
  const a = new Float32Array(values);
  return new Uint8Array(a.buffer);
}

test('the curve and the spectra are drawn; another message tag is ignored; the mountain follows the Analyzer',
  async () => {
    const host = await suite.open({ width: 720, height: 540, clock: 'manual', timers: true });
    const { page } = host;
    const curve = Array.from({ length: 512 }, (_, i) => (i < 256 ? 6 : -300));
    await host.call(calls.scmfd(1, 2, floats([512, 20, 20000, ...curve])));
    await host.call(calls.scmfd(1, 9, floats([512, 20, 20000, ...new Array(512).fill(-12)])));
    const pre = new Array(512).fill(-30);
    const post = new Array(512).fill(-90);
    await host.call(calls.scmfd(3, 4, floats([512, 10, 30000, ...pre, ...post])));
    await drawn(host);
    const look = () => page.evaluate(() => ({
      curve: document.getElementById('fc-wendal-curve').getAttribute('points').split(' ').map((p) => p.split(',').map(Number)),
      mountain: document.getElementById('fc-wendal-mountain').getAttribute('points'),
      post: document.getElementById('fc-wendal-post').getAttribute('points'),
      audio: window.WENDAL.picture.svg.getAttribute('data-audio')
    }));
    let seen = await look();
    assert.equal(seen.curve[0][1], 120 - 8 * 6, '+6 dB at 20 Hz');
    assert.equal(seen.curve[seen.curve.length - 1][1], 400, 'a cut runs off the bottom');
    assert.equal(seen.audio, '1');
    // Before: the pre spectrum at -30 dB: 232 - (54 / 72) x 110.
    assert.ok(seen.mountain.includes(',149.5 '), seen.mountain.slice(0, 80));
    assert.equal(seen.post, '');
    await host.call(calls.spvfd(4, 1));
    await drawn(host);
    seen = await look();
    assert.ok(seen.post.length > 0, 'Both adds the post line');
    await host.call(calls.spvfd(4, 0));
    await drawn(host);
    seen = await look();
    assert.equal(seen.audio, '0');
    assert.equal(seen.mountain, '');
    // No spectrum for more than 600 ms: the mountain goes.
    await host.call(calls.spvfd(4, 1 / 3));
    await host.call(calls.scmfd(3, 4, floats([512, 10, 30000, ...pre, ...post])));
    for (const [ms, audio] of [[600, '1'], [200, '0']]) {
      await host.advance(ms);
      assert.equal((await look()).audio, audio, `${ms} ms on`);
    }
    assert.deepEqual(host.errors, []);
    await host.close();
  });
