'use strict';
// The IRVOLT page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values and the meter records evaluated in the page as the plug-in sends them. The words and their tails in the
// picture, where the tails show, the status sentence and the page's texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'irvolt');
const P = { kDecay: 4, kIn: 17, kIrvolt: 20 };

// The meter message: [4, n, then n records {input, output, wet left, wet right dB}], 4 ms a record.
const recordsCall = (inDb, n) => calls.scmfd(0, 0,
  floats([4, n, ...Array.from({ length: n }, () => [inDb, inDb, -120, -120]).flat()]));

const suite = pageSuite('irvolt', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
// The drawn blocks: the words' and the tails' boxes, and the picture's data marks.
const drawn = (page) => page.evaluate(() => {
  const pic = window.IRVOLT.picture;
  pic.render();
  const box = (r) => ['x', 'y', 'width', 'height'].map((k) => Number(r.getAttribute(k)));
  return {
    words: [...document.querySelectorAll('#nc-irvolt-words rect')].map(box),
    tails: [...document.querySelectorAll('#nc-irvolt-tails rect')].map(box),
    marks: { words: pic.svg.getAttribute('data-words'), tail: pic.svg.getAttribute('data-tail') }
  };
});

test('the page loads with the kit in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'IRVOLT - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelIrvoltMacros', 'IRVOLT'].map((g) => typeof window[g]),
    names: Array.from({ length: 23 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-dial-line')]
      .map((e) => e.textContent),
    exported: Object.keys(window.IRVOLT).sort(),
    isIrvolt: window.IRVOLT.picture instanceof window.NuvelClean.pictures.Irvolt,
    groups: ['nc-irvolt-tails', 'nc-irvolt-words'].map((id) => !!document.getElementById(id)),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Algorithm', 'Pre-Delay', 'Pre-Delay Sync', 'Pre-Delay Note', 'Decay', 'Size',
    'Damping', 'Low Damp', 'Diffusion', 'Modulation', 'Early/Late', 'Low Cut', 'High Cut', 'Width', 'Duck',
    'Duck Release', 'Mix', 'In', 'Track', 'Distance', 'Irvolt', 'Bright', 'Send']);
  assert.equal(facts.title, 'IRVOLT');
  assert.deepEqual(facts.legend, ['Vocal', 'Irvolt']);
  assert.deepEqual(facts.dials, ['DISTANCE', '0 Close \u2192 100 Far', 'IRVOLT', '0 Small room \u2192 100 Big hall',
    'BRIGHT', '0 Dark \u2192 100 Bright']);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isIrvolt);
  assert.deepEqual(facts.groups, [true, true]);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a sung word is a grey block with its tail after it, as long as Decay makes it and in view', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(calls.spvfd(P.kDecay, await page.evaluate((i) =>
    window.NuvelRack.math.toNormalized(window.NuvelRack.param(i), 2.4), P.kDecay)));
  // A word of 400 ms, then 1.2 s without voice: 3 s across the window, 224 px a second.
  await host.call(recordsCall(-12, 100));
  await host.call(recordsCall(-80, 300));
  const d = await drawn(page);
  assert.deepEqual(d.marks, { words: '1', tail: '180' }, 'Decay 2.4 s: a tail of 2.4 x 75 px');
  assert.equal(d.words.length, 1);
  assert.equal(d.tails.length, 1);
  const [wx, , ww] = d.words[0];
  const [tx, , tw] = d.tails[0];
  assert.ok(Math.abs(ww - 396 * 672 / 3000) < 0.2, `the word ${ww} px wide`);
  assert.ok(Math.abs(wx + ww - 2 - tx) < 0.2, 'the tail starts at the word\'s end');
  assert.equal(tw, 180);
  // Only its first 2 px lie under the word: the rest shows.
  assert.ok(tx + tw <= 672 && tx >= wx + ww - 2.01, `tail at ${tx}, word ending at ${wx + ww}`);
  await page.screenshot({ path: artefact('irvolt-tail.png') });

  // Off: the words stay, the tails go; the sentence says so.
  await host.call(calls.spvfd(P.kIn, 0));
  const off = await drawn(page);
  assert.deepEqual([off.words.length, off.tails.length], [1, 0]);
  assert.equal(await statusOf(page), 'Off \u2014 you\'re hearing your original vocal');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status names the room the IRVOLT dial sets while the voice comes', async () => {
  const cases = [[0.2, 'Small room \u2014 tight'], [0.5, 'Medium room \u2014 a touch of air around the vocal'],
    [0.9, 'Big hall \u2014 ringing on']];
  for (const [irvolt, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kIrvolt, irvolt));
    assert.equal(await host.statusAfter([recordsCall(-12, 50)]), sentence, `IRVOLT ${irvolt}`);
    // The voice gone for longer than the status's stale time: waiting again.
    await host.advance(1000);
    assert.equal(await statusOf(host.page), 'Waiting for audio');
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});
