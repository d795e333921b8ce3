'use strict';
// The NOSTEL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the meter, band and spectrum messages evaluated in the page as the plug-in sends them. The page's
// scripts and texts, the status sentences, the three-zone picture, and dragging its lines and dividers.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats, meterCall } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'nostel');
const P = { kNostel: 0, kLift: 2, kLowHold: 3, kMidHold: 4, kHighHold: 5, kXoverLow: 9, kXoverHigh: 10, kIn: 18 };

// The band message: the splits, then per band {gr, line, avg, level, active}.
const bandsCall = (f1, f2, bands) => calls.scmfd(1, 2,
  floats([f1, f2, ...bands.map((b) => [b.gr, b.line || -20, b.avg || -24, b.level || -20, b.active ? 1 : 0]).flat()]));
// A spectrum of 512 points from 10 Hz to 30 kHz at dB(hz).
const spectrumCall = (fn) => calls.scmfd(3, 4, floats([512, 10, 30000,
  ...Array.from({ length: 512 }, (_, i) => fn(10 * Math.pow(3000, i / 511)))]));
const voiceFrames = (n = 10) => meterCall({ gr: 0, inRms: -20, outRms: -20, inPeak: -14, outPeak: -14 }, n);

const suite = pageSuite('nostel', PAGE);

const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
// The page's parameter messages for idx, as normalised values, in order.
const valuesSent = (sent, idx) => sent.filter((m) => m.msg === 'SPVFUI' && m.paramIdx === idx).map((m) => m.value);

test('the page loads with the kit and the three-zone picture in order, its globals, parameters and texts', async () => {
  const host = await suite.open();
  const { page } = host;
  assert.equal(await page.title(), 'NOSTEL - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => [s.getAttribute('src'), s.defer]),
    globals: ['NuvelNostelMacros', 'NOSTEL'].map((g) => typeof window[g]),
    names: Array.from({ length: 20 }, (_, i) => window.NuvelRack.param(i).name),
    title: document.getElementById('fc-title').textContent,
    legend: [...document.querySelectorAll('.fc-legend-word')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    advanced: ['nostel-lowhold', 'nostel-midhold', 'nostel-highhold', 'nostel-xlow', 'nostel-lowtrim', 'nostel-midtrim',
      'nostel-hightrim', 'nostel-xhigh', 'nostel-liftamount', 'nostel-attack', 'nostel-release', 'nostel-knee',
      'nostel-lookahead', 'nostel-mix', 'nostel-output'].filter((id) => !document.getElementById(id)),
    knee: [...document.querySelectorAll('#nostel-knee .fc-seg')].map((e) => e.textContent),
    lift: !!document.getElementById('nostel-lift'),
    exported: Object.keys(window.NOSTEL).sort(),
    isNostel: window.NOSTEL.picture instanceof window.NuvelClean.pictures.Nostel,
    svg: !!document.getElementById('fc-nostel'),
    labels: [...document.querySelectorAll('.fc-nostel-label')].map((e) => e.textContent),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, [['kit/js/core.js', false], ['kit/js/presets.js', false],
    ['kit/clean/js/presetline.js', false], ['kit/clean/js/clean.js', false], ['kit/clean/js/macrokit.js', false],
    ['kit/clean/js/pictures.js', false], ['kit/clean/js/pictures-nostel.js', false], ['kit/clean/js/series.js', false],
    ['macros.js', false], ['main.js', true]]);
  assert.deepEqual(facts.globals, ['object', 'object']);
  assert.deepEqual(facts.names, ['Nostel', 'Speed', 'Lift', 'Low Hold', 'Mid Hold', 'High Hold', 'Low Loudness',
    'Mid Loudness', 'High Loudness', 'Low-Mid Split', 'Mid-High Split', 'Lift Amount', 'Attack', 'Let Go', 'Knee',
    'Look Ahead', 'Mix', 'Output', 'In', 'Track']);
  assert.equal(facts.title, 'NOSTEL');
  assert.deepEqual(facts.legend, ['Vocal', 'Held']);
  assert.deepEqual(facts.dials, ['SPEED', 'NOSTEL', '0 Off \u2192 100 Tight']);
  assert.deepEqual(facts.advanced, [], 'every Advanced control is there');
  assert.deepEqual(facts.knee, ['Soft', 'Firm']);
  assert.ok(facts.lift);
  assert.deepEqual(facts.exported, ['P', 'app', 'picture', 'status']);
  assert.ok(facts.isNostel && facts.svg);
  assert.deepEqual(facts.labels, ['LOW', 'MID', 'HIGH']);
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('the status sentence: Nostel at 0, a band over its line, a lift, all resting, an inactive band, In off', async () => {
  const none = { gr: 0, active: true };
  const cases = [
    ['Nostel 0', 0, [none, { gr: 5, active: true }, none], 1, 'Nothing yet \u2014 Nostel is at 0'],
    ['the mids over', 0.5, [none, { gr: 3, active: true }, none], 1,
      'Holding the voice even \u2014 the mids are over their line, pushing down'],
    ['the lows and the top over', 0.5, [{ gr: 2, active: true }, none, { gr: 4, active: true }], 1,
      'Holding the voice even \u2014 the lows and the top are over their lines, pushing down'],
    ['a lift', 0.5, [none, { gr: -2, active: true }, none], 1, 'Lift on \u2014 quiet parts coming up to the lines'],
    ['resting', 0.5, [none, none, none], 1, 'Holding the voice even \u2014 all three resting'],
    ['an inactive band shows nothing', 0.5, [none, { gr: 6, active: false }, none], 1,
      'Holding the voice even \u2014 all three resting'],
    ['In off', 0.5, [none, { gr: 6, active: true }, none], 0, 'Off \u2014 you\'re hearing your original vocal']
  ];
  for (const [what, nostel, bands, isOn, sentence] of cases) {
    const host = await suite.open({ clock: 'manual' });
    await host.call(calls.spvfd(P.kNostel, nostel));
    await host.call(calls.spvfd(P.kIn, isOn));
    await host.call(bandsCall(250, 3000, bands));
    await host.call(voiceFrames());
    assert.equal(await statusOf(host.page), sentence, what);
    assert.deepEqual(host.errors, []);
    await host.close();
  }
});

test('the picture: dividers at the band message\'s splits, the held area while a band is over, none while off',
  async () => {
    const host = await suite.open();
    const { page } = host;
    const draw = () => page.evaluate(() => {
      const p = window.NOSTEL.picture;
      p.render();
      return {
        dividers: [...document.querySelectorAll('.fc-nostel-divider')].map((e) => Number(e.getAttribute('x1'))),
        held: document.getElementById('fc-nostel-held').getAttribute('points'),
        outline: document.getElementById('fc-nostel-outline').getAttribute('points'),
        over: [...document.querySelectorAll('.fc-nostel-line')].map((e) => e.dataset.over)
      };
    });
    // Nostel and the mid hold at 100: the mid line drawn 32 dB under the zone's height, the spectrum well over it.
    await host.call(calls.spvfd(P.kNostel, 1));
    await host.call(calls.spvfd(P.kMidHold, 1));
    for (let k = 0; k < 4; k++) await host.call(spectrumCall((hz) => (hz > 1000 && hz < 2000 ? -20 : -70)));
    await host.call(bandsCall(1000, 2000, [{ gr: 0, active: true }, { gr: 6, active: true }, { gr: 0, active: true }]));
    let d = await draw();
    const x = (hz) => 672 * Math.log10(hz / 20) / 3;
    assert.ok(Math.abs(d.dividers[0] - x(1000)) < 0.06 && Math.abs(d.dividers[1] - x(2000)) < 0.06, `${d.dividers}`);
    assert.notEqual(d.held, '', 'the orange piece taken off');
    assert.deepEqual(d.over, ['0', '1', '0']);
    await page.screenshot({ path: artefact('nostel-held.png') });
    await host.call(calls.spvfd(P.kIn, 0));
    d = await draw();
    assert.equal(d.held, '');
    assert.equal(d.outline, '');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

// Where line b of the picture lies on the screen, and a point on the divider i.
const lineAt = (page, b) => page.evaluate((band) => {
  const p = window.NOSTEL.picture;
  const r = p.svg.getBoundingClientRect();
  const z = p.zones()[band];
  return { x: r.left + (z.x0 + z.x1) / 2, y: r.top + p.lineY(band) };
}, b);

test('dragging a line sets its hold by the line rule; Alt moves all three; a double-click brings back 50', async () => {
  const host = await suite.open();
  const { page } = host;
  await host.call(calls.spvfd(P.kNostel, 0.5));
  const start = await lineAt(page, 1);
  await host.take();
  // 12 px up is 12 / (104 / 84) dB: the mid hold from 50 to holdForLineMove(50, 50, 9.69) = 9.62.
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(start.x, start.y - 6);
  await page.mouse.move(start.x, start.y - 12);
  const tip = await page.evaluate(() => window.NOSTEL.picture.tip.text);
  await page.mouse.up();
  let sent = await host.take();
  const mid = valuesSent(sent, P.kMidHold);
  const want = 0.5 - (12 * 84 / 104) / 24;
  assert.ok(Math.abs(mid[mid.length - 1] - want) < 1e-6, `${mid} against ${want}`);
  assert.deepEqual(valuesSent(sent, P.kLowHold), []);
  assert.equal(tip, 'MID \u00b7 line 40 higher');
  assert.deepEqual(sent.filter((m) => m.msg === 'BPCFUI' || m.msg === 'EPCFUI').map((m) => [m.msg, m.paramIdx]),
    [['BPCFUI', P.kMidHold], ['EPCFUI', P.kMidHold]]);

  // Alt on the low line, 6 px down: every hold by the same amount, each within 0 .. 100.
  await host.call(calls.spvfd(P.kHighHold, 0.9));
  const low = await lineAt(page, 0);
  await host.take();
  await page.keyboard.down('Alt');
  await page.mouse.move(low.x, low.y);
  await page.mouse.down();
  await page.mouse.move(low.x, low.y + 3);
  await page.mouse.move(low.x, low.y + 6);
  await page.mouse.up();
  await page.keyboard.up('Alt');
  sent = await host.take();
  const delta = (6 * 84 / 104) / 24 * 100;
  const last = (idx) => { const v = valuesSent(sent, idx); return 100 * v[v.length - 1]; };
  assert.ok(Math.abs(last(P.kLowHold) - (50 + delta)) < 1e-4, `${last(P.kLowHold)}`);
  assert.ok(Math.abs(last(P.kMidHold) - (100 * want + delta)) < 1e-4, `${last(P.kMidHold)}`);
  assert.equal(last(P.kHighHold), 100, 'clamped at 100');

  const again = await lineAt(page, 0);
  await page.mouse.dblclick(again.x, again.y);
  sent = await host.take();
  assert.equal(valuesSent(sent, P.kLowHold).pop(), 0.5);

  // With a preset in force, unmodified, its value comes back instead: the pill records Low Hold at 0.3.
  await host.call(calls.spvfd(P.kLowHold, 0.3));
  await host.call(calls.samfdJSON({ id: 'presets', factory: ['Default'], user: [],
    current: { name: 'Default', kind: 'factory', index: 0, modified: false } }));
  await host.call(calls.spvfd(P.kLowHold, 0.8));
  const moved = await lineAt(page, 0);
  await host.take();
  await page.mouse.dblclick(moved.x, moved.y);
  sent = await host.take();
  assert.ok(Math.abs(valuesSent(sent, P.kLowHold).pop() - 0.3) < 1e-9);
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('dragging the low divider stops at half the upper split; the upper one an octave above the lower', async () => {
  const host = await suite.open();
  const { page } = host;
  const divider = (i) => page.evaluate((k) => {
    const p = window.NOSTEL.picture;
    const r = p.svg.getBoundingClientRect();
    return { x: r.left + p.zones()[k].x1, y: r.top + 120, left: r.left };
  }, i);
  const dragTo = async (from, x) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + (x > from.x ? 3 : -3), from.y);
    await page.mouse.move(x, from.y);
    await page.mouse.up();
  };
  const hzOf = (idx, n) => {
    const lo = idx === P.kXoverLow ? 60 : 1000;
    const hi = idx === P.kXoverLow ? 1000 : 12000;
    return lo * Math.pow(hi / lo, n);
  };
  const norm = (idx, hz) => {
    const lo = idx === P.kXoverLow ? 60 : 1000;
    const hi = idx === P.kXoverLow ? 1000 : 12000;
    return Math.log(hz / lo) / Math.log(hi / lo);
  };
  // Mid-High at 1600 Hz: the low divider dragged far right stops at 800 Hz.
  await host.call(calls.spvfd(P.kXoverHigh, norm(P.kXoverHigh, 1600)));
  await host.call(bandsCall(250, 1600, []));
  await host.take();
  const d0 = await divider(0);
  await dragTo(d0, d0.left + 600);
  let sent = await host.take();
  const low = valuesSent(sent, P.kXoverLow);
  assert.ok(Math.abs(hzOf(P.kXoverLow, low[low.length - 1]) - 800) < 0.01, `${hzOf(P.kXoverLow, low[low.length - 1])}`);
  assert.deepEqual(valuesSent(sent, P.kXoverHigh), []);

  // Low-Mid at 700 Hz: the upper divider dragged far left stops an octave above, at 1400 Hz.
  await host.call(calls.spvfd(P.kXoverLow, norm(P.kXoverLow, 700)));
  await host.call(bandsCall(700, 1600, []));
  const d1 = await divider(1);
  await host.take();
  await dragTo(d1, d1.left + 10);
  sent = await host.take();
  const high = valuesSent(sent, P.kXoverHigh);
  assert.ok(Math.abs(hzOf(P.kXoverHigh, high[high.length - 1]) - 1400) < 0.01, `${hzOf(P.kXoverHigh, high[high.length - 1])}`);
  assert.deepEqual(host.errors, []);
  await host.close();
});
