'use strict';
// The GASTRIL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the repeats message and the meter records evaluated in the page as the plug-in sends them. The repeats
// picture, the top row's labels with Half Time, the status sentence and the page's texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'gastril');
const P = { kIn: 14, kRepeat: 16, kRepeats: 17, kHalfTime: 20 };

// The repeats message: [n, delay ms, tempo, then n x (ms, dB, side)].
const repeatsCall = (tempo, delayMs, levels) => calls.scmfd(1, 2,
  floats([levels.length, delayMs, tempo, ...levels.map((db, i) => [(i + 1) * delayMs, db, 2]).flat()]));
// The meter message: [4, n, then n records {input, output, wet left, wet right dB}].
const recordsCall = (inDb, n) => calls.scmfd(0, 0, floats([4, n, ...Array.from({ length: n }, () => [inDb, inDb, -120, -120]).flat()]));

const suite = pageSuite('gastril', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
const segments = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#gastril-repeat .fc-seg')].map((b) => [b.textContent, b.getAttribute('aria-label')]));
const attrs = (page) => page.evaluate(() => {
  window.GASTRIL.picture.render();
  const svg = window.GASTRIL.picture.svg;
  return { words: svg.getAttribute('data-words'), repeats: svg.getAttribute('data-repeats') };
});

test('the page loads with the kit and its picture in order, its globals, parameters and texts', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  assert.equal(await page.title(), 'GASTRIL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelGastrilMacros', 'GASTRIL'].map((g) => typeof window[g]),
    names: Array.from({ length: 21 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.GASTRIL).sort(),
    isGastril: window.GASTRIL.picture instanceof window.NuvelClean.pictures.Gastril,
    groups: ['nc-gastril-repeats', 'nc-gastril-words'].map((id) => !!document.getElementById(id)),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-gastril.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Time Mode', 'Time', 'Note', 'Feedback', 'Low Cut', 'High Cut', 'Drive', 'Wow',
    'Ping-Pong', 'Width', 'Duck', 'Duck Release', 'Mix', 'Time Change', 'In', 'Track', 'Repeat Every', 'Repeats',
    'Loudness', 'Send', 'Half Time']);
  assert.equal(facts.title, 'GASTRIL');
  assert.deepEqual(facts.legend, ['Vocal', 'Echoes']);
  assert.deepEqual(facts.dials, ['REPEATS', '0 One \u2192 100 Endless', 'LOUDNESS', '0 Quiet \u2192 100 Loud']);
  assert.equal(facts.line.length, 15);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isGastril);
  assert.deepEqual(facts.groups, [true, true]);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(await segments(page), [['1 beat', '1 beat'], ['\u00bd beat', '\u00bd beat'],
    ['\u00bc beat', '\u00bc beat'], ['Dotted', 'Dotted'], ['Triplet', 'Triplet']]);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the voice draws words and the repeats message their echoes; the tempo sets the span', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  // 1/32 at 90 BPM: 83.33 ms apart.
  await host.call(repeatsCall(90, 250 / 3, [-0.01, -10.5, -21]));
  assert.deepEqual(await page.evaluate(() => [window.GASTRIL.picture.tempo, window.GASTRIL.picture.span]),
    [90, 8 * 60000 / 90]);
  await host.call(recordsCall(-12, 100));
  await host.call(recordsCall(-80, 50));
  // The third repeat, 250 ms after the word's end, lies past the right edge.
  assert.deepEqual(await attrs(page), { words: '1', repeats: '2' });
  await page.screenshot({ path: artefact('gastril-repeats.png') });
  // Off: the words stay, the echoes go.
  await host.call(calls.spvfd(P.kIn, 0));
  assert.deepEqual(await attrs(page), { words: '1', repeats: '0' });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('Half Time relabels the top row and doubles the gap the status names; REPEATS 95 is endless', async () => {
  const host = await suite.open({ height: 470, clock: 'manual' });
  const { page } = host;
  const cases = [
    [1, 0, 30, 'Repeating every half beat \u2014 each one a little quieter'],
    [3, 0, 30, 'Repeating every dotted half beat \u2014 each one a little quieter'],
    [0, 1, 30, 'Repeating every 2 beats \u2014 each one a little quieter'],
    [4, 1, 60, 'Repeating every slow triplet \u2014 each one a little quieter']
  ];
  for (const [repeat, half, repeats, sentence] of cases) {
    await host.call(calls.spvfd(P.kRepeat, repeat / 4));
    await host.call(calls.spvfd(P.kHalfTime, half));
    await host.call(calls.spvfd(P.kRepeats, repeats / 100));
    await host.call(recordsCall(-20, 5));
    assert.equal(await statusOf(page), sentence, `Repeat Every ${repeat}, Half Time ${half}, Repeats ${repeats}`);
  }
  // A change of band waits for the status line's hold time.
  await host.call(calls.spvfd(P.kRepeats, 0.95));
  await host.call(recordsCall(-20, 5));
  await host.advance(400);
  await host.call(recordsCall(-20, 5));
  assert.equal(await statusOf(page), 'Endless \u2014 turn Repeats down to stop it');
  assert.deepEqual(await segments(page), [['2 beats', '2 beats'], ['1 beat', '1 beat'], ['\u00bd beat', '\u00bd beat'],
    ['Dotted', 'Dotted'], ['Triplet', 'Triplet']]);
  await host.call(calls.spvfd(P.kHalfTime, 0));
  assert.equal((await segments(page))[0][0], '1 beat');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a segment of the top row sets Repeat Every as a gesture', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  await host.take();
  await page.click('#gastril-repeat .fc-seg[data-index="3"]');
  const sent = await host.take();
  const value = sent.find((m) => m.msg === 'SPVFUI' && m.paramIdx === P.kRepeat);
  assert.ok(value, JSON.stringify(sent));
  assert.equal(value.value, 0.75);
  assert.deepEqual(host.errors, []);
  await host.close();
});
