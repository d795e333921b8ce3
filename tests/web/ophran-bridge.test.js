'use strict';
// The OPHRAN page in headless Chromium against the real plug-in through `nuvel-host bridge`: its factory presets
// with the test voice playing, the OPHRAN dial moving Reduction; then a take of steady noise with a phrase in it
// played in a loop, from which the plug-in learns the noise: the noise message turns the page's band on at the
// noise level and the status to the cleaning sentence. Skipped, saying why, while the bundle or the host is not
// built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { artefact } = require('./support/page');
const { bridgeSuite, untilPresetState, meterFramesOf, setReal } = require('./support/bridge');

const suite = bridgeSuite({ name: 'ophran', product: 'NuvelOphran', presets: 12, macrosGlobal: 'NuvelOphranMacros',
  pageGlobal: 'OPHRAN' });
const P = { kOphran: 0, kReduction: 2 };
const RATE = 48000;

// Writes stereo float32 samples as a WAV file.
function writeWav(file, left, right) {
  const data = Buffer.alloc(8 * left.length);
  for (let i = 0; i < left.length; i++) {
    data.writeFloatLE(left[i], 8 * i);
    data.writeFloatLE(right[i], 8 * i + 4);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(3, 20); // IEEE float
  head.writeUInt16LE(2, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 8, 28);
  head.writeUInt16LE(8, 32);
  head.writeUInt16LE(32, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([head, data]));
}

// 3 s: Gaussian noise at -60 dBFS RMS (a fixed seed), a voiced phrase at about -30 dBFS from 0.5 to 1.0 s.
function noisePhraseTake() {
  let seed = 12345;
  const uniform = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) + 1) / 2147483649;
  const gauss = () => Math.sqrt(-2 * Math.log(uniform())) * Math.cos(2 * Math.PI * uniform());
  const n = 3 * RATE;
  const left = new Float64Array(n);
  const right = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    left[i] = 1e-3 * gauss();
    right[i] = 1e-3 * gauss();
    if (i >= 0.5 * RATE && i < 1.0 * RATE) {
      let v = 0;
      for (let k = 1; k <= 10; k++) v += Math.SQRT2 * Math.pow(10, (-40 - k) / 20) * Math.sin(2 * Math.PI * 200 * k * i / RATE);
      left[i] += v;
      right[i] += v;
    }
  }
  return { left, right };
}

test('against the real plug-in: OPHRAN moves Reduction', { skip: suite.skip }, () =>
  suite.with(async (host, bridge) => {
    // A fresh instance holds "Default": OPHRAN 50 % and Reduction 20 dB; OPHRAN to 100 % takes it to 30 dB.
    await untilPresetState(host.page, bridge, 12);
    const from = bridge.scripts.length;
    await setReal(host.page, P.kOphran, 100);
    await bridge.until('Reduction at 30 dB', (s) => s.includes(`SPVFD(${P.kReduction}, 1.000000)`), from, 20000);
  }));

test('against the real plug-in: a take of noise with a phrase is learned; the band and the cleaning sentence follow',
  { skip: suite.skip }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ophran-bridge-'));
    const wav = path.join(dir, 'take.wav');
    const take = noisePhraseTake();
    writeWav(wav, take.left, take.right);
    try {
      await suite.with(async (host, bridge) => {
        const { page } = host;
        // The first noise message says nothing is learned yet; the one after the phrase says it is.
        const noise = (s) => s.map((x) => /^SCMFD\(2, 2, 8, '([^']*)'\)$/.exec(x)).filter(Boolean)
          .map((m) => { const b = Buffer.from(m[1], 'base64'); return [b.readFloatLE(0), b.readFloatLE(4)]; });
        const first = await bridge.until('a noise message', (s) => noise(s)[0], 0, 20000);
        assert.equal(first[0], 0);
        const learned = await bridge.until('the learned noise', (s) => noise(s).find((m) => m[0] === 1), 0, 20000);
        assert.ok(Math.abs(learned[1] - -60) < 2, `noise level ${learned[1]}`);
        await bridge.until('the band on the page', () => page.evaluate(() =>
          window.OPHRAN.picture.svg.getAttribute('data-learned') === '1'));
        await bridge.until('the cleaning sentence', async () =>
          (await page.locator('#fc-status .fc-status-text').textContent()) ===
            'Cleaning the quiet parts \u2014 the voice untouched');
        // The meter frames carry the reduction of the gaps.
        await bridge.until('a reduction in the meter frames', (s) => meterFramesOf(s).some((f) => f.gr > 10), 0, 20000);
        await page.screenshot({ path: artefact('ophran-bridge.png') });
      }, ['--input', wav]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
