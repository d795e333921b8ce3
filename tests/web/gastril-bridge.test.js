'use strict';
// The GASTRIL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it at the test host's 120 BPM: that tempo reaches the page in the repeats message, the voice's
// words get their echoes in the picture, the plug-in's macro step turns REPEAT EVERY into a new note, and every
// factory preset loads what the page's table holds. Skipped, saying why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const { artefact } = require('./support/page');
const { bridgeSuite } = require('./support/bridge');

const suite = bridgeSuite({ name: 'gastril', product: 'NuvelGastril', presets: 15, macrosGlobal: 'NuvelGastrilMacros',
  pageGlobal: 'GASTRIL', view: { width: 720, height: 470 } });

const P = { kNote: 2 };

// The repeats message's count, delay and tempo, or null.
function repeatsOf(script) {
  const m = /^SCMFD\(1, 2, (\d+), '([^']*)'\)$/.exec(script);
  if (!m) return null;
  const bytes = Buffer.from(m[2], 'base64');
  assert.equal(bytes.length, Number(m[1]));
  const n = bytes.readFloatLE(0);
  assert.equal(bytes.length, 12 + 12 * n, 'the repeats message holds 12 + 12 n bytes');
  return { n, delayMs: bytes.readFloatLE(4), tempo: bytes.readFloatLE(8) };
}

test('against the real plug-in: the host\'s tempo and the voice reach the picture, REPEAT EVERY moves the note',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
  const { page } = host;
  const attr = (name) => page.evaluate((n) => window.GASTRIL.picture.svg.getAttribute(n), name);
  // "Default": 1/8 at the test host's 120 BPM.
  const first = await bridge.until('a repeats message', (s) => s.map(repeatsOf).find((r) => r));
  assert.equal(first.tempo, 120);
  assert.equal(first.delayMs, 250);
  assert.ok(first.n >= 5 && first.n <= 48, `${first.n} repeats`);
  await bridge.until('the tempo in the picture', () => page.evaluate(() =>
    window.GASTRIL.picture.tempo === 120 && window.GASTRIL.picture.span === 4000));
  await bridge.until('a word with its echoes', async () =>
    Number(await attr('data-words')) > 0 && Number(await attr('data-repeats')) > 0);

  const from = bridge.scripts.length;
  await page.click('#gastril-repeat .fc-seg[data-index="0"]');
  // The macro step sets Note 1/4 and the next repeats message has the beat apart.
  await bridge.until('Note reported at 1/4', () => page.evaluate((i) =>
    Math.round(window.NuvelRack.valueReal(i)) === 10, P.kNote), from);
  await bridge.until('the repeats a beat apart', (s) => s.map(repeatsOf).find((r) => r && r.delayMs === 500), from);
  await bridge.until('the status names the beat', async () => (await page.locator('#fc-status .fc-status-text')
    .textContent()) === 'Repeating every beat \u2014 each one a little quieter', from);
  await page.screenshot({ path: artefact('gastril-bridge.png') });
}));

// The share of the orange blocks' area that no word's block covers, and that area in px², as drawn now.
function visibleOrange() {
  const svg = window.GASTRIL.picture.svg;
  const box = (r) => ['x', 'y', 'width', 'height'].map((k) => Number(r.getAttribute(k)));
  const words = [...svg.querySelectorAll('#nc-gastril-words rect')].map(box);
  let total = 0;
  let shown = 0;
  for (const r of svg.querySelectorAll('#nc-gastril-repeats rect[fill="#E85A30"]')) {
    const [x, y, w, h] = box(r);
    for (let c = Math.max(0, x); c < Math.min(672, x + w); c++) {
      // Blocks stand on one floor: a word over this column hides the repeat up to the word's height.
      const hidden = Math.max(0, ...words.filter(([wx, , ww]) => c >= wx && c < wx + ww).map(([, wy, , wh]) =>
        Math.min(h, wh - Math.max(0, y - wy))));
      total += h;
      shown += h - hidden;
    }
  }
  return { total, share: total > 0 ? shown / total : 0 };
}

test('against the real plug-in: the voice\'s repeats show beside its words, not under them', { skip: suite.skip },
  () => suite.with(async (host, bridge) => {
    const { page } = host;
    await bridge.until('a repeats message', (s) => s.map(repeatsOf).find((r) => r));
    // The test voice's phrases are longer than the half beat between repeats: drawn from each word's start, 2 to 6 %
    // of their orange showed. After the words about 60 % shows; the rest are a phrase's echoes that fall in the
    // next phrase, under its block.
    const seen = await bridge.until('repeats in the picture, half of their orange in view', async () => {
      const v = await page.evaluate(visibleOrange);
      return v.total > 2000 && v.share > 0.5 ? v : null;
    }, 0, 12000);
    assert.ok(seen.share > 0.5, `${(100 * seen.share).toFixed(1)} % of the orange shows`);
    await page.screenshot({ path: artefact('gastril-bridge-repeats.png') });
  }));
