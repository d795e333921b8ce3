'use strict';
// The YORVEL page in headless Chromium against the real plug-in through `nuvel-host bridge`, which plays a
// synthetic song in A minor tuned to 438.9 Hz through it (a WAV this file writes into the build's artefacts): the
// page shows the key found and its tuning, the key file is written, and Start over clears both. Skipped, saying
// why, while the bundle or the host is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { artefact } = require('./support/page');
const { bridgeSuite, floatMessages } = require('./support/bridge');

// Am, F, C, G, Am, Dm, E, Am, two seconds each: every note six harmonics falling as 1 / h over a bass note an
// octave below the chord's root, soft at both ends (as the plug-in tests' song).
const CHORDS = [[45, 57, 60, 64], [41, 57, 60, 65], [48, 60, 64, 67], [43, 55, 59, 62], [45, 57, 60, 64],
  [50, 57, 62, 65], [40, 56, 59, 64], [45, 57, 60, 64]];
function progressionWav(file, a4Hz, rate = 48000) {
  const chordFrames = 2 * rate;
  const frames = CHORDS.length * chordFrames;
  const fade = Math.round(0.02 * rate);
  const x = new Float64Array(frames);
  CHORDS.forEach((notes, c) => {
    const start = c * chordFrames;
    for (const note of notes) {
      const hz = a4Hz * Math.pow(2, (note - 69) / 12);
      for (let h = 1; h <= 6 && hz * h < 0.45 * rate; h++) {
        const w = 2 * Math.PI * hz * h / rate;
        const amp = 0.05 / h;
        for (let t = 0; t < chordFrames; t++) {
          const env = Math.min(1, t / fade, (chordFrames - t) / fade);
          x[start + t] += amp * env * Math.sin(w * t);
        }
      }
    }
  });
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) data.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x[i] * 32767))), 2 * i);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

const suite = bridgeSuite({ name: 'yorvel', product: 'NuvelYorvel' });
let song;
let keyDir;
test.before(() => {
  if (suite.skip) return;
  song = artefact('yorvel-progression-438.9.wav');
  progressionWav(song, 438.9);
  // The bridge's plug-in writes the key file the variable names.
  keyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvel-yorvel-key-'));
  process.env.NUVEL_KEY_FILE = path.join(keyDir, 'key.json');
});
test.after(() => {
  if (keyDir) fs.rmSync(keyDir, { recursive: true, force: true });
});

const readout = (page, id) => page.evaluate((i) => [document.querySelector(`#${i} .fc-readout-value`).textContent,
  document.querySelector(`#${i} .fc-readout-line`).textContent], id);

test('against the real plug-in: the song\'s key and tuning reach the page and the key file; Start over clears them',
  { skip: suite.skip }, () => suite.with(async (host, bridge) => {
    const { page } = host;
    const keyFile = process.env.NUVEL_KEY_FILE;
    // A view at once (listening), then, once 8.5 s of the song were heard, the key.
    const first = await bridge.until('a view message', (s) => floatMessages(s, 1, 2)[0]);
    assert.equal(first.length, 35);
    await bridge.until('the key found', async () => (await readout(page, 'yorvel-key'))[0] === 'A minor', 0, 60000);
    assert.deepEqual(await readout(page, 'yorvel-key'), ['A minor', 'or C major \u2014 same notes']);
    const [tuning, tuningSub] = await readout(page, 'yorvel-tuning');
    assert.match(tuning, /^A = 43[89]\.\d Hz$/);
    assert.match(tuningSub, /^[345] cents below 440 \u2014 Morret will match it$/);
    const status = await page.locator('#fc-status .fc-status-text').textContent();
    assert.match(status, /^Found A minor \u2014 (the beat is [345] cents flat|not sure.*)$/);
    await page.screenshot({ path: artefact('yorvel-bridge.png') });

    await bridge.until('the key file', () => fs.existsSync(keyFile));
    const record = JSON.parse(fs.readFileSync(keyFile, 'utf8'));
    assert.equal(record.root, 'A');
    assert.equal(record.mode, 'minor');
    assert.equal(record.relative, 'C major');
    assert.equal(record.source, 'YORVEL');
    assert.ok(Math.abs(record.a4_hz - 438.9) <= 0.3, `a4_hz ${record.a4_hz}`);

    await page.click('#yorvel-start-over');
    await bridge.until('the cleared view', async () => (await readout(page, 'yorvel-key'))[0] === '\u2014');
    assert.equal(fs.existsSync(keyFile), false, 'its own key file is removed');
  }, ['--input', song]));
