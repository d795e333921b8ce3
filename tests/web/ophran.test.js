'use strict';
// The OPHRAN page's pure parts in node: the macro module's presets (the lines' values for both macro positions),
// its value texts, the reader of the noise message and the status sentences, and the noise picture drawn into a
// stand-in document (the band at the noise level + 9 dB once learned, the output at nothing while off).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');
const { floats } = require('./support/meter');

function fakeDocument() {
  const make = (tag) => ({
    tag, attrs: {}, children: [],
    setAttribute(k, v) { this.attrs[k] = String(v); },
    getAttribute(k) { return this.attrs[k]; },
    appendChild(c) { this.children.push(c); return c; }
  });
  return { createElementNS: (ns, tag) => make(tag) };
}

const ctx = loadKit({ globals: { document: fakeDocument() } });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'ophran', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/ophran/macros.js' });
const M = ctx.NuvelOphranMacros;
const Ophran = ctx.NuvelClean.pictures.Ophran;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: the two macros\' lines give each preset its targets, to hundredths', () => {
  assert.deepEqual(plain(M.presetParams('Light Room Tone')), { kOphran: 30, kReduction: 12, kKeepAir: 50,
    kThreshold: 11, kRoom: 22, kRelease: 41.67, kTop: 53.33, kLearn: 1, kKeepLearning: 1, kMix: 100, kPower: 1 });
  const cases = [['Keep The Air', 20, 7, 50, 128.33, 26.67], ['Laptop Fan', 22, 12.5, 17.5, 19.38, 62.5],
    ['Heavy Clean', 30, 12.5, 17.5, 19.38, 62.5], ['Spoken Voice Clean', 23, 13.5, 16.5, 18.13, 67.5]];
  for (const [name, reduction, threshold, room, release, top] of cases) {
    const p = M.presetParams(name);
    assert.deepEqual([p.kReduction, p.kThreshold, p.kRoom, p.kRelease, p.kTop], [reduction, threshold, room,
      release, top], name);
  }
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 12);
});

test('value texts: one decimal for dB, Room "off" from 59.95, Release to 10 ms from 100, Blend\'s ends', () => {
  const F = M.FORMAT;
  const cases = [
    [F.db, 12, '12.0 dB'], [F.db, 0, '0.0 dB'], [F.room, 59.95, 'off'], [F.room, 60, 'off'],
    [F.room, 59.9, '60 dB under'], [F.room, 18, '18 dB under'], [F.release, 20, '20 ms'], [F.release, 150, '150 ms'],
    [F.release, 41.67, '42 ms'], [F.release, 99.4, '99 ms'], [F.release, 128.33, '130 ms'], [F.release, 500, '500 ms'],
    [F.pct, 53.33, '53 %'], [F.blend, 100, 'full effect'], [F.blend, 99.95, 'full effect'], [F.blend, 0, 'original'],
    [F.blend, 0.05, 'original'], [F.blend, 50, '50 %'], [F.onOff, 1, 'on']
  ];
  for (const [format, value, text] of cases) assert.equal(format(value), text, `${value}`);
});

test('noise message: float32 learned and level; a payload too short to hold both is not read', () => {
  const bytes = (values) => floats(values).buffer;
  assert.deepEqual(plain(M.readNoise(bytes([1, -58.5]))), { learned: true, levelDb: -58.5 });
  assert.deepEqual(plain(M.readNoise(bytes([0.49, -120]))), { learned: false, levelDb: -120 });
  assert.equal(M.readNoise(bytes([1])), null);
  assert.equal(M.readNoise(new ArrayBuffer(0)), null);
  assert.deepEqual(plain(M.readNoise(bytes([1, -60, 7]))), { learned: true, levelDb: -60 });
});

test('status: "Learning the noise" until it is learned, then the cleaning sentence', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, clip: M.STATUS.clip, hold: 0, hyst: 0 });
  assert.equal(picker.update(0, true, 1000, false), 'Learning the noise \u2014 play a gap');
  assert.equal(picker.update(1, true, 2000, false), 'Cleaning the quiet parts \u2014 the voice untouched');
  assert.equal(picker.update(1, true, 3000, true), 'Too loud \u2014 turn Volume down a little');
  assert.equal(M.COPY.resting, M.STATUS.bands[1][1]);
});

// The tallest half-height of a mirrored outline.
const tallest = (pts) => Math.max(...pts.trim().split(' ').map((p) => 72 - Number(p.split(',')[1])));
const h = (db) => 50 * Math.pow(Math.min(1, Math.max(0, (db + 84) / 84)), 1.6);

test('picture: the band stands at the noise level + 9 dB once learned, none before; off draws no output', () => {
  const cases = [
    { learned: false, noise: -60, on: true, band: 0 },
    { learned: true, noise: -60, on: true, band: h(-51) },
    { learned: true, noise: NaN, on: true, band: 0 },
    { learned: true, noise: -60, on: false, band: h(-51) }
  ];
  for (const c of cases) {
    const p = new Ophran(ctx.document.createElementNS('', 'div'), {});
    p.setNoise(c.learned, c.noise);
    for (let i = 0; i < 200; i++) p.push(-20, -30, 4, true, c.on, {});
    p.draw();
    const at = JSON.stringify(c);
    assert.ok(Math.abs(tallest(p.noiseEl.attrs.points) - c.band) < 0.06, `${at}: band ${p.noiseEl.attrs.points}`);
    assert.ok(Math.abs(tallest(p.inEl.attrs.points) - h(-20)) < 0.06, at);
    assert.ok(Math.abs(tallest(p.outEl.attrs.points) - (c.on ? h(-30) : 0)) < 0.06, at);
    assert.equal(p.bloomEl.attrs.points, p.outEl.attrs.points);
    assert.equal(p.svg.attrs['data-learned'], c.learned ? '1' : '0');
    assert.equal(p.svg.attrs['data-noise'], Number.isFinite(c.noise) ? c.noise.toFixed(1) : '-120.0');
    assert.ok(Number(p.svg.attrs['data-columns']) > 0, at);
  }
  // Not scrolling: nothing is pushed.
  const still = new Ophran(ctx.document.createElementNS('', 'div'), {});
  for (let i = 0; i < 200; i++) still.push(-20, -30, 4, false, true, {});
  still.draw();
  assert.equal(still.svg.attrs['data-columns'], '0');
  assert.deepEqual([h(-84), h(0)], [0, 50], '-84 dBFS on the centre line, 0 dBFS at 50 px');
});
