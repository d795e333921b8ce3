'use strict';
// The KALVIR page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and meter messages evaluated in the page as the plug-in sends them. The S bars and the held
// line, the status sentence, the page's texts and its Advanced readouts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'kalvir');
const P = { kThreshold: 2, kRange: 4, kKalvir: 10, kPower: 11, kSLevel: 13 };
const NAMES = ['Default', 'Male S', 'Female S', 'Male Sh', 'Female Sh', 'Gentle Wide', 'Soft Ballad S', 'Fast Rap S',
  'Bright Mic S', 'Low Lispy S', 'High Whistle S', 'Heavy Catch', 'After Brightening', 'T And K Softener',
  'First Of Two', 'Second Of Two'];

const suite = pageSuite('kalvir', PAGE);

const pictureOf = (page) => page.evaluate(() => {
  window.KALVIR.picture.render();
  const svg = window.KALVIR.picture.svg;
  return {
    bars: Number(svg.getAttribute('data-bars')),
    rects: [...svg.querySelectorAll('.fc-kalvir-bar')].map((g) => ({
      grey: Number(g.querySelector('.fc-kalvir-in').getAttribute('height')),
      orange: Number(g.querySelector('.fc-kalvir-out').getAttribute('height')),
      label: g.querySelector('text').textContent
    })),
    held: document.getElementById('fc-kalvir-held').getAttribute('y1'),
    status: document.querySelector('#fc-status .fc-status-text').textContent
  };
});

// One S: frames of reduction gr at an input peak, then a frame without reduction (a voice in the window).
async function sing(host, gr, inPeak, count = 10) {
  await host.call(meterCall({ gr, inRms: inPeak - 3, inPeak, outPeak: inPeak - gr }, count));
  await host.call(meterCall({ gr: 0, inRms: -30, inPeak: -27, outPeak: -27 }, 1));
}

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'KALVIR - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelKalvirMacros', 'KALVIR'].map((g) => typeof window[g]),
    names: Array.from({ length: 15 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll(
      '#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-dial-line, #fc-dials .fc-block-name')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.KALVIR).sort(),
    order: [...window.KALVIR.picture.svg.children].map((e) => e.id || e.tagName),
    floor: [...window.KALVIR.picture.svg.querySelectorAll('line')].map((e) => e.getAttribute('y1')),
    readouts: ['kalvir-frequency', 'kalvir-width', 'kalvir-threshold', 'kalvir-range', 'kalvir-slevel', 'kalvir-mix']
      .map((id) => document.querySelector('#' + id).closest('.fc-unit').querySelector('.fc-dial-line').textContent)
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-kalvir.js', false],
    ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Frequency', 'Width', 'Threshold', 'Legacy (unused)', 'Range', 'Mode', 'Listen',
    'Track', 'Detection', 'Audition', 'Kalvir', 'On', 'Mix', 'S Level', 'Auto Level']);
  assert.equal(facts.title, 'KALVIR');
  assert.deepEqual(facts.legend, ['S as sung', 'S softened']);
  assert.deepEqual(facts.dials, ['LISTEN', 'KALVIR', '0 Light \u2192 100 Strong', 'FOCUS', '0 Low S \u2192 100 High S']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-kalvir-held', 'fc-kalvir-bars']);
  // The floor, and the held line for the page's default Kalvir of 40 %.
  assert.deepEqual(facts.floor, ['118.5', '68.0']);
  // The page's own defaults until the plug-in's values come.
  assert.deepEqual(facts.readouts, ['6.3 kHz', '1.30 oct', '+2 dB', '+10 dB', 'off', 'full effect']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a 40 ms S with 6 dB of reduction at -12 dBFS draws one bar, 70 px grey under 60 px orange', async () => {
  const host = await suite.open();
  await sing(host, 6, -12);
  const pic = await pictureOf(host.page);
  assert.equal(pic.bars, 1);
  assert.equal(pic.rects.length, 1);
  assert.ok(Math.abs(pic.rects[0].grey - 70) < 0.06, `grey ${pic.rects[0].grey}`);
  assert.ok(Math.abs(pic.rects[0].orange - 60) < 0.06, `orange ${pic.rects[0].orange}`);
  assert.equal(pic.rects[0].label, 'S');
  await host.page.screenshot({ path: artefact('kalvir-s.png') });
  assert.deepEqual(host.errors, []);
  await host.close();
});

// The window scrolls an S's bar in from the right edge as the S ends and out at the left three seconds later: its
// "S" rides on it inside the glass all the way, at the edges too, and goes only once it would reach past one.
test('an S\'s label lies inside the glass from the moment its S ends until its bar has gone', async () => {
  for (const frames of [1, 10]) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall({ gr: 6, inRms: -15, inPeak: -12, outPeak: -18 }, frames));
    const seen = await host.page.evaluate(([vowel, sung]) => {
      const display = document.getElementById('fc-display').getBoundingClientRect();
      const out = { outside: [], shownFrom: null, shownUntil: null };
      for (let age = 4 * sung; age <= 3300; age += 4) {
        (0, eval)(vowel);
        window.KALVIR.picture.render();
        for (const t of document.querySelectorAll('.fc-kalvir-bar text')) {
          const r = t.getBoundingClientRect();
          if (out.shownFrom === null) out.shownFrom = age;
          out.shownUntil = age;
          if (r.left < display.left || r.right > display.right) {
            out.outside.push(`${age} ms: ${r.left.toFixed(1)}..${r.right.toFixed(1)}`);
          }
        }
      }
      return out;
    }, [meterCall({ gr: 0, inRms: -30, inPeak: -27, outPeak: -27 }, 1), frames]);
    assert.deepEqual(seen.outside.slice(0, 5), [], `an S of ${frames} frames: the label outside the glass`);
    assert.ok(seen.shownFrom <= 4 * frames + 20, `an S of ${frames} frames: labelled from ${seen.shownFrom} ms`);
    assert.ok(seen.shownUntil >= 2950, `an S of ${frames} frames: labelled until ${seen.shownUntil} ms`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('reduction that never exceeds 0.5 dB draws no bar; the status follows the reduction', async () => {
  const cases = [[0.4, 0, 'No S\'s yet'], [0.5, 0, 'Softening the S\'s \u2014 vowels untouched'],
    [4, 1, 'Softening the S\'s \u2014 vowels untouched'],
    [12, 1, 'Cutting hard \u2014 turn Kalvir down if it lisps']];
  for (const [gr, bars, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(meterCall({ gr, inRms: -15, inPeak: -12, outPeak: -12 - gr }, 120));
    assert.equal((await pictureOf(host.page)).status, sentence, `${gr} dB`);
    await host.call(meterCall({ gr: 0, inRms: -30, inPeak: -27, outPeak: -27 }, 1));
    assert.equal((await pictureOf(host.page)).bars, bars, `${gr} dB`);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('On off: no new bars and the off sentence; the host stopped and no input: the bars hold still', async () => {
  const host = await suite.open({ clock: 'manual' });
  await host.call(calls.spvfd(P.kPower, 0));
  await sing(host, 6, -12);
  let pic = await pictureOf(host.page);
  assert.equal(pic.bars, 0);
  assert.equal(pic.status, 'Off \u2014 you\'re hearing your original vocal');
  await host.call(calls.spvfd(P.kPower, 1));
  await sing(host, 6, -12);
  assert.equal((await pictureOf(host.page)).bars, 1);
  // The host stopped, and no input above -60 dBFS for half a second (the kit counts it on the clock): the window
  // stands still and the bar holds its place.
  await host.advance(600);
  const held = await host.page.evaluate(() => [window.KALVIR.picture.time,
    document.querySelector('.fc-kalvir-in').getAttribute('x')]);
  await host.call(meterCall({ gr: 0, inRms: -90, inPeak: -87, outPeak: -87 }, 150, false));
  pic = await pictureOf(host.page);
  assert.equal(pic.bars, 1);
  assert.deepEqual(await host.page.evaluate(() => [window.KALVIR.picture.time,
    document.querySelector('.fc-kalvir-in').getAttribute('x')]), held);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the held line follows the Kalvir dial: y 48 at 0, y 98 at 100 %', async () => {
  const host = await suite.open();
  for (const [norm, y] of [[0, '48.0'], [1, '98.0'], [0.4, '68.0']]) {
    await host.call(calls.spvfd(P.kKalvir, norm));
    await host.frames(2);
    assert.equal((await pictureOf(host.page)).held, y, `Kalvir ${norm}`);
  }
  // S Level's readout: "off" at its bottom, the level with one decimal above -60.5.
  await host.call(calls.spvfd(P.kSLevel, 0.6 / 61));
  const text = () => host.page.evaluate(() =>
    document.querySelector('#kalvir-slevel').closest('.fc-unit').querySelector('.fc-dial-line').textContent);
  assert.equal(await text(), '-60.4 dBFS');
  await host.call(calls.spvfd(P.kSLevel, 0));
  assert.equal(await text(), 'off');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('after a pause the status says softening while a softened S is still in the window, "No S\'s yet" once none is',
  async () => {
    const host = await suite.open({ clock: 'manual' });
    const vowels = meterCall({ gr: 0, inRms: -15, inPeak: -12, outPeak: -12 }, 25);
    const silence = meterCall({}, 25);
    const status = async (scripts, ms) => {
      await host.advance(ms);
      return host.statusAfter(scripts);
    };
    const steps = async (call, n) => {
      let last;
      for (let k = 0; k < n; k++) last = await status([call], 100);
      return last;
    };
    assert.equal(await status([meterCall({ gr: 6, inRms: -15, inPeak: -12, outPeak: -18 }, 120)], 0),
      'Softening the S\'s \u2014 vowels untouched');
    assert.equal(await steps(silence, 8), 'Waiting for audio');
    // The voice is back without an S: the reduction is under 0.5 dB, the S of a second ago still in view.
    assert.equal(await steps(vowels, 5), 'Softening the S\'s \u2014 vowels untouched');
    assert.equal((await pictureOf(host.page)).bars, 1);
    assert.equal(await steps(vowels, 15), 'No S\'s yet');
    assert.equal((await pictureOf(host.page)).bars, 0);
    assert.deepEqual(host.errors, []);
    await host.close();
  });
