'use strict';
// The kit in headless Chromium: a test page built from the kit, loaded from disk, with the plug-in's side of
// the web view played by the test (its script calls evaluated, the page's messages captured).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { launch, assemblePage, openPage, calls, commandOf, artefact } = require('./support/page');

let browser;
let indexPath;

test.before(async () => {
  indexPath = assemblePage('fixture', path.join(__dirname, 'fixture'));
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
});

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  assert.ok(box, `${selector} is laid out`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

function meterBlock(count, frame, playing = 1) {
  const floats = new Float32Array(3 + 5 * count);
  floats[0] = 4;
  floats[1] = count;
  floats[2] = playing;
  for (let i = 0; i < count; i++) floats.set(frame, 3 + 5 * i);
  return new Uint8Array(floats.buffer);
}

const presetsMessage = (extra) => Object.assign({
  id: 'presets',
  factory: ['Default', 'Warm', '<b>x</b>'],
  user: ['<img src=x onerror="window.__pwned=1">', 'Mine'],
  current: { name: '<b>x</b>', kind: 'factory', index: 2, modified: false },
  dir: '/presets',
  lowLatencyAll: false,
  packs: [{ folder: 'p1', name: '<i>Pack</i>', author: '<u>Ann</u>', info: '<script>window.__pwned=2</script>',
    presets: ['<em>y</em>'] }]
}, extra || {});

test('the page loads from disk with its fonts, its globals and the kit\'s ids', async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  assert.equal(await page.title(), 'FIXTURE - NUVEL');
  const facts = await page.evaluate(async () => {
    const weights = [400, 500, 600, 700];
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'NUVEL Inter');
    await Promise.all(faces.map((f) => f.load()));
    return {
      faces: faces.map((f) => [f.weight, f.status]),
      checks: weights.map((w) => document.fonts.check(`${w} 12px "NUVEL Inter"`)),
      titleFont: getComputedStyle(document.getElementById('fc-title')).fontFamily,
      globals: ['NuvelRack', 'NuvelClean', 'NuvelCleanMacros', 'NuvelFixtureMacros'].map((g) => typeof window[g]),
      calls: ['SPVFD', 'SCVFD', 'SCMFD', 'SAMFD', 'SMMFD', 'SSMFD'].map((g) => typeof window[g]),
      kitIds: [...document.querySelectorAll('[id]')].map((e) => e.id)
        .filter((id) => !id.startsWith('fx-') && !/^f[cr]-/.test(id)),
      bodyClass: document.body.className,
      line: window.NuvelClean.line().map((e) => e.name)
    };
  });
  assert.deepEqual(facts.faces.map((f) => f[1]), ['loaded', 'loaded', 'loaded', 'loaded']);
  assert.deepEqual(facts.faces.map((f) => String(f[0])).sort(), ['400', '500', '600', '700']);
  assert.deepEqual(facts.checks, [true, true, true, true]);
  assert.match(facts.titleFont, /^"NUVEL Inter"/);
  assert.deepEqual(facts.globals, ['object', 'object', 'object', 'object']);
  assert.deepEqual(facts.calls, Array(6).fill('function'));
  assert.deepEqual(facts.kitIds, [], 'every id the kit makes begins "fc-" or "fr-"');
  assert.equal(facts.bodyClass, 'fc-body');
  assert.deepEqual(facts.line, ['Default', 'Warm'], 'the page\'s own factory line replaced the shared one');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a dial drag sends begin, values and end; SPVFD moves the dial', async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  const c = await center(page, '#fx-gain');
  const grab = { x: c.x + 30, y: c.y + 30 }; // on the knob, off the number
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x, grab.y - 1);
  let sent = await host.take();
  assert.deepEqual(sent, [{ msg: 'BPCFUI', paramIdx: 0 }], 'a move under 2 design px changes nothing');
  await page.mouse.move(grab.x, grab.y - 20, { steps: 4 });
  await page.mouse.move(grab.x, grab.y - 40, { steps: 4 });
  await page.mouse.up();
  sent = await host.take();
  assert.ok(sent.length >= 3);
  assert.deepEqual(sent.at(-1), { msg: 'EPCFUI', paramIdx: 0 });
  const values = sent.slice(0, -1);
  assert.ok(values.every((m) => m.msg === 'SPVFUI' && m.paramIdx === 0));
  assert.equal(values.at(-1).value, 0.7, '40 design px up from 50 gives 70');
  assert.ok(values.every((m, i) => i === 0 || m.value > values[i - 1].value));
  const dial = page.locator('#fx-gain');
  assert.equal(await dial.getAttribute('data-units'), '70');
  assert.equal(await dial.locator('.fc-num').textContent(), '70');
  assert.equal(await dial.getAttribute('aria-valuetext'), '+9.6 dB');

  await host.call(calls.spvfd(0, 0.25));
  assert.equal(await dial.getAttribute('data-units'), '25');
  assert.equal(await dial.getAttribute('data-lit'), '16');
  assert.equal(await dial.locator('.fc-num').textContent(), '25');
  assert.equal(await dial.getAttribute('aria-valuetext'), '\u221212 dB');
  const lit = await page.$$eval('#fx-gain .fc-lamps circle', (cs) => cs.filter((c, i) => i % 2 === 0)
    .map((c) => c.getAttribute('fill')));
  assert.equal(lit.filter((f) => f === '#F0603A').length, 2 * 15, 'fifteen lit pairs before the head');
  assert.equal(lit.filter((f) => f === '#FF8A5E').length, 2, 'one head pair');
  assert.deepEqual(await host.take(), [], 'a value from the plug-in is not sent back');

  // A page-driven macro moves its driven parameter in the same gesture.
  const b = await center(page, '#fx-body');
  await page.mouse.move(b.x + 30, b.y + 30);
  await page.mouse.down();
  await page.mouse.move(b.x + 30, b.y + 10, { steps: 5 });
  await page.mouse.up();
  sent = await host.take();
  assert.deepEqual(sent.slice(0, 2), [{ msg: 'BPCFUI', paramIdx: 1 }, { msg: 'BPCFUI', paramIdx: 2 }]);
  assert.deepEqual(sent.slice(-2), [{ msg: 'EPCFUI', paramIdx: 1 }, { msg: 'EPCFUI', paramIdx: 2 }]);
  const last = (idx) => sent.filter((m) => m.msg === 'SPVFUI' && m.paramIdx === idx).at(-1).value;
  assert.equal(last(1), 0.6);
  assert.ok(Math.abs(last(2) - (1.6 + 8) / 16) < 1e-12, 'Body Gain follows the drive table: +1.6 dB');
  const body = page.locator('#fx-body');
  assert.equal(await body.getAttribute('data-custom'), '0');
  await host.call(calls.spvfd(2, 0.9));
  assert.equal(await body.getAttribute('data-custom'), '1', 'a driven value moved off the table marks the macro');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('keys, wheel, typing and double-click on a dial', async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  const dial = page.locator('#fx-gain');
  await dial.focus();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Shift+ArrowDown');
  await page.keyboard.press('End');
  let sent = (await host.take()).filter((m) => m.msg === 'SPVFUI').map((m) => m.value);
  assert.deepEqual(sent.map((v) => +v.toFixed(6)), [0.51, 0.509, 1]);
  const c = await center(page, '#fx-gain');
  await page.mouse.move(c.x, c.y);
  await page.mouse.wheel(0, 100);
  sent = await host.take();
  assert.deepEqual(sent.map((m) => m.msg), ['BPCFUI', 'SPVFUI', 'EPCFUI']);
  assert.equal(+sent[1].value.toFixed(6), 0.99);
  // A press and release on the number opens it for typing.
  await page.mouse.click(c.x, c.y);
  assert.deepEqual((await host.take()).map((m) => m.msg), ['BPCFUI', 'EPCFUI']);
  const input = page.locator('#fx-gain input');
  assert.equal(await input.getAttribute('aria-label'), 'GAIN (0 to 100)');
  await input.fill('42,5');
  await input.press('Enter');
  sent = await host.take();
  assert.deepEqual(sent.map((m) => m.msg), ['BPCFUI', 'SPVFUI', 'EPCFUI']);
  assert.equal(sent[1].value, 0.425);
  assert.equal(await page.locator('#fx-gain input').count(), 0);
  await dial.dblclick({ position: { x: 100, y: 100 } });
  sent = (await host.take()).filter((m) => m.msg === 'SPVFUI');
  assert.equal(sent.at(-1).value, 0.5, 'double-click returns to the default without a preset reference');
  await host.close();
});

test('the preset pill lists outside names as text and saves on tag 7001', async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  await host.call(calls.samfdJSON({ id: 'params', params: [] }));
  const startup = (await host.take()).map((m) => [m.msgTag, m.ctrlTag, commandOf(m)]);
  assert.deepEqual(startup, [[7001, -1, { cmd: 'refresh', seq: 1 }], [7001, -1, { cmd: 'packs', seq: 2 }]]);

  // The plug-in sends the values before the preset state: they become the preset's reference.
  await host.call(calls.spvfd(0, 0.3));
  await host.call(calls.samfdJSON(presetsMessage({ result: { cmd: 'refresh', seq: 1, ok: true } })));
  const pill = page.locator('#fc-preset');
  assert.equal(await pill.getAttribute('data-result'), '{"cmd":"refresh","seq":1,"ok":true}');
  await host.call(calls.spvfd(0, 0.9));
  await page.locator('#fx-gain').dblclick({ position: { x: 100, y: 100 } });
  const back = (await host.take()).filter((m) => m.msg === 'SPVFUI');
  assert.equal(back.at(-1).value, 0.3, 'double-click returns to the value in the loaded preset');
  assert.equal(await pill.locator('.fc-preset-text').textContent(), '<b>x</b>');
  assert.equal(await pill.locator('.fc-preset-sub').textContent(), 'Studio chain \u00b7 1 of 1');
  assert.equal(await pill.getAttribute('data-factory'), '3');
  assert.equal(await pill.getAttribute('data-kind'), 'factory');

  await pill.locator('.fc-preset-name').click();
  const card = page.locator('#fr-preset-popup');
  await card.waitFor();
  assert.equal(await card.evaluate((e) => e.style.maxHeight), '352px', '16 design px above the window\'s bottom');
  await page.screenshot({ path: artefact('fixture-presets.png') });
  const rows = await card.locator('.fc-row').evaluateAll((rs) => rs.map((r) => [r.dataset.name, r.textContent]));
  assert.deepEqual(rows, [['Default', 'DefaultFlat and even \u00b7 start here'],
    ['Warm', 'WarmA little more body \u00b7 thin voices']]);
  await card.locator('.fc-folder-name', { hasText: 'Community packs' }).click();
  assert.equal(await card.locator('.fc-card-back').textContent(), '\u2039\u00a0\u00a0COMMUNITY PACKS');
  const folders = await card.locator('.fc-folder').allTextContents();
  assert.deepEqual(folders, ['Studio chain \u00b7 NUVEL1 \u203a', '<i>Pack</i> \u00b7 <u>Ann</u>1 \u203a']);
  await card.locator('.fc-folder').nth(1).click();
  assert.equal(await card.locator('.fc-card-back').textContent(), '\u2039\u00a0\u00a0<I>PACK</I>');
  assert.deepEqual(await card.locator('.fc-card-by, .fc-card-note').allTextContents(),
    ['By <u>Ann</u>', '<script>window.__pwned=2</script>']);
  assert.equal(await card.locator('.fc-row').textContent(), '<em>y</em>');
  await card.locator('.fc-card-back').click();
  await card.locator('.fc-card-back').click();
  await card.locator('.fc-folder', { hasText: 'My presets' }).click();
  assert.deepEqual(await card.locator('.fc-row').allTextContents(), ['<img src=x onerror="window.__pwned=1">', 'Mine']);
  assert.equal(await card.locator('.fc-del').first().getAttribute('aria-label'),
    'Delete <img src=x onerror="window.__pwned=1">');
  const injected = await page.evaluate(() => ({
    pwned: window.__pwned,
    elements: document.querySelectorAll('#fc-app b, #fc-app i, #fc-app u, #fc-app em, #fc-app img, #fc-app script').length
  }));
  assert.deepEqual(injected, { pwned: undefined, elements: 0 });
  assert.deepEqual(await host.take(), [], 'browsing the card sends nothing');

  // Save under a new name.
  await card.locator('.fc-card-action').click();
  const input = page.locator('#fr-preset-input');
  await input.fill('  My   verse \t vocal ');
  await input.press('Enter');
  let sent = await host.take();
  assert.equal(sent.length, 1);
  assert.deepEqual([sent[0].msg, sent[0].msgTag, sent[0].ctrlTag], ['SAMFUI', 7001, -1]);
  assert.deepEqual(commandOf(sent[0]), { cmd: 'save', name: 'My verse vocal', overwrite: false, seq: 3 });
  await host.call(calls.samfdJSON(presetsMessage({
    user: ['Mine', 'My verse vocal'],
    current: { name: 'My verse vocal', kind: 'user', index: 1, modified: false },
    result: { cmd: 'save', seq: 3, ok: true, name: 'My verse vocal', exists: false, path: '/presets/My verse vocal.json' }
  })));
  assert.equal(await card.count(), 0, 'a saved answer closes the card');
  assert.equal(await pill.locator('.fc-preset-sub').textContent(), 'My presets \u00b7 2 of 2');

  // A name that a user preset has under other capitals asks to replace before sending anything.
  await pill.locator('.fc-preset-name').click();
  await card.locator('.fc-card-action').click();
  await input.fill('MINE');
  await card.locator('.fc-btn-primary').click();
  assert.equal(await card.locator('.fc-card-text').textContent(), 'You already have \u201cMINE\u201d. Replace it?');
  assert.deepEqual(await host.take(), []);
  await card.locator('.fc-btn-primary', { hasText: 'Replace' }).click();
  sent = await host.take();
  assert.deepEqual(commandOf(sent[0]), { cmd: 'save', name: 'MINE', overwrite: true, seq: 4 });
  await host.call(calls.samfdJSON(presetsMessage({ result: { cmd: 'save', seq: 4, ok: false, error: 'cannot write' } })));
  assert.equal(await card.locator('.fc-card-msg').textContent(), 'Could not save: cannot write');
  assert.equal(await input.inputValue(), 'MINE');
  await page.keyboard.press('Escape');
  assert.equal(await card.count(), 0);

  // › steps within the current group and loads by kind.
  await pill.locator('.fc-preset-next').click();
  sent = await host.take();
  assert.deepEqual(commandOf(sent[0]), { cmd: 'load', kind: 'factory', index: 2, seq: 5 });

  // A press on the name while the card is open closes it without reopening it.
  await pill.locator('.fc-preset-name').click();
  await card.waitFor();
  await pill.locator('.fc-preset-name').click();
  assert.equal(await card.count(), 0);

  // Keys: the highlight walks the rows and Enter picks one.
  await pill.locator('.fc-preset-name').click();
  await card.waitFor();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await card.locator('.fc-hi').textContent(), 'My presets2 ›');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  sent = await host.take();
  assert.deepEqual(commandOf(sent[0]), { cmd: 'load', kind: 'factory', index: 1, seq: 6 });
  assert.equal(await card.count(), 0);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('meters draw from a MeterBlock and the status sentence follows it', async () => {
  const host = await openPage(browser, indexPath, { clock: 'manual' });
  const { page } = host;
  // gr 3 dB, input RMS -12, output RMS -14, input peak -6, output peak -8 dBFS, transport running.
  await host.call(calls.scmfd(0, 0, meterBlock(60, [3, -12, -14, -6, -8])));
  await host.frames(2);
  const wave = await page.evaluate(() => {
    const ys = (id) => document.getElementById(id).getAttribute('points').trim().split(' ')
      .map((p) => Number(p.split(',')[1]));
    const svg = document.querySelector('svg.fc-wave');
    return { inTop: Math.min(...ys('fc-wave-in')), outTop: Math.min(...ys('fc-wave-out')),
      columns: Number(svg.getAttribute('data-columns')) };
  });
  const top = (db) => 72 - 50 * ((db + 48) / 48) ** 2;
  assert.ok(Math.abs(wave.inTop - top(-6)) < 0.06, `input reaches ${wave.inTop}`);
  assert.ok(Math.abs(wave.outTop - top(-8)) < 0.06, `output reaches ${wave.outTop}`);
  assert.equal(wave.columns, Math.floor(60 * 4 / (4000 / 224)));
  const status = page.locator('#fc-status');
  assert.equal(await status.getAttribute('data-gr'), '3.00');
  assert.equal(await status.textContent(), 'Working \u2014 evening it out');
  assert.equal(await status.getAttribute('data-state'), '1');

  // Off: the sentence says so and the output draws grey only.
  await host.call(calls.spvfd(3, 0));
  assert.equal(await status.textContent(), 'Off \u2014 you\'re hearing your original vocal');
  assert.equal(await status.getAttribute('data-state'), 'off');
  await host.call(calls.spvfd(3, 1));
  await host.call(calls.scmfd(0, 0, meterBlock(1, [0, -120, -120, -120, -120], 0)));
  assert.deepEqual(host.errors, []);
  await page.screenshot({ path: artefact('fixture-simple.png') });
  await host.close();
});

test('Advanced asks for its size, On and the all-plugins switch follow the plug-in', async () => {
  const host = await openPage(browser, indexPath);
  const { page } = host;
  await page.locator('#fc-advanced-toggle').click();
  let sent = await host.take();
  assert.equal(sent.length, 1);
  assert.deepEqual([sent[0].msg, sent[0].msgTag, sent[0].ctrlTag], ['SAMFUI', 1, -1]);
  const size = Buffer.from(sent[0].data, 'base64');
  assert.deepEqual([size.length, size.readInt32LE(0), size.readInt32LE(4)], [8, 720, 520]);
  assert.equal(await page.locator('#fc-advanced-toggle').textContent(), 'Simple');
  assert.equal(await page.locator('#fc-app').getAttribute('class'), 'fc-app fc-adv-open');
  await page.setViewportSize({ width: 720, height: 520 });
  await page.waitForFunction(() => document.getElementById('fc-app').dataset.scale === '1.0000');
  assert.ok(await page.locator('#fx-freq').isVisible());

  await page.locator('#fc-latency-all').click();
  sent = await host.take();
  assert.deepEqual(commandOf(sent[0]), { cmd: 'lowLatencyAll', on: true });
  assert.equal(await page.locator('#fc-latency-all').getAttribute('data-on'), '0', 'unchanged until the plug-in says');
  await host.call(calls.samfdJSON(presetsMessage({ lowLatencyAll: true })));
  assert.equal(await page.locator('#fc-latency-all').getAttribute('data-on'), '1');

  await page.locator('#fx-mode-track .fc-seg', { hasText: 'Hard' }).click();
  sent = await host.take();
  assert.deepEqual(sent.map((m) => [m.msg, m.value]),
    [['BPCFUI', undefined], ['SPVFUI', 1], ['EPCFUI', undefined]]);
  assert.equal(await page.locator('#fx-mode-track').getAttribute('data-value'), '2');

  const power = page.locator('#fc-power');
  assert.equal(await power.getAttribute('aria-label'), 'Turn the plugin on or off');
  await host.call(calls.spvfd(3, 1));
  assert.equal(await power.getAttribute('aria-label'), 'Turn the plugin off');
  await power.click();
  sent = await host.take();
  assert.deepEqual(sent, [{ msg: 'BPCFUI', paramIdx: 3 }, { msg: 'SPVFUI', paramIdx: 3, value: 0 },
    { msg: 'EPCFUI', paramIdx: 3 }]);

  await page.locator('#fc-info-latency-all').click();
  assert.equal(await page.locator('.fc-pop .fc-pop-title').textContent(), 'All NUVEL plugins');
  await page.screenshot({ path: artefact('fixture-advanced.png') });
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.fc-pop').count(), 0);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the page scales its design to the view and opens Advanced at the Advanced shape', async () => {
  const host = await openPage(browser, indexPath, { width: 1008, height: 728 });
  const { page } = host;
  assert.equal(await page.locator('#fc-app').getAttribute('data-scale'), '1.4000');
  assert.ok(await page.locator('#fc-app.fc-adv-open').count(), 'opened at the Advanced shape');
  assert.deepEqual(await host.take(), [], 'without asking for a size');
  await page.setViewportSize({ width: 722, height: 420 });
  await page.waitForFunction(() => document.getElementById('fc-app').dataset.scale === '1.0000');
  const width = await page.evaluate(() => document.getElementById('fc-app').style.width);
  assert.equal(width, '722px', 'a sliver of up to 3 design px is filled');
  assert.ok(!(await page.locator('#fc-app.fc-adv-open').count()), 'the simple shape closes Advanced');
  await host.close();
});

test('ten redraw requests within one frame draw once', async () => {
  const host = await openPage(browser, indexPath);
  const draws = await host.page.evaluate(() => new Promise((resolve) => {
    const K = window.NuvelClean.pictureKit;
    const div = document.createElement('div');
    document.body.appendChild(div);
    const p = new K.Picture(div, window.NuvelClean.app);
    let n = 0;
    p.draw = () => { n++; };
    for (let i = 0; i < 10; i++) p.kick();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve([n, p.svg.getAttribute('data-frames')])));
  }));
  assert.deepEqual(draws, [1, '0']);
  await host.close();
});
