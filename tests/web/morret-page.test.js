'use strict';
// The MORRET page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values, the "keyfile" message and the pitch records evaluated in the page as the plug-in sends them. The offer
// of YORVEL's key (when it shows, "Not now", "Use it" and Undo), the pitch picture and the status sentence, the
// tuning pill and its panel.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { floats } = require('./support/meter');

const PAGE = path.join(REPO, 'web', 'morret');
const P = { kKey: 0, kScale: 1, kRefPitch: 14, kMorretIn: 20, kMorret: 24, kTuning: 26 };
const norm = {
  key: (k) => k / 11,
  scale: (s) => s / 6,
  tuning: (hz) => (hz - 415.3) / 50.9,
  a4: (hz) => (hz - 415) / 51.2
};

// MORRET's Key, Scale and Tuning (A4 with it) as the plug-in sends them.
const setKey = (host, key, scale, hz) => Promise.all([
  host.call(calls.spvfd(P.kKey, norm.key(key))),
  host.call(calls.spvfd(P.kScale, norm.scale(scale))),
  host.call(calls.spvfd(P.kTuning, norm.tuning(hz))),
  host.call(calls.spvfd(P.kRefPitch, norm.a4(hz)))
]);
const keyfile = (key, closed = '') => calls.samfdJSON(key
  ? { ack: 0, closed, id: 'keyfile', ok: true, key: Object.assign({ cents: 0, found: '', held: false, measured_hz: key.a4_hz,
    suggested: false, sure: true, updated: 5 }, key) }
  : { ack: 0, closed, id: 'keyfile', ok: false });
// The pitch message: [n, then n records of time, F0, target, confidence, ratio].
const pitchCall = (records) => calls.scmfd(1, 2, floats([records.length, ...records.flat()]));

const suite = pageSuite('morret', PAGE);

const offerOf = (page) => page.evaluate(() => {
  const el = document.getElementById('fc-offer');
  return { state: el.getAttribute('data-state'), text: el.getAttribute('data-text') };
});
const statusOf = (page) => page.locator('#fc-status .fc-status-text').textContent();
const sentOfTag = (messages, tag) => messages.filter((m) => m.msg === 'SAMFUI' && m.msgTag === tag);
const gestures = (messages) => messages.filter((m) => m.msg === 'SPVFUI').map((m) => [m.paramIdx, m.value]);

test('the page loads with the kit in order, its parameters, the KEY row, the dials and the pitch picture', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  assert.equal(await page.title(), 'MORRET - NUVEL');
  const facts = await page.evaluate(() => ({
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    names: Array.from({ length: 32 }, (_, i) => window.NuvelRack.param(i).name),
    keys: [...document.querySelectorAll('#morret-key .fc-key')].map((e) => e.textContent),
    scales: [...document.querySelectorAll('#morret-scale-track .fc-seg')].map((e) => e.textContent),
    dials: [...document.querySelectorAll('#fc-dials .fc-dial-name, #fc-dials .fc-dial-scale')].map((e) => e.textContent),
    pill: document.getElementById('morret-tuning').textContent,
    isMorret: window.MORRET.picture instanceof window.NuvelClean.pictures.Morret,
    dim: document.getElementById('morret-key').classList.contains('fc-dim'),
    status: document.getElementById('fc-status').textContent
  }));
  assert.deepEqual(facts.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
    'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js', 'kit/clean/js/pictures-morret.js',
    'kit/clean/js/series.js', 'macros.js', 'main.js']);
  assert.equal(facts.names[2], 'Note C');
  assert.equal(facts.names[13], 'Note B');
  assert.equal(facts.names[26], 'Tuning');
  assert.deepEqual(facts.keys, ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']);
  assert.deepEqual(facts.scales, ['Major', 'Minor', 'Any']);
  assert.deepEqual(facts.dials, ['MORRET', '0 Natural \u2192 100 Robotic', 'HUMAN', '0 Exact \u2192 100 Loose']);
  assert.equal(facts.pill, 'A = 440 Hz');
  assert.ok(facts.isMorret);
  assert.ok(facts.dim, 'Chromatic dims the note track');
  assert.equal(facts.status, 'Waiting for audio');
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('until the first "keyfile" message the page asks for it, at load and every second', async () => {
  const host = await suite.open({ height: 470, clock: 'manual', timers: true });
  const asks = async (ms) => {
    await host.advance(ms);
    return sentOfTag(await host.take(), 7);
  };
  const asked = [await asks(0), await asks(999), await asks(1), await asks(1000)];
  assert.deepEqual(asked.map((a) => a.length), [1, 0, 1, 1], 'at load, then at 1 s and 2 s');
  assert.ok(asked.flat().every((m) => m.data === 0), 'with no data');
  await host.call(keyfile(null));
  assert.deepEqual(await asks(3000), [], 'answered: no more asking');
  await host.close();
});

test('the offer: none for the same notes; shown while YORVEL\'s key differs; "Not now" closes it for that identity',
  async () => {
    const host = await suite.open({ height: 470, clock: 'manual', timers: true });
    const { page } = host;
    await setKey(host, 0, 1, 440); // C major 440
    await host.call(keyfile({ root: 'A', mode: 'minor', a4_hz: 440 }));
    assert.equal((await offerOf(page)).state, '', 'A minor at 440 has the notes of C major');

    await setKey(host, 9, 2, 440); // A minor 440
    await host.call(keyfile({ root: 'A', mode: 'minor', a4_hz: 438.9 }));
    assert.deepEqual(await offerOf(page), { state: 'offer', text: 'YORVEL found A minor \u00b7 438.9 Hz' });
    await page.screenshot({ path: artefact('morret-offer.png') });
    await host.take();
    await page.click('#fc-offer-close');
    assert.equal((await offerOf(page)).state, '');
    const closed = sentOfTag(await host.take(), 6);
    assert.equal(closed.length, 1);
    assert.equal(Buffer.from(closed[0].data, 'base64').toString('utf8'), 'A minor 438.9');
    // The plug-in sends the closed identity back (a reopened editor, a restored project): it stays hidden.
    await host.call(keyfile({ root: 'A', mode: 'minor', a4_hz: 438.9 }, 'A minor 438.9'));
    await host.advance(600);
    assert.equal((await offerOf(page)).state, '');
    // A new result shows again.
    await host.call(keyfile({ root: 'A', mode: 'minor', a4_hz: 439.2 }, 'A minor 438.9'));
    assert.deepEqual(await offerOf(page), { state: 'offer', text: 'YORVEL found A minor \u00b7 439.2 Hz' });
    // "suggests" for a key being tried; the offer goes when MORRET is set to it.
    await host.call(keyfile({ root: 'E', mode: 'major', a4_hz: 440, suggested: true }, 'A minor 438.9'));
    assert.deepEqual(await offerOf(page), { state: 'offer', text: 'YORVEL suggests E major \u00b7 440 Hz' });
    await setKey(host, 4, 1, 440);
    await page.waitForFunction(() => document.getElementById('fc-offer').getAttribute('data-state') === '');
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('"Use it" sets Key, Scale, Tuning and A4 as gestures; Undo puts the previous values back', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  await setKey(host, 2, 1, 440); // D major 440
  await host.call(keyfile({ root: 'A#', mode: 'minor', a4_hz: 438.9 }));
  assert.equal((await offerOf(page)).state, 'offer');
  // The KEY row's information carries the offer line with "Use it".
  await page.click('#fc-info-toprow');
  assert.match(await page.locator('.fc-pop-footer').textContent(), /^YORVEL found A# minor \u00b7 438\.9 Hz \u2014 Use it$/);
  await page.keyboard.press('Escape');
  await host.take();
  await page.click('#fc-offer-action');
  const used = gestures(await host.take());
  const want = [[P.kKey, norm.key(10)], [P.kScale, norm.scale(2)], [P.kTuning, norm.tuning(438.9)],
    [P.kRefPitch, norm.a4(438.9)]];
  assert.equal(used.length, want.length, JSON.stringify(used));
  used.forEach(([idx, value], i) => {
    assert.equal(idx, want[i][0]);
    assert.ok(Math.abs(value - want[i][1]) < 1e-9, `parameter ${idx}: ${value} in ${JSON.stringify(used)}`);
  });
  const confirm = await offerOf(page);
  assert.deepEqual(confirm, { state: 'confirm', text: 'Using A# minor \u00b7 438.9 Hz' });
  await page.click('#fc-offer-undo');
  const undone = gestures(await host.take());
  const back = [[P.kKey, norm.key(2)], [P.kScale, norm.scale(1)], [P.kTuning, norm.tuning(440)], [P.kRefPitch, norm.a4(440)]];
  assert.equal(undone.length, back.length, JSON.stringify(undone));
  undone.forEach(([idx, value], i) => {
    assert.equal(idx, back[i][0]);
    // The values as the plug-in sent them, with six decimals.
    assert.ok(Math.abs(value - back[i][1]) < 1e-6, `parameter ${idx}: ${value}`);
  });
  assert.deepEqual(host.errors, []);
  await host.close();
});

test('pitch records: the picture draws the voiced ones, the status follows the held note and the MORRET dial',
  async () => {
    const host = await suite.open({ height: 470, clock: 'manual' });
    const { page } = host;
    await setKey(host, 0, 2, 440); // C minor
    const rec = (t, f0, target, confidence, ratio = 1) => [t, f0, target, confidence, ratio];
    // D4 sung in tune, 20 ms apart.
    const d4 = 440 * Math.pow(2, (62 - 69) / 12);
    await host.call(pitchCall(Array.from({ length: 30 }, (_, i) => rec(0.02 * i, d4, 62, 0.9))));
    await page.waitForFunction(() => document.getElementById('fc-status').getAttribute('data-state') === '0');
    assert.equal(await statusOf(page), 'Holding D4 \u2014 in tune, C minor');
    const drawn = await page.evaluate(() => {
      window.MORRET.picture.render();
      return { sung: document.getElementById('fc-morret-sung').getAttribute('d'),
        labels: [...document.querySelectorAll('.fc-morret-label')].map((e) => e.textContent) };
    });
    assert.match(drawn.sung, /^M/);
    assert.ok(drawn.labels.includes('D4'), `the held line is labelled: ${drawn.labels}`);
    assert.ok(drawn.labels.every((l) => !l.includes('#')), `C minor is spelled with flats: ${drawn.labels}`);

    // Confidence 0.25: nothing drawn and the state stays 0.
    const fresh = await suite.open({ height: 470, clock: 'manual' });
    await fresh.call(pitchCall(Array.from({ length: 20 }, (_, i) => rec(0.02 * i, 220, 57, 0.25))));
    const quiet = await fresh.page.evaluate(() => {
      window.MORRET.picture.render();
      return { d: document.getElementById('fc-morret-sung').getAttribute('d'),
        state: document.getElementById('fc-status').getAttribute('data-state') };
    });
    assert.equal(quiet.d, '');
    assert.notEqual(quiet.state, '1');
    assert.notEqual(quiet.state, '2');
    await fresh.close();

    // The MORRET dial above 0.85: "Pulling hard", once the status has held its sentence 400 ms.
    await host.advance(400);
    await host.call(calls.spvfd(P.kMorret, 0.9));
    await host.call(pitchCall(Array.from({ length: 30 }, (_, i) => rec(1 + 0.02 * i, d4, 62, 0.9))));
    await page.waitForFunction(() => document.getElementById('fc-status').getAttribute('data-state') === '2');
    assert.equal(await statusOf(page), 'Pulling hard \u2014 robotic');
    // A voice between notes at a light dial.
    await host.advance(400);
    await host.call(calls.spvfd(P.kMorret, 0.1));
    const between = 440 * Math.pow(2, (62.5 - 69) / 12);
    await host.call(pitchCall(Array.from({ length: 30 }, (_, i) => rec(2 + 0.02 * i, between, 62, 0.9))));
    await page.waitForFunction(() => document.getElementById('fc-status').getAttribute('data-state') === '1');
    assert.equal(await statusOf(page), 'Between notes \u2014 choose a key if this happens a lot');
    // Off: the tuned line goes and the status says so.
    await host.call(calls.spvfd(P.kMorretIn, 0));
    const off = await page.evaluate(() => {
      window.MORRET.picture.render();
      return document.getElementById('fc-morret-tuned').getAttribute('d');
    });
    assert.equal(off, '');
    assert.equal(await statusOf(page), 'Off \u2014 you\'re hearing your original vocal');
    await page.screenshot({ path: artefact('morret-pitch.png') });
    assert.deepEqual(host.errors, []);
    await host.close();
  });

test('the history moves by at most 100 ms between two records', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  const rec = (t) => [t, 220, 57, 0.9, 1];
  await host.call(pitchCall([rec(10)]));
  const first = await page.evaluate(() => {
    const h = window.MORRET.picture.history;
    return h.columns * h.colMs + h.ms;
  });
  assert.ok(Math.abs(first - 10) < 1e-9, `the first record moves it 10 ms: ${first}`);
  await host.call(pitchCall([rec(10.5)]));
  const second = await page.evaluate(() => {
    const h = window.MORRET.picture.history;
    return h.columns * h.colMs + h.ms;
  });
  assert.ok(Math.abs(second - 110) < 1e-9, `500 ms later: 100 ms more, ${second}`);
  await host.close();
});

test('the tuning pill and its panel: one cent at a time, a typed value, Reset to 440', async () => {
  const host = await suite.open({ height: 470 });
  const { page } = host;
  await host.call(calls.spvfd(P.kTuning, norm.tuning(438.9)));
  assert.equal(await page.locator('#morret-tuning').textContent(), 'A = 438.9 Hz');
  await page.click('#morret-tuning');
  assert.equal(await page.locator('.fc-pop-title').textContent(), 'Tuning \u2014 A = 438.9 Hz');
  assert.equal(await page.locator('#morret-tuning-cents').textContent(), '4 cents below 440');
  await page.screenshot({ path: artefact('morret-tuning.png') });
  await host.take();
  await page.click('#morret-tuning-up');
  let sent = gestures(await host.take());
  assert.equal(sent.length, 1);
  assert.equal(sent[0][0], P.kTuning);
  assert.ok(Math.abs(sent[0][1] - norm.tuning(440 * Math.pow(2, -3 / 1200))) < 1e-9);
  assert.equal(await page.locator('#morret-tuning-cents').textContent(), '3 cents below 440');
  await page.click('#morret-tuning-value');
  await page.fill('#morret-tuning-input', '441,5');
  await page.keyboard.press('Enter');
  sent = gestures(await host.take());
  assert.ok(Math.abs(sent[0][1] - norm.tuning(441.5)) < 1e-9, 'a comma counts as a decimal point');
  assert.equal(await page.locator('#morret-tuning-value').textContent(), '441.5 Hz');
  await page.click('#morret-tuning-value');
  await page.fill('#morret-tuning-input', '430');
  await page.keyboard.press('Escape');
  assert.deepEqual(gestures(await host.take()), [], 'Escape cancels');
  await page.click('#morret-tuning-reset');
  sent = gestures(await host.take());
  assert.ok(Math.abs(sent[0][1] - norm.tuning(440)) < 1e-9);
  assert.equal(await page.locator('#morret-tuning-cents').textContent(), 'right on 440');
  assert.equal(await page.locator('#morret-tuning').textContent(), 'A = 440 Hz');
  assert.deepEqual(host.errors, []);
  await host.close();
});
