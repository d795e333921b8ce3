'use strict';
// The KETHRA page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values and meter messages evaluated in the page as the plug-in sends them. The picture's waves and
// shaved marks, the status sentence and the page's texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'kethra');
const P = { kDrive: 0, kCeiling: 1, kSoft: 2, kMix: 3, kClipIn: 6, kTrack: 7, kKethra: 8, kEdge: 9, kCeilingLift: 10 };
const NAMES = ['Default', 'A Bit Louder', 'Peak Shave Clean', 'Round The Tops', 'Kethra And Clean', 'Hook Push',
  'Rap Vocal Kethra', 'Kethra And Hard', 'A Lot Louder', 'Whisper Kethra', 'Trim Before Compression',
  'Last In Chain Ceiling', 'Parallel Clip', 'Gritty Kethra'];
const waveHeight = (db) => 50 * Math.pow(Math.min(1, Math.max(0, (db + 48) / 48)), 2);

const suite = pageSuite('kethra', PAGE);

// A page with the given real values (Ceiling and Ceiling Lift in dB, Clip In 0 or 1) sent as the plug-in sends
// them, then the meter frames; the picture drawn.
async function pageWith(values, frame, count = 30) {
  const host = await suite.open({ clock: 'manual' });
  const norm = { kCeiling: (v) => (v + 12) / 12, kCeilingLift: (v) => v / 12, kClipIn: (v) => v };
  for (const [key, v] of Object.entries(values)) await host.call(calls.spvfd(P[key], norm[key](v)));
  if (frame) await host.call(meterCall(frame, count));
  await host.page.evaluate(() => window.KETHRA.picture.render());
  return host;
}
const shapeOf = (page) => page.evaluate(() => ({
  inPts: document.getElementById('fc-wave-in').getAttribute('points'),
  outPts: document.getElementById('fc-wave-out').getAttribute('points'),
  bloom: document.getElementById('fc-wave-bloom').getAttribute('points'),
  shaved: document.getElementById('fc-kethra-shaved').getAttribute('d'),
  status: document.querySelector('#fc-status .fc-status-text').textContent
}));
// The tallest half-height of a mirrored outline.
const tallest = (pts) => Math.max(...pts.trim().split(' ').map((p) => 72 - Number(p.split(',')[1])));

test('the page loads with the kit in order, its globals, parameters, texts and picture layers', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'KETHRA - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    style: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    globals: ['NuvelKethraMacros', 'KETHRA'].map((g) => typeof window[g]),
    names: Array.from({ length: 13 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale, #fc-dials .fc-seg')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.KETHRA).sort(),
    order: [...window.KETHRA.picture.svg.children].map((e) => e.id || e.getAttribute('class') || e.tagName),
    dashes: [...document.querySelectorAll('.fc-kethra-ceiling')].map((e) => [e.getAttribute('y1'),
      e.getAttribute('stroke-dasharray'), e.getAttribute('opacity')]),
    readouts: ['clip-ceiling', 'clip-drive', 'clip-mix'].map((id) =>
      document.querySelector('#' + id).closest('.fc-unit').querySelector('.fc-dial-line').textContent)
  }));
  assert.deepEqual(facts.style, ['kit/clean/css/clean.css']);
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Drive', 'Ceiling', 'Soft', 'Mix', 'Delta', 'Limit', 'Clip In', 'Track', 'Kethra',
    'Edge', 'Ceiling Lift', 'Sample Clip', 'Auto Level']);
  assert.equal(facts.title, 'KETHRA');
  assert.deepEqual(facts.legend, ['Before', 'Louder']);
  assert.deepEqual(facts.dials, ['KETHRA', '0 Clean \u2192 100 Loud', 'Soft', 'Firm', 'Hard']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.deepEqual(facts.order, ['defs', 'line', 'fc-kethra-ceiling', 'fc-kethra-ceiling', 'fc-wave-bloom',
    'fc-wave-out', 'fc-wave-in', 'fc-kethra-shaved']);
  assert.deepEqual(facts.dashes, [['39', '3 5', '0.4'], ['105', '3 5', '0.4']]);
  // The page's own defaults: Ceiling -0.3 dB, Drive 0, Mix 100 %.
  assert.deepEqual(facts.readouts, ['\u22120.3 dB', '0 dB', 'full effect']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a frame marks its column as shaved only above 0.2 dB of gain reduction, on both dashed lines', async () => {
  const cases = [[0, false], [0.2, false], [0.21, true], [6, true]];
  for (const [gr, marked] of cases) {
    const host = await pageWith({}, { gr, inRms: -12, inPeak: -9, outPeak: -3 });
    const { shaved } = await shapeOf(host.page);
    if (marked) {
      const strokes = shaved.match(/M[\d.]+ \d+L[\d.]+ \d+/g) || [];
      assert.ok(strokes.length >= 2, `gain reduction ${gr}: ${shaved}`);
      assert.deepEqual([...new Set(strokes.map((s) => s.split(' ')[1].split('L')[0]))].sort(), ['105', '39']);
    } else {
      assert.equal(shaved, '', `gain reduction ${gr}`);
    }
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('the waves share one scale: a level at the ceiling on the dashed line, the output never over it', async () => {
  // Ceiling -12 dB lifted by 12 dB stands for 0 dBFS, as Ceiling 0 without a lift does.
  const frame = { gr: 1, inRms: -9, inPeak: -6, outPeak: 3 };
  const lifted = await pageWith({ kCeiling: -12, kCeilingLift: 12 }, frame);
  const plain = await pageWith({ kCeiling: 0, kCeilingLift: 0 }, frame);
  const a = await shapeOf(lifted.page);
  const b = await shapeOf(plain.page);
  assert.equal(a.inPts, b.inPts);
  assert.ok(Math.abs(tallest(a.inPts) - 33 * waveHeight(-6) / waveHeight(0)) < 0.06, tallest(a.inPts));
  assert.equal(tallest(a.outPts), 33, 'the output stops at the dashed line');
  assert.equal(a.bloom, a.outPts);
  // Ceiling -6 dB: an input at -6 dBFS reaches the dashed line; with Ceiling -12 dB a louder one goes past it.
  const low = await pageWith({ kCeiling: -6 }, { gr: 1, inRms: -9, inPeak: -6, outPeak: -6 });
  assert.ok(Math.abs(tallest((await shapeOf(low.page)).inPts) - 33) < 0.06);
  const loud = await pageWith({ kCeiling: -12 }, { gr: 1, inRms: 0, inPeak: 3, outPeak: -12 });
  assert.ok(Math.abs(tallest((await shapeOf(loud.page)).inPts) - 33 * waveHeight(3) / waveHeight(-12)) < 0.06);
  for (const h of [lifted, plain, low, loud]) {
    assert.deepEqual(h.errors, []);
    await h.close();
  }
});

test('Clip In off: the output drawn as the input, no shaved marks, the off sentence', async () => {
  const host = await pageWith({ kClipIn: 0 }, { gr: 6, inRms: -12, inPeak: -9, outPeak: -1 });
  const s = await shapeOf(host.page);
  assert.equal(s.outPts, s.inPts);
  assert.equal(s.shaved, '');
  assert.equal(s.status, 'Off \u2014 you\'re hearing your original vocal');
  await host.page.screenshot({ path: artefact('kethra-off.png') });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence follows the gain reduction; an output over 0 dBFS shows the clip sentence', async () => {
  const cases = [
    [{ gr: 0.1, inRms: -20, inPeak: -17, outPeak: -3 }, 'Louder \u2014 nothing shaved yet'],
    [{ gr: 1.5, inRms: -20, inPeak: -17, outPeak: -3 }, 'Louder \u2014 tops shaved clean, no pumping'],
    [{ gr: 5, inRms: -20, inPeak: -17, outPeak: -3 }, 'Shaving a lot \u2014 turn Kethra down a little'],
    [{ gr: 1.5, inRms: -20, inPeak: -17, outPeak: 0.5 }, 'Too loud \u2014 turn Volume down a little'],
    [{ gr: 5, inRms: -70, inPeak: -67, outPeak: -60 }, 'Waiting for audio']
  ];
  for (const [frame, sentence] of cases) {
    const host = await pageWith({}, frame, 10);
    assert.equal((await shapeOf(host.page)).status, sentence, JSON.stringify(frame));
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('the window stands still without a playing host or a signal', async () => {
  const host = await suite.open();
  await host.call(meterCall({ gr: 6, inRms: -80, inPeak: -77, outPeak: -80 }, 40, false));
  const columns = await host.page.evaluate(() => window.KETHRA.picture.history.columns);
  assert.equal(columns, 0);
  await host.close();
});
