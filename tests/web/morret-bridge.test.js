'use strict';
// The MORRET page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays the test
// voice through it: its factory presets, the pitch records the picture draws, and the key file YORVEL writes
// reaching the page as the offer, taken with "Use it" and closed with "Not now". Skipped, saying why, while the
// bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch, assemblePage, openPage, artefact } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge, checkFactoryPresets } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const BUNDLE = process.env.NUVEL_MORRET_VST3 || path.join(REPO, 'build', 'linux', 'out', 'NuvelMorret.vst3');
const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

const P = { kKey: 0, kScale: 1, kRefPitch: 14, kTuning: 26 };

// The key file as YORVEL writes it.
const KEY_TEXT = JSON.stringify({ a4_hz: 438.9, cents: -4.3, held: false, measured_hz: 438.9, mode: 'minor',
  project: '', relative: 'C major', root: 'A', source: 'YORVEL', suggested: false, sure: true, updated: 1766000000 },
null, 2);

let browser;
let indexPath;
let keyDir;
test.before(async () => {
  if (SKIP) return;
  indexPath = assemblePage('morret-bridge', path.join(REPO, 'web', 'morret'));
  browser = await launch();
  // The bridge's plug-in reads the key file the variable names.
  keyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvel-morret-key-'));
  process.env.NUVEL_KEY_FILE = path.join(keyDir, 'key.json');
});
test.after(async () => {
  if (browser) await browser.close();
  if (keyDir) fs.rmSync(keyDir, { recursive: true, force: true });
});

// The "keyfile" messages among the plug-in's scripts, parsed.
const keyMessages = (scripts) => scripts
  .map((s) => /^SAMFD\(-1, \d+, '([^']*)'\)$/.exec(s))
  .filter(Boolean)
  .map((m) => JSON.parse(Buffer.from(m[1], 'base64').toString('utf8')))
  .filter((m) => m.id === 'keyfile');

test('against the real plug-in: each factory preset loads the values the page\'s preset table holds',
  { skip: SKIP }, async () => {
    fs.rmSync(process.env.NUVEL_KEY_FILE, { force: true });
    const host = await openPage(browser, indexPath, { height: 470, clock: 'manual' });
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE, [], { paced: true });
    try {
      await checkFactoryPresets(page, bridge, 13, 'NuvelMorretMacros', 'MORRET');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });

test('against the real plug-in: the pitch records reach the picture and the status', { skip: SKIP }, async () => {
  fs.rmSync(process.env.NUVEL_KEY_FILE, { force: true });
  const host = await openPage(browser, indexPath, { height: 470, clock: 'manual' });
  const { page } = host;
  const bridge = await connectBridge(host, HOST, BUNDLE, [], { paced: true });
  try {
    await bridge.until('a pitch message', (s) => s.find((x) => /^SCMFD\(1, 2, \d+, '/.test(x)));
    await bridge.until('the sung line drawn', () => page.evaluate(() => {
      window.MORRET.picture.render();
      return document.getElementById('fc-morret-sung').getAttribute('d') !== '';
    }));
    await bridge.until('a status sentence for the voice', () => page.evaluate(() =>
      document.getElementById('fc-status').getAttribute('data-state') !== 'idle'));
    // Without a key file the first answer says so.
    const first = keyMessages(bridge.scripts)[0];
    assert.deepEqual(first, { ack: 0, closed: '', id: 'keyfile', ok: false });
    await page.screenshot({ path: artefact('morret-bridge.png') });
    assert.deepEqual(host.errors, []);
  } finally {
    await bridge.close();
    await host.close();
  }
});

test('against the real plug-in: YORVEL\'s key is offered; "Use it" sets it, A4 included; "Not now" is kept',
  { skip: SKIP }, async () => {
    fs.writeFileSync(process.env.NUVEL_KEY_FILE, KEY_TEXT);
    const host = await openPage(browser, indexPath, { height: 470, clock: 'manual' });
    const { page } = host;
    const bridge = await connectBridge(host, HOST, BUNDLE, [], { paced: true });
    const offer = () => page.evaluate(() => {
      const el = document.getElementById('fc-offer');
      return { state: el.getAttribute('data-state'), text: el.getAttribute('data-text') };
    });
    try {
      await bridge.until('the key file\'s record', (s) => keyMessages(s).some((m) => m.ok));
      const message = keyMessages(bridge.scripts).find((m) => m.ok);
      assert.equal(message.key.root, 'A');
      assert.equal(message.key.a4_hz, 438.9);
      await bridge.until('the offer', async () => (await offer()).state === 'offer');
      assert.deepEqual(await offer(), { state: 'offer', text: 'YORVEL found A minor \u00b7 438.9 Hz' });

      // A4 set by hand away from what the Tuning dial shows: the dial's move alone would carry A4 along by its
      // curve's change (441 - 1.1), not to YORVEL's 438.9.
      await page.evaluate((i) => window.NuvelRack.gesture(i, (441 - 415) / 51.2), P.kRefPitch);
      await bridge.play(300);
      await page.click('#fc-offer-action');
      assert.equal((await offer()).state, 'confirm');
      // The plug-in's idle ticks run the macro step on the new Tuning: A4 must stay where "Use it" put it.
      const from = bridge.scripts.length;
      await bridge.until('the plug-in\'s idle ticks after "Use it"', (s) => s.length >= 5, from);
      await bridge.play(500);
      await bridge.settled();
      const values = await page.evaluate((p) => [p.kKey, p.kScale, p.kTuning, p.kRefPitch]
        .map((i) => window.NuvelRack.valueReal(i)), P);
      assert.deepEqual(values.slice(0, 2), [9, 2]);
      assert.ok(Math.abs(values[2] - 438.9) < 1e-3, `Tuning ${values[2]}`);
      assert.ok(Math.abs(values[3] - 438.9) < 1e-3, `A4 ${values[3]}`);
      // Taken: nothing differs any more, so nothing is offered once the confirmation has gone.
      await page.click('#fc-offer-undo');
      await bridge.until('the offer again after Undo', async () => (await offer()).state === 'offer');

      // "Not now": the plug-in keeps the closed identity and hands it back when the page asks again.
      await page.click('#fc-offer-close');
      assert.equal((await offer()).state, '');
      const asked = bridge.scripts.length;
      await page.evaluate(() => window.NuvelRack.sendMessage(7, 0, null));
      await bridge.until('the closed identity back from the plug-in',
        (s) => keyMessages(s).some((m) => m.closed === 'A minor 438.9'), asked);
      await bridge.play(600);
      assert.equal((await offer()).state, '', 'it stays closed');
      assert.deepEqual(host.errors, []);
    } finally {
      await bridge.close();
      await host.close();
    }
  });
