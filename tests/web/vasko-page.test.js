'use strict';
// The VASKO page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// its script calls (values, the curve and spectrum blocks, the preset state) evaluated in the page, the
// page's messages captured as the plug-in receives them.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, commandOf, artefact } = require('./support/page');
const { REPO } = require('./support/kit');

const PAGE = path.join(REPO, 'web', 'vasko');
const NAMES = ['Default', 'Vocal Clarity', 'Low Cut Only', 'Remove Mud', 'Remove Boxiness', 'Less Nasal',
  'Less Harsh', 'Presence Forward', 'Air And Shine', 'Warm Body', 'Tilt Brighter', 'Tilt Darker',
  'Thicken Thin Voice', 'Brighten Dark Mic', 'Soften Bright Mic', 'Proximity Fix', 'Rap Lead Cut-Through',
  'Soft Singer Silk', 'Backing Vocals Tuck', 'Radio', 'Telephone'];

// Parameter indices as the plug-in numbers them: band b (0-based) field f at 11 + 17 b + f.
const bi = (b, f) => 11 + 17 * b + f;
const FIELD = { used: 0, type: 1, freq: 2, gain: 3, q: 4, slope: 6 };
const freqNorm = (hz) => Math.log(hz / 10) / Math.log(30000 / 10);

const pointHz = (i) => 10 * Math.pow(3000, i / 511);
const xOfHz = (hz) => 672 * Math.log10(Math.min(20000, Math.max(20, hz)) / 20) / 3;
const hzOfX = (x) => 20 * Math.pow(10, 3 * x / 672);
const yOfDb = (db) => 72 - Math.max(-18, Math.min(18, db)) * 64 / 18;

function floats(values) {
  const bytes = new Uint8Array(4 * values.length);
  const dv = new DataView(bytes.buffer);
  values.forEach((v, i) => dv.setFloat32(4 * i, v, true));
  return bytes;
}
// The curve message: [512, 10, 30000, mask] and one chain of 512 dB values from fn(hz).
const curveCall = (fn) => calls.scmfd(1, 2,
  floats([512, 10, 30000, 1, ...Array.from({ length: 512 }, (_, i) => fn(pointHz(i)))]));
// The spectrum message: [512, 10, 30000], the spectrum before the EQ from fn(hz), the one after it flat.
const spectrumCall = (fn, after = -200) => calls.scmfd(3, 4, floats([512, 10, 30000,
  ...Array.from({ length: 512 }, (_, i) => fn(pointHz(i))), ...Array(512).fill(after)]));

const suite = pageSuite('vasko', PAGE);

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, `${selector} is laid out`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
// The points of a polyline or polygon as [x, y] pairs.
function pointsOf(page, id) {
  return page.evaluate((i) => document.getElementById(i).getAttribute('points').trim().split(' ')
    .map((p) => p.split(',').map(Number)), id);
}
// A drag on a dial, off its number: dy design px (up when negative) at scale 1.
async function dragDial(host, selector, dy) {
  const c = await center(host.page, selector);
  const grab = { x: c.x + 14, y: c.y + 14 };
  await host.page.mouse.move(grab.x, grab.y);
  await host.page.mouse.down();
  await host.page.mouse.move(grab.x, grab.y + dy / 2, { steps: 4 });
  await host.page.mouse.move(grab.x, grab.y + dy, { steps: 4 });
  await host.page.mouse.up();
}
async function openBandEditor(host) {
  await host.page.setViewportSize({ width: 720, height: 520 });
  await host.page.waitForFunction(() => document.getElementById('fc-app').classList.contains('fc-adv-open'));
  await host.page.locator('.fc-adv-pages .fc-key', { hasText: '2' }).click();
  await host.frames(2);
}
const bandState = (page) => page.$$eval('#eq-bands .fc-band-btn', (bs) => bs.map((b) => [b.id, b.textContent,
  b.className, b.getAttribute('aria-label'), b.getAttribute('aria-pressed'), b.dataset.band]));

test('the Advanced page numbers show only while Advanced is open', async () => {
  const host = await suite.open();
  const display = () => host.page.$eval('.fc-adv-pages', (e) => getComputedStyle(e).display);
  assert.equal(await display(), 'none', 'simple view');
  await openBandEditor(host);
  assert.notEqual(await display(), 'none', 'Advanced open');
  await host.close();
});

test('the page loads from disk with the kit in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'VASKO - NUVEL');
  const facts = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    style: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    globals: ['NuvelRack', 'NuvelClean', 'NuvelCleanMacros', 'NuvelVaskoMacros', 'VASKO'].map((g) => typeof window[g]),
    ids: [...document.querySelectorAll('[id]')].map((e) => e.id).filter((id) => !/^(fc|fr|eq|vasko)-/.test(id)),
    names: [0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 27, 28, 385, 388, 405, 418, 419, 420, 421, 422]
      .map((i) => window.NuvelRack.param(i).name),
    count: (() => { let n = 0; while (window.NuvelRack.param(n)) n++; return n; })(),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')]
      .map((e) => e.textContent),
    line: window.NuvelClean.line().map((e) => e.name),
    exported: Object.keys(window.VASKO).sort(),
    status: document.getElementById('fc-status').textContent
  }));
  assert.equal(facts.lang, 'en');
  assert.deepEqual(facts.style, ['kit/clean/css/clean.css']);
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/series.js', false], ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object', 'object', 'object', 'object']);
  assert.deepEqual(facts.ids, []);
  assert.equal(facts.count, 423);
  assert.deepEqual(facts.names, ['Output', 'Display Range', 'B1 On', 'B1 Type', 'B1 Freq', 'B1 Gain', 'B1 Q',
    'B1 Prop Q', 'B1 Slope', 'B1 Channel', 'B1 Release', 'B2 On', 'B23 On', 'B23 Gain', 'B24 Gain', 'B24 Release',
    'Track', 'Body', 'Air', 'Mix']);
  assert.equal(facts.title, 'VASKO');
  assert.deepEqual(facts.legend, ['Vocal', 'Vasko']);
  assert.deepEqual(facts.dials, ['BODY', '0 Thin \u2192 100 Full', 'AIR', '0 Dark \u2192 100 Bright']);
  assert.deepEqual(facts.line, NAMES);
  assert.deepEqual(facts.exported, ['BANDS', 'P', 'app', 'band', 'picture', 'setBand', 'status']);
  assert.equal(facts.status, 'Waiting for audio');
  // The picture's fixed layers.
  const layers = await page.evaluate(() => {
    const svg = window.VASKO.picture.svg;
    return { labels: [...svg.querySelectorAll(':scope > text')].map((t) => [t.textContent, t.getAttribute('x')]),
      order: [...svg.children].map((e) => e.id || e.tagName) };
  });
  assert.deepEqual(layers.labels, [['100', '156.6'], ['1k', '380.6'], ['10k', '604.6']]);
  assert.deepEqual(layers.order, ['defs', 'line', 'fc-wave-in', 'text', 'text', 'text', 'fc-wave-bloom', 'fc-wave-out',
    'fc-vasko-marks', 'fc-vasko-tags']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the factory list shows the 21 names of the presets message, outside names as text', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(calls.samfdJSON({ id: 'params', params: [] }));
  assert.deepEqual((await host.take()).map((m) => commandOf(m).cmd), ['refresh', 'packs']);
  await host.call(calls.samfdJSON({
    id: 'presets', factory: NAMES, user: ['<img src=x onerror="window.__pwned=1">'], packs: [],
    current: { name: 'Default', kind: 'factory', index: 0, modified: false }, dir: '', lowLatencyAll: false,
    result: { cmd: 'refresh', seq: 1, ok: true }
  }));
  const pill = page.locator('#fc-preset');
  assert.equal(await pill.locator('.fc-preset-text').textContent(), 'Default');
  assert.equal(await pill.locator('.fc-preset-sub').textContent(), 'NUVEL presets \u00b7 1 of 21');
  await pill.locator('.fc-preset-name').click();
  const card = page.locator('#fr-preset-popup');
  await card.waitFor();
  const rows = await card.locator('.fc-row').evaluateAll((rs) => rs.map((r) => [r.dataset.index, r.dataset.name,
    r.querySelector('.fc-row-name').textContent, r.querySelector('.fc-row-sub').textContent]));
  assert.equal(rows.length, 21);
  assert.deepEqual(rows.map((r) => r[2]), NAMES);
  assert.deepEqual(rows.map((r) => Number(r[0])), NAMES.map((_, i) => i));
  assert.deepEqual(rows[0].slice(2), ['Default', 'Rumble out, a touch less mud, a hint of air \u00b7 start here']);
  assert.deepEqual(rows[20].slice(2), ['Telephone', 'Thin, boxed-in phone sound \u00b7 an effect for one part']);
  assert.equal(await card.locator('.fc-row.fc-current').getAttribute('data-name'), 'Default');
  await page.screenshot({ path: artefact('vasko-presets.png') });
  await card.locator('.fc-folder', { hasText: 'My presets' }).click();
  assert.deepEqual(await card.locator('.fc-row').allTextContents(), ['<img src=x onerror="window.__pwned=1">']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#fc-app img').count(), 0);
  await card.locator('.fc-card-back').click();
  await card.locator('.fc-row', { hasText: 'Telephone' }).click();
  const sent = await host.take();
  assert.deepEqual(commandOf(sent[0]), { cmd: 'load', kind: 'factory', index: 20, seq: 3 });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a band is chosen on its mark, its gain dragged on Amount, and the curve sent back is drawn', async () => {
  const host = await suite.open();
  const { page } = host;
  await openBandEditor(host);
  await host.take();
  assert.deepEqual(await bandState(page), [
    ['eq-band-1', '1 \u00b7 Rumble 100 Hz', 'fc-seg fc-band-btn on', '1 \u00b7 Rumble 100 Hz', 'true', '0'],
    ['eq-band-2', '2 \u00b7 Mud 350 Hz', 'fc-seg fc-band-btn', '2 \u00b7 Mud 350 Hz', 'false', '1'],
    ['eq-band-3', '3 \u00b7 Presence 3 kHz', 'fc-seg fc-band-btn', '3 \u00b7 Presence 3 kHz', 'false', '2'],
    ['eq-band-4', '4 \u00b7 Harsh 7 kHz', 'fc-seg fc-band-btn', '4 \u00b7 Harsh 7 kHz', 'false', '3'],
    ['eq-band-5', '+', 'fc-seg fc-band-btn fc-band-plus', 'Add 5 \u00b7 Nasal 1.2 kHz', 'false', '4']]);
  assert.equal(await page.locator('#eq-bands .fc-band-row').getAttribute('aria-label'), 'Band');
  const marks = page.locator('#fc-vasko-marks');
  assert.equal(await marks.getAttribute('data-count'), '4', 'the four bands that are on');
  assert.equal(await page.locator('#fc-vasko-tags text').count(), 0, 'no tags while Advanced is open');

  // A press on Mud's mark chooses Mud; a press on the glass between the marks chooses nothing.
  const glass = await page.locator('#fc-display').boundingBox();
  await page.mouse.click(glass.x + 460, glass.y + 40);
  assert.equal(await page.evaluate(() => window.VASKO.band()), 0);
  const mud = await center(page, '#fc-vasko-marks [data-band="2"] circle');
  await page.mouse.click(mud.x + 4, mud.y - 3);
  assert.equal(await page.evaluate(() => window.VASKO.band()), 1);
  assert.deepEqual(await page.locator('#eq-band-2').evaluate((b) => [b.className, b.getAttribute('aria-pressed')]),
    ['fc-seg fc-band-btn on', 'true']);
  assert.equal(await page.locator('#eq-band-amount').getAttribute('aria-valuetext'), '0 dB');
  assert.equal(await page.locator('#eq-band-width').getAttribute('aria-valuetext'), '1.4 oct');
  assert.equal(await page.locator('#eq-band-freq').getAttribute('aria-valuetext'), '350 Hz');
  assert.ok(await page.locator('#eq-band-on-2').isVisible());
  assert.ok(!(await page.locator('#eq-band-on-1').isVisible()));
  await host.frames(2);
  const drawn = await page.$$eval('#fc-vasko-marks g', (gs) => gs.map((g) => [g.dataset.band, g.getAttribute('class'),
    g.querySelector('circle').getAttribute('r'), g.querySelector('circle').getAttribute('fill')]));
  const plain = (n) => [n, 'fc-vasko-mark', '7', '#1E2025'];
  assert.deepEqual(drawn, [plain('1'), plain('3'), plain('4'), ['2', 'fc-vasko-mark fc-chosen', '9', '#FF7A4D']]);

  // Drag Amount 40 design px up: Mud's gain (B2 Gain, index 31) from 0 dB to +12 dB in one gesture.
  assert.deepEqual(await host.take(), [], 'choosing a band sends nothing');
  await dragDial(host, '#eq-band-amount', -40);
  const sent = await host.take();
  assert.deepEqual(sent[0], { msg: 'BPCFUI', paramIdx: bi(1, FIELD.gain) });
  assert.deepEqual(sent.at(-1), { msg: 'EPCFUI', paramIdx: bi(1, FIELD.gain) });
  const values = sent.slice(1, -1);
  assert.ok(values.length >= 2);
  assert.ok(values.every((m, i) => m.msg === 'SPVFUI' && m.paramIdx === 31 &&
    (i === 0 || m.value > values[i - 1].value)));
  assert.equal(values.at(-1).value, 0.7);
  assert.equal(await page.locator('#eq-band-amount').getAttribute('aria-valuetext'), '+12 dB');

  // The plug-in answers with its curve: a +12 dB bell at 350 Hz over a low cut at 100 Hz.
  const bell = (hz) => (hz < 100 ? -12 * Math.log2(100 / hz) : 0) + 12 * Math.exp(-2 * Math.log2(hz / 350) ** 2);
  await host.call(curveCall(bell));
  await host.frames(2);
  const curve = await pointsOf(page, 'fc-wave-out');
  assert.equal(curve.length, 169, 'a point every 4 px from 0 to 672');
  assert.deepEqual([curve[0][0], curve.at(-1)[0]], [0, 672]);
  for (const [x, y] of curve) {
    assert.ok(Math.abs(y - yOfDb(bell(hzOfX(x)))) < 0.15, `at x ${x} (${hzOfX(x).toFixed(0)} Hz): y ${y}`);
  }
  assert.deepEqual(await pointsOf(page, 'fc-wave-bloom'), curve, 'the bloom follows the curve');
  const top = curve.reduce((a, b) => (b[1] < a[1] ? b : a));
  assert.ok(Math.abs(top[0] - xOfHz(350)) <= 4, `the peak at 350 Hz, found at x ${top[0]}`);
  assert.ok(Math.abs(top[1] - yOfDb(12)) < 0.2);
  // The chosen mark now sits on the peak.
  const t = await page.locator('#fc-vasko-marks [data-band="2"]').getAttribute('transform');
  const [mx, my] = /translate\(([\d.]+),([\d.]+)\)/.exec(t).slice(1).map(Number);
  assert.ok(Math.abs(mx - xOfHz(350)) < 0.1 && Math.abs(my - yOfDb(12)) < 0.1, t);
  await page.screenshot({ path: artefact('vasko-advanced.png') });

  // Where two marks lie on each other the chosen one, drawn on top, takes the press.
  await host.call(calls.spvfd(bi(2, FIELD.freq), freqNorm(350)));
  await host.frames(2);
  const both = await center(page, '#fc-vasko-marks [data-band="2"] circle');
  await page.mouse.click(both.x, both.y);
  assert.equal(await page.evaluate(() => window.VASKO.band()), 1);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the band editor: the + switches Nasal on, a cut in slot 1 shows its slope, a bell its gain', async () => {
  const host = await suite.open();
  const { page } = host;
  await openBandEditor(host);
  await host.take();
  // Rumble is a Low Cut: the slope pill takes Amount's place, Width shows the plain Q.
  assert.ok(await page.locator('#eq-band-steep').isVisible());
  assert.ok(!(await page.locator('#eq-band-amount').isVisible()));
  assert.equal(await page.locator('#eq-band-steep .fc-pill-text').textContent(), '12 dB/oct');
  assert.equal(await page.locator('#eq-band-width').getAttribute('aria-valuetext'), 'Q 0.71');
  await page.locator('#eq-band-steep .fc-pill').click();
  assert.deepEqual(await page.locator('.fc-pop-choices .fc-row').allTextContents(),
    ['6 dB/oct', '12 dB/oct', '18 dB/oct', '24 dB/oct', '36 dB/oct', '48 dB/oct', '72 dB/oct', '96 dB/oct',
      'brickwall']);
  await page.locator('.fc-pop-choices .fc-row', { hasText: 'brickwall' }).click();
  let sent = await host.take();
  assert.deepEqual(sent, [{ msg: 'BPCFUI', paramIdx: 17 }, { msg: 'SPVFUI', paramIdx: 17, value: 1 },
    { msg: 'EPCFUI', paramIdx: 17 }], 'B1 Slope to brickwall in one gesture');

  // A preset that makes slot 1 a Bell: Amount edits B1 Gain.
  await host.call(calls.spvfd(bi(0, FIELD.type), 0));
  assert.ok(await page.locator('#eq-band-amount').isVisible());
  assert.ok(!(await page.locator('#eq-band-steep').isVisible()));
  await host.call(calls.spvfd(bi(0, FIELD.gain), 0.25));
  assert.equal(await page.locator('#eq-band-amount').getAttribute('aria-valuetext'), '\u221215 dB');
  assert.equal(await page.locator('#eq-band-width').getAttribute('aria-valuetext'),
    (2 / Math.LN2 * Math.asinh(1 / (2 * 0.71))).toFixed(1) + ' oct');
  await dragDial(host, '#eq-band-amount', -10);
  sent = await host.take();
  assert.deepEqual([sent[0].paramIdx, sent.at(-1).paramIdx], [bi(0, FIELD.gain), bi(0, FIELD.gain)]);

  // A Low Cut in another slot: Amount shows that band's slope.
  await host.call(calls.spvfd(bi(3, FIELD.type), 6 / 7));
  await page.locator('#eq-band-4').click();
  assert.ok(await page.locator('#eq-band-amount').isVisible());
  assert.equal(await page.locator('#eq-band-amount').getAttribute('aria-valuetext'), '12 dB/oct');
  assert.equal(await page.locator('#eq-band-freq').getAttribute('aria-valuetext'), '7.00 kHz');

  // "+": Nasal goes on in one gesture and is chosen.
  await page.locator('#eq-band-5').click();
  sent = await host.take();
  assert.deepEqual(sent, [{ msg: 'BPCFUI', paramIdx: 79 }, { msg: 'SPVFUI', paramIdx: 79, value: 1 },
    { msg: 'EPCFUI', paramIdx: 79 }]);
  assert.equal(await page.evaluate(() => window.VASKO.band()), 4);
  assert.deepEqual((await bandState(page))[4],
    ['eq-band-5', '5 \u00b7 Nasal 1.2 kHz', 'fc-seg fc-band-btn on', '5 \u00b7 Nasal 1.2 kHz', 'true', '4']);
  assert.equal(await page.locator('#eq-band-freq').getAttribute('aria-valuetext'), '1.20 kHz');
  // A band switched off keeps its button, marked off; a second click on a chosen band changes nothing.
  await host.call(calls.spvfd(bi(1, FIELD.used), 0));
  await host.call(calls.spvfd(bi(2, FIELD.freq), freqNorm(12000)));
  const row = await bandState(page);
  assert.deepEqual([row[1][1], row[1][2]], ['2 \u00b7 Mud 350 Hz', 'fc-seg fc-band-btn fc-band-off']);
  assert.equal(row[2][1], '3 \u00b7 Presence 12 kHz');
  await page.locator('#eq-band-on-5-switch').click();
  sent = await host.take();
  assert.deepEqual(sent.map((m) => [m.msg, m.paramIdx]), [['BPCFUI', 79], ['SPVFUI', 79], ['EPCFUI', 79]]);
  assert.equal(sent[1].value, 0);
  assert.equal(await page.locator('#eq-band-5').textContent(), '+');
  await page.locator('#eq-band-on-5 .fc-info').click();
  assert.equal(await page.locator('.fc-pop .fc-pop-title').textContent(), '5 \u00b7 Nasal');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('BODY and AIR tags sit on the curve while the dials are off the middle', async () => {
  const host = await suite.open();
  const { page } = host;
  const tags = page.locator('#fc-vasko-tags');
  const tagsNow = async () => {
    await host.frames(2);
    return page.$$eval('#fc-vasko-tags text', (ts) => ts.map((t) => [t.textContent, t.dataset.tag,
      Number(t.getAttribute('x')), Number(t.getAttribute('y'))]));
  };
  await host.call(calls.spvfd(420, 0.504));
  assert.deepEqual(await tagsNow(), [], 'Body at 50.4 shows no tag');
  await host.call(calls.spvfd(420, 0.51));
  let shown = await tagsNow();
  assert.deepEqual(shown.map((t) => t.slice(0, 2)), [['BODY', 'body']]);
  assert.ok(Math.abs(shown[0][2] - xOfHz(220)) < 0.1, 'at 220 Hz while B23 is off');
  assert.equal(shown[0][3], 72 - 9, '9 px above the flat line');
  await host.call(calls.spvfd(bi(22, FIELD.freq), freqNorm(500)));
  assert.ok(Math.abs((await tagsNow())[0][2] - xOfHz(220)) < 0.1, 'B23 Freq counts only once B23 is on');
  await host.call(calls.spvfd(bi(22, FIELD.used), 1));
  shown = await tagsNow();
  assert.ok(Math.abs(shown[0][2] - xOfHz(500)) < 0.1, 'at "Body at" once B23 is on');

  // AIR at 10 kHz under a curve high up the glass: the tag goes below it.
  await host.call(calls.spvfd(421, 0.2));
  await host.call(curveCall((hz) => (hz > 5000 ? 16 : 0)));
  shown = await tagsNow();
  assert.deepEqual(shown.map((t) => t[0]), ['BODY', 'AIR']);
  assert.ok(Math.abs(shown[1][2] - xOfHz(10000)) < 0.1);
  assert.ok(Math.abs(shown[1][3] - (yOfDb(16) + 16)) < 0.1, 'a curve at y 24 or above puts the tag under it');
  assert.equal(await tags.getAttribute('data-tags'), 'BODY AIR');
  await page.screenshot({ path: artefact('vasko-tags.png') });
  await host.call(calls.spvfd(420, 0.5));
  assert.deepEqual((await tagsNow()).map((t) => t[0]), ['AIR']);
  assert.equal(await tags.getAttribute('data-tags'), 'AIR');
  const marks = page.locator('#fc-vasko-marks');
  assert.equal(await marks.getAttribute('data-count'), '0', 'no marks while Advanced is closed');

  // The Advanced toggle swaps the tags for the band marks, and back.
  await page.locator('#fc-advanced-toggle').click();
  assert.deepEqual(await tagsNow(), []);
  assert.equal(await marks.getAttribute('data-count'), '4');
  await page.locator('#fc-advanced-toggle').click();
  assert.deepEqual((await tagsNow()).map((t) => t[0]), ['AIR']);
  assert.equal(await marks.getAttribute('data-count'), '0');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the curve covers 20 Hz to 20 kHz within +-18 dB; the spectrum draws the mountain and the status', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  await host.frames(2);
  const flat = await pointsOf(page, 'fc-wave-out');
  assert.ok(flat.every(([, y]) => y === 72), 'no curve message yet: flat');
  assert.equal(await page.locator('#fc-wave-in').getAttribute('points'), '', 'no spectrum yet: no mountain');

  // Beyond the glass in both directions, and the plug-in's -1e30 above half the sample rate.
  const shape = (hz) => (hz < 19 ? 50 : hz < 100 ? -40 : hz < 1000 ? 3 : hz < 15000 ? 30 : -1e30);
  await host.call(curveCall(shape));
  await host.frames(2);
  const curve = await pointsOf(page, 'fc-wave-out');
  const yAt = (hz) => curve.find(([x]) => Math.abs(hzOfX(x) - hz) / hz < 0.02 && x % 4 === 0);
  assert.equal(curve[0][1], 136, 'x 0 is 20 Hz: -40 dB, clamped to -18 dB; the 10 Hz to 20 Hz part is not drawn');
  assert.equal(yAt(50)[1], 136);
  assert.ok(Math.abs(yAt(300)[1] - yOfDb(3)) < 0.06);
  assert.equal(yAt(5000)[1], 8, '+30 dB runs along the top edge');
  assert.equal(curve.at(-1)[1], 136, '-1e30 draws at -18 dB');

  // While the plug-in is off (EQ In) the line lies flat.
  await host.call(calls.spvfd(5, 0));
  await host.frames(2);
  assert.ok((await pointsOf(page, 'fc-wave-out')).every(([, y]) => y === 72));
  assert.equal(await page.locator('#fc-status').textContent(), 'Off \u2014 you\'re hearing your original vocal');
  await host.call(calls.spvfd(5, 1));

  // A spectrum: -12 dB at the top of the mountain, -96 dB and below on its floor; the second spectrum is not drawn.
  const frames = Number(await page.locator('svg.fc-picture').getAttribute('data-frames'));
  await host.call(calls.spvfd(420, 0.7));
  await host.call(spectrumCall((hz) => (hz < 200 ? -200 : hz < 2000 ? -12 : -54), 0));
  await host.frames(2);
  const mountain = await pointsOf(page, 'fc-wave-in');
  assert.deepEqual(mountain[0], [0, 134]);
  assert.deepEqual(mountain.at(-1), [672, 134]);
  const inner = mountain.slice(1, -1);
  assert.equal(inner.length, 169);
  for (const [x, y] of inner) {
    const hz = hzOfX(x);
    if (hz < 190) assert.equal(y, 134, `floor at ${hz.toFixed(0)} Hz`);
    else if (hz > 210 && hz < 1900) assert.equal(y, 24, `top at ${hz.toFixed(0)} Hz`);
    else if (hz > 2100) assert.equal(y, 79, `-54 dB half way at ${hz.toFixed(0)} Hz`);
  }
  assert.equal(Number(await page.locator('svg.fc-picture').getAttribute('data-frames')), frames + 1);
  const status = page.locator('#fc-status');
  assert.equal(await status.textContent(), 'Adding body \u2014 fuller', 'BODY at 70 with a signal');
  assert.equal(await status.getAttribute('data-state'), '1');

  // A quiet spectrum is no signal: the status waits for audio again.
  await host.call(spectrumCall(() => -90));
  await host.advance(610);
  assert.equal(await status.textContent(), 'Waiting for audio');
  // Messages on other tags and a curve on the wrong message tag draw nothing.
  const before = await pointsOf(page, 'fc-wave-out');
  await host.call(calls.scmfd(1, 3, floats([512, 10, 30000, 1, ...Array(512).fill(9)])));
  await host.call(calls.scmfd(2, 3, floats(Array(52).fill(5))));
  await host.call(calls.scmfd(4, 5, floats(Array(24).fill(5))));
  await host.frames(2);
  assert.deepEqual(await pointsOf(page, 'fc-wave-out'), before);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('screenshots at the design size, a small and a large size', async () => {
  const curve = (hz) => (hz < 100 ? -14 * Math.log2(100 / hz) : 0) - 1.2 * Math.exp(-3 * Math.log2(hz / 300) ** 2) +
    1.2 * (1 / (1 + Math.pow(8000 / hz, 1.4)));
  const spectrum = (hz) => -34 - 9 * Math.log2(hz / 500) ** 2 / 4 + 4 * Math.sin(hz / 170);
  for (const [name, width, height, scale] of [['design', 720, 420, '1.0000'], ['small', 504, 294, '0.7000'],
    ['large', 1440, 840, '2.0000'], ['design-advanced', 720, 520, '1.0000']]) {
    const host = await suite.open({ width, height });
    const { page } = host;
    await host.call(calls.samfdJSON({ id: 'presets', factory: NAMES, user: [], packs: [],
      current: { name: 'Default', kind: 'factory', index: 0, modified: false } }));
    await host.call(calls.spvfd(421, 0.56));
    await host.call(curveCall(curve));
    await host.call(spectrumCall(spectrum));
    if (name === 'design-advanced') await page.locator('.fc-adv-pages .fc-key', { hasText: '2' }).click();
    await host.frames(3);
    assert.equal(await page.locator('#fc-app').getAttribute('data-scale'), scale);
    const box = await page.locator('#fc-display').boundingBox();
    assert.ok(Math.abs(box.width - 672 * Number(scale)) < 1, `the glass scales with the page (${box.width})`);
    await page.screenshot({ path: artefact(`vasko-${name}.png`) });
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});
