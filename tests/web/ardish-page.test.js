'use strict';
// The ARDISH page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test:
// parameter values, zone blocks and spectra evaluated in the page as the plug-in sends them, the pointer on the
// Hembra picture. The status and Mode sentences, adding zones from the buttons and on the glass, moving zones,
// removal and re-choice, the Alt line drag, and the drawn lines standing where their parameters do.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'ardish');
const FIELD = { On: 0, Freq: 1, Width: 2, Mode: 3, Line: 4, Range: 5 };
const zi = (z, f) => 4 + 12 * z + FIELD[f];
// Normalised values as the plug-in sends them.
const NORM = {
  On: (v) => v,
  Mode: (v) => v,
  Freq: (hz) => Math.log(hz / 30) / Math.log(18000 / 30),
  Width: (oct) => Math.log(oct / 0.2) / Math.log(6 / 0.2),
  Line: (db) => (db + 60) / 60,
  Range: (db) => (db + 24) / 48
};
// The picture's scale: x of a frequency, y of a level (as pictures-hembra draws them).
const xOfHz = (hz) => 672 * Math.log10(hz / 20) / 3;
const yOfDb = (db) => 34 + (db / -84) * 192;

const suite = pageSuite('ardish', PAGE);

// A page whose zones are set as the plug-in would send them: zones = {z: {On, Freq, ...}} in real units.
async function pageWith(zones = {}) {
  const host = await suite.open({ width: 720, height: 540, clock: 'manual' });
  for (const [z, fields] of Object.entries(zones)) {
    for (const [f, v] of Object.entries(fields)) await host.call(calls.spvfd(zi(Number(z), f), NORM[f](v)));
  }
  await host.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await host.take();
  return host;
}
// The zone block: per zone [cut, level, line] (missing zones: 0, -120, -24).
function zoneBlock(zones) {
  const v = [0, 0];
  for (let z = 0; z < 6; z++) {
    const [cut, level, line] = zones[z] || [0, -120, -24];
    v.push(cut, level, line, -120);
  }
  return calls.scmfd(1, 2, floats(v));
}
// A flat spectrum at db over 10 Hz .. 30 kHz.
const spectrumCall = (db) => calls.scmfd(3, 4, floats([512, 10, 30000, ...new Array(512).fill(db)]));
const settle = (host) => host.page.evaluate(() => new Promise((r) => setTimeout(r, 0)))
  .then(() => host.page.evaluate(() => window.ARDISH.picture.render()));
const facts = (page) => page.evaluate(() => ({
  status: document.querySelector('#fc-status .fc-status-text').textContent,
  mode: document.querySelector('#ardish-mode .fc-block-line').textContent,
  chosen: window.ARDISH.zone(),
  buttons: [...document.querySelectorAll('#ardish-buttons .fc-band')].map((b) => b.dataset.state),
  spots: [...document.querySelectorAll('.fc-hembra-spot')].map((g) => ({ i: Number(g.dataset.index),
    moving: g.dataset.moving === '1', y: Number(g.querySelector('.fc-hembra-line').getAttribute('y1')),
    dash: g.querySelector('.fc-hembra-line').getAttribute('stroke-dasharray') }))
}));
// The gestures the page sent, as [kind, parameter, value].
const gestures = async (host) => (await host.take()).filter((m) => /^(BPCFUI|SPVFUI|EPCFUI)$/.test(m.msg))
  .map((m) => [m.msg, m.paramIdx, m.value]);
// A point of the picture in page coordinates.
async function at(page, x, y) {
  const r = await page.evaluate(() => {
    const b = window.ARDISH.picture.svg.getBoundingClientRect();
    return { left: b.left, top: b.top, w: b.width, h: b.height };
  });
  return { x: r.left + x * r.w / 672, y: r.top + y * r.h / 240 };
}

test('the page loads with the kit and the Hembra picture in order, its globals and the no-zones texts', async () => {
  const host = await suite.open({ width: 720, height: 540 });
  const { page } = host;
  assert.equal(await page.title(), 'ARDISH - NUVEL');
  const f = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: [0, 4, 10, 13, 15, 75, 76, 77, 78, 79].map((i) => window.NuvelRack.param(i).name),
    count: window.NuvelRack.paramCount(),
    exported: Object.keys(window.ARDISH).sort(),
    ids: ['ardish-zone', 'ardish-buttons', 'ardish-listen', 'ardish-listen-switch', 'ardish-mode', 'ardish-line',
      'ardish-range', 'ardish-strength', 'ardish-speed', 'ardish-attack', 'ardish-release', 'ardish-knee',
      'ardish-lookahead', 'ardish-phase', 'ardish-liftfloor', 'ardish-autolevel', 'ardish-mix', 'ardish-output']
      .filter((id) => !document.getElementById(id)),
    height: window.ARDISH.picture.svg.getAttribute('height'),
    dividers: document.getElementById('fc-hembra-dividers').dataset.count,
    speed: document.querySelector('#ardish-speed').closest('.fc-unit').querySelector('.fc-dial-line').textContent
  }));
  assert.deepEqual(f.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js',
    'kit/clean/js/pictures-hembra.js', 'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.deepEqual(f.names, ['Look Ahead', 'R1 On', 'R1 Strength', 'R1 Let Go', 'R1 Listen', 'R6 Listen', 'Track',
    'Phase', 'Lift Floor', 'Auto Level']);
  assert.equal(f.count, 80);
  assert.deepEqual(f.exported, ['F', 'P', 'app', 'picture', 'setZone', 'status', 'zi', 'zone', 'zonesState']);
  assert.deepEqual(f.ids, [], 'every control is there');
  assert.equal(f.height, '240');
  assert.equal(f.dividers, '0', 'no dividers on this page');
  assert.equal(f.speed, '0 Slow \u2192 100 Fast');
  const now = await facts(page);
  assert.equal(now.status, 'No zones yet \u2014 click the mountain where a part jumps out');
  assert.equal(now.mode, 'Choose a zone, or add one');
  assert.deepEqual(now.buttons, ['free', 'free', 'free', 'free', 'free', 'free']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a free zone button adds its zone at its default frequency and keeps its line; a double-click removes it',
  async () => {
    const host = await pageWith({ 2: { Line: -31, Freq: 1700 } });
    const { page } = host;
    await page.click('#ardish-buttons .fc-band[data-index="2"]');
    await settle(host);
    const sent = await gestures(host);
    const value = (idx) => sent.filter((g) => g[0] === 'SPVFUI' && g[1] === idx).map((g) => g[2]);
    assert.ok(Math.abs(value(zi(2, 'Freq'))[0] - NORM.Freq(1000)) < 1e-9, JSON.stringify(sent));
    assert.deepEqual(value(zi(2, 'On')), [1]);
    assert.deepEqual(value(zi(2, 'Line')), [], 'the line stays where it was');
    let f = await facts(page);
    assert.equal(f.chosen, 2);
    assert.equal(f.buttons[2], 'chosen');
    assert.equal(f.mode, 'Zone 3 \u00b7 held down when it rises above the line');
    assert.equal(f.status, 'Zone 3 \u00b7 1.0 kHz \u2014 resting');
    await page.dblclick('#ardish-buttons .fc-band[data-index="2"]');
    await settle(host);
    f = await facts(page);
    assert.equal(f.buttons[2], 'free');
    assert.equal(f.status, 'No zones yet \u2014 click the mountain where a part jumps out');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('a click on the glass adds the first free zone: 3 dB above the mountain on it, the clicked level above it; ' +
  'with all six on it adds nothing', async () => {
  const host = await pageWith({ 0: { On: 1, Freq: 250 } });
  const { page } = host;
  await host.call(spectrumCall(-40));
  await settle(host);
  // On the mountain at 2 kHz (below its surface at -40 dB): the line at -37 dB.
  let p = await at(page, xOfHz(2000), yOfDb(-55));
  await page.mouse.click(p.x, p.y);
  await settle(host);
  let sent = await gestures(host);
  const set = (list, idx) => list.filter((g) => g[0] === 'SPVFUI' && g[1] === idx).map((g) => g[2]);
  assert.ok(Math.abs(set(sent, zi(1, 'Freq'))[0] - NORM.Freq(2000)) < 0.002, JSON.stringify(sent));
  assert.ok(Math.abs(set(sent, zi(1, 'Line'))[0] - NORM.Line(-37)) < 1e-6, JSON.stringify(sent));
  assert.deepEqual(set(sent, zi(1, 'On')), [1]);
  assert.equal((await facts(page)).chosen, 1);
  // Above the mountain, at -20 dB: the clicked level (to 0.5 dB).
  p = await at(page, xOfHz(6000), yOfDb(-20.1));
  await page.mouse.click(p.x, p.y);
  await settle(host);
  sent = await gestures(host);
  assert.ok(Math.abs(set(sent, zi(2, 'Line'))[0] - NORM.Line(-20)) < 1e-6, JSON.stringify(sent));

  for (const z of [3, 4, 5]) await host.call(calls.spvfd(zi(z, 'On'), 1));
  await settle(host);
  await host.take();
  p = await at(page, xOfHz(600), yOfDb(-70));
  await page.mouse.click(p.x, p.y);
  await settle(host);
  assert.deepEqual(await gestures(host), [], 'no free zone: nothing happens');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a zone whose cut is beyond 0.5 dB either way is moving: its status, its lit line and its wedge', async () => {
  const cases = [
    [1, -0.6, 'Zone 1 \u00b7 4.0 kHz \u2014 opening up now', true],
    [0, -0.6, 'Zone 1 \u00b7 4.0 kHz \u2014 holding down now', true],
    [0, 3, 'Zone 1 \u00b7 4.0 kHz \u2014 holding down now', true],
    [1, 0.4, 'Zone 1 \u00b7 4.0 kHz \u2014 resting', false]
  ];
  for (const [mode, cut, sentence, moving] of cases) {
    const host = await pageWith({ 0: { On: 1, Freq: 4000, Mode: mode, Line: -30 } });
    await host.call(zoneBlock({ 0: [cut, -25, -30] }));
    await settle(host);
    const f = await facts(host.page);
    assert.equal(f.status, sentence, `mode ${mode}, cut ${cut}`);
    assert.equal(f.spots[0].moving, moving);
    assert.equal(f.spots[0].dash, moving ? 'none' : '4 3');
    const wedges = await host.page.evaluate(() => document.querySelectorAll('.fc-hembra-wedge').length);
    assert.equal(wedges, moving ? 1 : 0);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('removing the chosen zone 3 while zones 1 and 5 are on chooses zone 1', async () => {
  const host = await pageWith({ 0: { On: 1, Freq: 300 }, 2: { On: 1, Freq: 1500, Line: -30 }, 4: { On: 1, Freq: 6000 } });
  const { page } = host;
  await page.evaluate(() => window.ARDISH.setZone(2));
  await settle(host);
  // A double-click on zone 3's circle on the glass.
  const p = await at(page, xOfHz(1500), yOfDb(-30) - 18);
  await page.mouse.dblclick(p.x, p.y);
  await settle(host);
  const sent = await gestures(host);
  assert.ok(sent.some((g) => g[0] === 'SPVFUI' && g[1] === zi(2, 'On') && g[2] === 0), JSON.stringify(sent));
  const f = await facts(page);
  assert.equal(f.chosen, 0);
  assert.deepEqual(f.buttons, ['chosen', 'free', 'free', 'free', 'on', 'free']);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('a line drag moves the zone\'s line; with Alt every zone that is on, each clamped to -60 .. 0 dB', async () => {
  for (const alt of [false, true]) {
    const host = await pageWith({ 0: { On: 1, Freq: 300, Line: -10 }, 1: { On: 1, Freq: 3000, Line: -30 },
      3: { On: 0, Line: -40 } });
    const { page } = host;
    const from = await at(page, xOfHz(3000) + 20, yOfDb(-30));
    const to = await at(page, xOfHz(3000) + 20, yOfDb(-18));
    if (alt) await page.keyboard.down('Alt');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await page.mouse.up();
    if (alt) await page.keyboard.up('Alt');
    await settle(host);
    const sent = await gestures(host);
    const last = (idx) => {
      const v = sent.filter((g) => g[0] === 'SPVFUI' && g[1] === idx);
      return v.length ? v[v.length - 1][2] : undefined;
    };
    assert.ok(Math.abs(last(zi(1, 'Line')) - NORM.Line(-18)) < 0.003, `alt ${alt}: ${last(zi(1, 'Line'))}`);
    if (alt) assert.equal(last(zi(0, 'Line')), NORM.Line(0), 'zone 1 stops at 0 dB');
    else assert.equal(last(zi(0, 'Line')), undefined);
    assert.equal(last(zi(3, 'Line')), undefined, 'a zone that is off stays');
    const kinds = sent.filter((g) => g[1] === zi(1, 'Line')).map((g) => g[0]);
    assert.equal(kinds[0], 'BPCFUI');
    assert.equal(kinds[kinds.length - 1], 'EPCFUI');
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('a drawn line sits where its parameter stands, whatever line the zone block carries', async () => {
  const host = await pageWith({ 0: { On: 1, Freq: 500, Line: -30 } });
  await settle(host);
  assert.equal((await facts(host.page)).spots[0].y, Number(yOfDb(-30).toFixed(1)));
  await host.call(zoneBlock({ 0: [0, -20, -24] }));
  await settle(host);
  assert.equal((await facts(host.page)).spots[0].y, Number(yOfDb(-30).toFixed(1)), 'the block moves no line');
  await host.call(calls.spvfd(zi(0, 'Line'), NORM.Line(-40)));
  await settle(host);
  assert.equal((await facts(host.page)).spots[0].y, Number(yOfDb(-40).toFixed(1)));
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the mountain is drawn from the spectrum and dropped once none came for 600 ms', async () => {
  const host = await pageWith({});
  await host.call(spectrumCall(-30));
  await settle(host);
  const shape = () => host.page.evaluate(() => ({
    drawn: window.ARDISH.picture.svg.dataset.spectrum,
    points: document.getElementById('fc-hembra-mountain').getAttribute('points')
  }));
  const first = await shape();
  assert.equal(first.drawn, '1');
  assert.ok(first.points.includes(',' + yOfDb(-30).toFixed(1)), first.points.slice(0, 80));
  // Each new spectrum moves the drawing halfway: -30 then -10 draws -20.
  await host.call(spectrumCall(-10));
  await settle(host);
  assert.ok((await shape()).points.includes(',' + yOfDb(-20).toFixed(1)));
  await host.page.screenshot({ path: artefact('ardish-mountain.png') });
  await host.advance(590);
  assert.equal((await shape()).drawn, '1', 'still within 600 ms');
  await host.advance(20);
  assert.deepEqual(await shape(), { drawn: '0', points: '' });
  assert.deepEqual(host.errors, []);
  await host.close();
});
