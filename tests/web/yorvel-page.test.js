'use strict';
// The YORVEL page in headless Chromium, loaded from disk with the kit, the plug-in's side played by the test: its
// values and its KeyView messages evaluated in the page as the plug-in sends them. The readouts, the pill, the
// picture's lit notes, the status sentence and its link, trying a key from the readout and the chips, Start over,
// and the "Not the right key?" page.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pageSuite, calls, artefact } = require('./support/page');
const { REPO } = require('./support/kit');

const PAGE = path.join(REPO, 'web', 'yorvel');
const P = { kHold: 2, kPower: 3 };

// The KeyView: a found, sure A minor at 438.9 Hz with the next guess D minor, unless fields say otherwise.
function viewCall(fields = {}) {
  const v = Object.assign({ state: 2, root: 9, minor: 1, relative: 0, hz: 438.9, cents: -4.3, music: 20, toGo: 0,
    margin: 0.1, held: 0, on: 1, frames: 500, lone: 0, near440: 0, nextRoot: 2, nextMinor: 1, sure: 1,
    percussive: 0.2, lead: 0.2, trying: 0, tryRoot: 0, tryMinor: 0, drums: 0,
    profile: [0.9, 0.05, 0.5, 0.02, 0.7, 0.4, 0.03, 0.6, 0.1, 1, 0.02, 0.3] }, fields);
  const f = new Float32Array(35);
  [v.state, v.root, v.minor, v.relative, v.hz, v.cents, v.music, v.toGo, v.margin, v.held, v.on, v.frames]
    .forEach((x, i) => { f[i] = x; });
  v.profile.forEach((x, i) => { f[12 + i] = x; });
  [v.lone, v.near440, v.nextRoot, v.nextMinor, v.sure, v.percussive, v.lead, v.trying, v.tryRoot, v.tryMinor, v.drums]
    .forEach((x, i) => { f[24 + i] = x; });
  return calls.scmfd(1, 2, f);
}

const suite = pageSuite('yorvel', PAGE);

const facts = (page) => page.evaluate(() => {
  const text = (sel) => { const e = document.querySelector(sel); return e ? e.textContent : null; };
  const bars = [...document.querySelectorAll('[id^="fc-yorvel-bar-"]')];
  return {
    key: text('#yorvel-key .fc-readout-value'),
    keySub: text('#yorvel-key .fc-readout-line'),
    keySubIsLink: document.querySelector('#yorvel-key .fc-readout-line').classList.contains('fc-link'),
    tuning: text('#yorvel-tuning .fc-readout-value'),
    tuningSub: text('#yorvel-tuning .fc-readout-line'),
    pill: [text('.fc-listening-1'), text('.fc-listening-2')],
    status: text('#fc-status .fc-status-text'),
    statusLink: text('#yorvel-status-not-right'),
    notRightShown: !document.getElementById('yorvel-not-right').hidden,
    lit: bars.filter((b) => b.getAttribute('data-lit') === '1').map((b) => Number(b.id.slice(14))),
    home: bars.filter((b) => b.getAttribute('data-home') === '1').map((b) => Number(b.id.slice(14))),
    heights: bars.map((b) => Number(b.getAttribute('height'))),
    pageOpen: !!window.NuvelClean.app.pageOpen
  };
});
// Draws what is due: a view message is drawn at once, the picture at its next frame.
async function settle(host) {
  await host.frames(2);
  await host.page.evaluate(() => window.YORVEL.picture.render());
}
// Opens the "Not the right key?" page as a user does, then gives the window the height the page asks for, as the
// host does.
async function openWrong(host, how) {
  await how();
  await host.page.setViewportSize({ width: 720, height: 540 });
  await host.frames(2);
}
const sentOfTag = (messages, tag) => messages.filter((m) => m.msg === 'SAMFUI' && m.msgTag === tag);
const tryPayload = (m) => {
  const b = Buffer.from(m.data, 'base64');
  return [b.readInt32LE(0), b.readInt32LE(4)];
};

test('the page loads with the kit in order and its parameters; before a view it shows the idle sentence', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  try {
    assert.equal(await page.title(), 'YORVEL - NUVEL');
    const loaded = await page.evaluate(() => ({
      scripts: [...document.scripts].map((s) => s.getAttribute('src')),
      names: Array.from({ length: 6 }, (_, i) => window.NuvelRack.param(i).name),
      isYorvel: window.YORVEL.picture instanceof window.NuvelClean.pictures.Yorvel,
      track: !!document.querySelector('#fc-latency .fc-switch'),
      advanced: [...document.querySelectorAll('#fc-advanced [id^="yorvel-"]')].map((e) => e.id)
    }));
    assert.deepEqual(loaded.scripts, ['kit/js/core.js', 'kit/js/presets.js', 'kit/clean/js/presetline.js',
      'kit/clean/js/clean.js', 'kit/clean/js/macrokit.js', 'kit/clean/js/pictures.js',
      'kit/clean/js/pictures-yorvel.js', 'kit/clean/js/series.js', 'copy.js', 'main.js']);
    assert.deepEqual(loaded.names, ['Memory', 'Sensitivity', 'Hold', 'On', 'Track', 'Name it']);
    assert.ok(loaded.isYorvel);
    assert.equal(loaded.track, false, 'the Track switch is not shown');
    assert.ok(loaded.advanced.includes('yorvel-memory') && loaded.advanced.includes('yorvel-naming'));
    const f = await facts(page);
    assert.equal(f.status, 'Listening \u2014 play the beat');
    assert.deepEqual(f.pill, ['Listening', 'play the beat']);
    assert.equal(f.key, '\u2014');
    assert.equal(f.notRightShown, false);
    assert.deepEqual(f.lit, []);
    assert.deepEqual(host.errors, []);
  } finally {
    await host.close();
  }
});

test('a found key: the readouts, the lit notes, the pill and the sentence, off 440 and near it', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  try {
    await host.call(viewCall());
    await settle(host);
    let f = await facts(page);
    assert.equal(f.key, 'A minor');
    assert.equal(f.keySub, 'or C major \u2014 same notes');
    assert.equal(f.keySubIsLink, false);
    assert.equal(f.tuning, 'A = 438.9 Hz');
    assert.equal(f.tuningSub, '4 cents below 440 \u2014 Morret will match it');
    assert.deepEqual(f.pill, ['Found', 'still listening \u00b7 0:20']);
    assert.equal(f.status, 'Found A minor \u2014 the beat is 4 cents flat');
    assert.deepEqual(f.lit, [0, 2, 4, 5, 7, 9, 11]);
    assert.deepEqual(f.home, [9]);
    assert.equal(f.heights[9], 74);
    assert.equal(f.heights[1], 4, 'a grey bar of a little use');
    assert.ok(f.notRightShown);
    await page.screenshot({ path: artefact('yorvel-found.png') });

    await host.call(viewCall({ hz: 439.9, cents: -0.4, near440: 1 }));
    await settle(host);
    f = await facts(page);
    assert.equal(f.tuning, 'A = 440 Hz');
    assert.equal(f.tuningSub, 'measured 439.9 Hz \u2014 close enough to 440');
    assert.equal(f.status, 'Found A minor \u2014 tuned to 440');

    // Held, then switched off: the pill and the sentence say so and the bars go grey.
    await host.call(viewCall({ held: 1 }));
    await settle(host);
    f = await facts(page);
    assert.deepEqual(f.pill, ['Found', 'held']);
    assert.equal(f.status, 'Held \u2014 A minor, 438.9 Hz');
    await host.call(calls.spvfd(P.kPower, 0));
    await host.call(viewCall({ on: 0 }));
    await settle(host);
    f = await facts(page);
    assert.deepEqual(f.pill, ['Off', 'not listening']);
    assert.equal(f.status, 'Off \u2014 not listening');
    assert.deepEqual(f.lit, []);
    assert.deepEqual(host.errors, []);
  } finally {
    await host.close();
  }
});

test('trying a key: from the chips, back from the readout, and the lit chip', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  try {
    await host.call(viewCall());
    await settle(host);
    await openWrong(host, () => page.click('#yorvel-not-right'));
    let chips = await page.evaluate(() => [...document.querySelectorAll('#yorvel-chips .fc-chip')].map((c) =>
      [c.querySelector('.fc-chip-name').textContent, c.querySelector('.fc-chip-why').textContent,
        c.getAttribute('aria-label'), c.classList.contains('fc-on')]));
    assert.deepEqual(chips, [
      ['D minor', 'a fifth below', 'Try D minor \u2014 MORRET gets it', false],
      ['E minor', 'a fifth above', 'Try E minor \u2014 MORRET gets it', false],
      ['C major', 'same notes as A minor', 'Try C major \u2014 MORRET gets it', false]]);
    assert.equal((await facts(page)).status, 'Found A minor \u2014 not right? Two things usually fix it');
    const step2 = await page.evaluate(() => document.querySelectorAll('#yorvel-wrong .fc-page-step-text')[1].textContent);
    assert.match(step2, /YORVEL said A minor \u2014 if that doesn't fit, it is most likely D minor or E minor\./);
    await host.take();
    await page.click('#yorvel-chips .fc-chip >> nth=1');
    const sent = sentOfTag(await host.take(), 4);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].ctrlTag, -1);
    assert.deepEqual(tryPayload(sent[0]), [4, 1]);

    // The plug-in's next view says E minor is being tried.
    await host.call(viewCall({ trying: 1, tryRoot: 4, tryMinor: 1 }));
    await settle(host);
    chips = await page.evaluate(() => [...document.querySelectorAll('#yorvel-chips .fc-chip')].map((c) =>
      c.classList.contains('fc-on')));
    assert.deepEqual(chips, [false, true, false]);
    await page.click('#yorvel-back');
    await page.setViewportSize({ width: 720, height: 420 });
    await host.frames(2);
    const f = await facts(page);
    assert.equal(f.pageOpen, false);
    assert.equal(f.key, 'Trying E minor');
    assert.equal(f.keySub, 'Back to A minor');
    assert.equal(f.keySubIsLink, true);
    await host.take();
    await page.click('#yorvel-key .fc-readout-line');
    const back = sentOfTag(await host.take(), 4);
    assert.equal(back.length, 1);
    assert.deepEqual(tryPayload(back[0]), [-1, 0]);
    assert.deepEqual(host.errors, []);
  } finally {
    await host.close();
  }
});

test('Start over from the corner and from the page, which closes once nothing is found', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  try {
    await host.call(viewCall());
    await settle(host);
    await host.take();
    await page.click('#yorvel-start-over');
    let sent = sentOfTag(await host.take(), 3);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].ctrlTag, -1);

    await openWrong(host, () => page.click('#yorvel-not-right'));
    assert.equal((await facts(page)).pageOpen, true);
    await host.take();
    await page.click('#yorvel-wrong-start-over');
    sent = sentOfTag(await host.take(), 3);
    assert.equal(sent.length, 1);
    // Reopened and a view that says nothing is found: the page closes by itself.
    await page.setViewportSize({ width: 720, height: 420 });
    await openWrong(host, () => page.evaluate(() => window.YORVEL.openWrong()));
    await host.call(viewCall({ state: 0, music: 0, toGo: 8.5, profile: new Array(12).fill(0) }));
    await settle(host);
    const f = await facts(page);
    assert.equal(f.pageOpen, false);
    assert.equal(f.notRightShown, false);
    assert.equal(f.status, 'Listening \u2014 play the beat');
    assert.deepEqual(host.errors, []);
  } finally {
    await host.close();
  }
});

test('not sure: the reason, and the status line\'s link to the page', async () => {
  const host = await suite.open({ clock: 'manual' });
  const { page } = host;
  try {
    await host.call(viewCall({ sure: 0, drums: 1, percussive: 0.7 }));
    await settle(host);
    let f = await facts(page);
    assert.equal(f.status, 'Found A minor \u2014 not sure, a neighbour key fits almost as well');
    assert.equal(f.statusLink, 'Not the right key?');
    await host.call(viewCall({ sure: 0, drums: 1, percussive: 0.8 }));
    await settle(host);
    assert.equal((await facts(page)).status, 'Found A minor \u2014 not sure, drums are loud');
    await openWrong(host, () => page.click('#yorvel-status-not-right'));
    f = await facts(page);
    assert.equal(f.pageOpen, true);
    await page.screenshot({ path: artefact('yorvel-not-right.png') });
    assert.deepEqual(host.errors, []);
  } finally {
    await host.close();
  }
});
