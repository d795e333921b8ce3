'use strict';
// The KALVIR page's pure parts in node: the macro module's presets (Threshold 6 - 18 a and Range 4 + 12 a for the
// Kalvir amount a), its value texts and status sentences, and the S-bar picture drawn into a stand-in document
// (its bars, their heights and the held line).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, KIT, REPO } = require('./support/kit');

// The few document calls the picture makes, recorded as plain elements.
function fakeDocument() {
  const make = (tag) => ({
    tag, attrs: {}, children: [], text: '',
    setAttribute(k, v) { this.attrs[k] = String(v); },
    getAttribute(k) { return this.attrs[k]; },
    appendChild(c) { this.children.push(c); return c; },
    removeChild(c) { this.children.splice(this.children.indexOf(c), 1); return c; },
    get firstChild() { return this.children[0] || null; },
    set textContent(v) { this.text = String(v); },
    get textContent() { return this.text; }
  });
  return { createElementNS: (ns, tag) => make(tag) };
}

const ctx = loadKit({ globals: { document: fakeDocument() } });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'kalvir', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/kalvir/macros.js' });
const M = ctx.NuvelKalvirMacros;
const Kalvir = ctx.NuvelClean.pictures.Kalvir;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: KALVIR gives Threshold 6 - 18 a and Range 4 + 12 a over each preset\'s own parameters', () => {
  assert.deepEqual(plain(M.presetParams('Default')), { kKalvir: 40, kThreshold: -1.2, kRange: 8.8, kFrequency: 6300,
    kWidth: 1.3, kMode: 0, kDetection: 0, kListen: 0, kAudition: 0, kPower: 1, kMix: 100, kAutoLevel: 1 });
  for (const name of Object.keys(M.PRESETS)) {
    const a = M.PRESETS[name].macros.kKalvir;
    const p = M.presetParams(name);
    assert.ok(Math.abs(p.kThreshold - (6 - 18 * a)) < 1e-9, `${name}: threshold ${p.kThreshold}`);
    assert.ok(Math.abs(p.kRange - (4 + 12 * a)) < 1e-9, `${name}: range ${p.kRange}`);
  }
  const softener = M.presetParams('T And K Softener');
  assert.deepEqual([softener.kMode, softener.kDetection], [1, 1], 'Split and "Allround"');
  assert.deepEqual([M.presetParams('Gentle Wide').kMode, M.presetParams('Male S').kMode], [0, 1]);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 16);
  assert.equal(M.PRESET_LIST[14].hint, 'Takes the loudest S\'s down first \u00b7 first of two KALVIR');
});

test('value texts: signed dB with a typographic minus, kHz from 1000 Hz, S level "off" up to -60.5, Mix ends', () => {
  const F = M.FORMAT;
  const cases = [
    [F.db, -1.2, '\u22121.2 dB'], [F.db, 2, '+2 dB'], [F.db, 0, '0 dB'], [F.db, 0.04, '0 dB'], [F.db, -0.04, '0 dB'],
    [F.db, 8.85, '+8.9 dB'], [F.hz, 6300, '6.3 kHz'], [F.hz, 1000, '1.0 kHz'], [F.hz, 999.4, '999 Hz'],
    [F.hz, 12000, '12.0 kHz'], [F.oct, 1.3, '1.30 oct'], [F.sLevel, -61, 'off'], [F.sLevel, -60.5, 'off'],
    [F.sLevel, -60.4, '-60.4 dBFS'], [F.sLevel, -20, '-20.0 dBFS'], [F.mix, 100, 'full effect'],
    [F.mix, 99.95, 'full effect'], [F.mix, 99.9, '100 %'], [F.mix, 0.05, 'original'], [F.mix, 42.4, '42 %'],
    [F.onOff, 1, 'on'], [F.onOff, 0, 'off']
  ];
  for (const [format, value, text] of cases) assert.equal(format(value), text, `${value}`);
});

test('status: the gain reduction picks "No S\'s yet" below 0.5 dB, softening below 8 dB, else cutting hard', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: 0 });
  const cases = [[0, 'No S\'s yet'], [0.49, 'No S\'s yet'], [0.5, 'Softening the S\'s \u2014 vowels untouched'],
    [7.9, 'Softening the S\'s \u2014 vowels untouched'], [8, 'Cutting hard \u2014 turn Kalvir down if it lisps'],
    [20, 'Cutting hard \u2014 turn Kalvir down if it lisps']];
  let t = 0;
  for (const [value, text] of cases) assert.equal(picker.update(value, true, t += 1000, false), text, `${value} dB`);
  assert.equal(M.STATUS.off, 'Off \u2014 you\'re hearing your original vocal');
  assert.equal(M.STATUS.idle, 'Waiting for audio');
});

// A picture on a stand-in display with the Kalvir dial at amount.
function picture(amount) {
  const display = ctx.document.createElementNS('', 'div');
  return new Kalvir(display, {}, { amount: () => amount });
}
const frames = (p, n, gr, inPeak, { scrolling = true, on = true } = {}) => {
  for (let i = 0; i < n; i++) p.push(inPeak, inPeak - gr, 4, scrolling, on, { gr, inPeak });
};
const barsOf = (p) => p.barsEl.children.map((g) => {
  const [grey, glow, orange] = g.children;
  return { x: Number(grey.attrs.x), grey: Number(grey.attrs.height), greyY: Number(grey.attrs.y),
    orange: Number(orange.attrs.height), glow: Number(glow.attrs.height),
    label: g.children[3] ? g.children[3].text : null };
});

test('picture: a 40 ms S with 6 dB of peak reduction at -12 dBFS is one bar, 70 px grey with 60 px orange', () => {
  const p = picture(0.4);
  frames(p, 10, 6, -12);
  p.draw();
  assert.equal(p.barsEl.children.length, 0, 'no bar while the S is in progress');
  frames(p, 1, 0, -40);
  p.draw();
  const bars = barsOf(p);
  assert.equal(bars.length, 1);
  assert.ok(Math.abs(bars[0].grey - 70) < 0.06, `grey ${bars[0].grey}`);
  assert.ok(Math.abs(bars[0].orange - 60) < 0.06, `orange ${bars[0].orange}`);
  assert.equal(bars[0].glow, bars[0].orange);
  assert.ok(Math.abs(bars[0].greyY + bars[0].grey - 118) < 0.06, 'standing on the floor');
  assert.equal(bars[0].label, 'S');
  // It started with the first frame's end, 40 ms ago: 672 - 40 x 672 / 3000 - 7.
  assert.ok(Math.abs(bars[0].x - (672 - 40 * 672 / 3000 - 7)) < 0.06, `x ${bars[0].x}`);
  assert.equal(p.svg.attrs['data-bars'], '1');
});

test('picture: no bar for 0.5 dB or less, when the plug-in is off or the window stands still', () => {
  const cases = [[{ gr: 0.5 }, 0], [{ gr: 0.51 }, 1], [{ gr: 6, on: false }, 0], [{ gr: 6, scrolling: false }, 0]];
  for (const [c, count] of cases) {
    const p = picture(0.5);
    frames(p, 10, c.gr, -12, c);
    frames(p, 1, 0, -40, c);
    p.draw();
    assert.equal(p.barsEl.children.length, count, JSON.stringify(c));
  }
  // Standing still keeps the bars where they are; one is kept 3200 ms, drawn while it is in the window.
  const p = picture(0.5);
  frames(p, 5, 6, -12);
  frames(p, 1, 0, -40);
  frames(p, 100, 0, -90, { scrolling: false });
  p.draw();
  assert.equal(barsOf(p)[0].x, Number((672 - 20 * 672 / 3000 - 7).toFixed(1)));
  frames(p, 745, 0, -40);
  p.draw();
  assert.equal(barsOf(p).length, 1, 'at 3000 ms it is at the window\'s left edge');
  frames(p, 45, 0, -40);
  p.draw();
  assert.deepEqual([barsOf(p).length, p.bars.length], [0, 1], 'at 3180 ms kept, but out of the window');
  frames(p, 10, 0, -40);
  assert.equal(p.bars.length, 0, 'at 3220 ms dropped');
});

test('picture: the held line sits at y 48 with Kalvir at 0 and sinks to y 98 at 100 %', () => {
  for (const [amount, y] of [[0, '48.0'], [0.4, '68.0'], [1, '98.0']]) {
    const p = picture(amount);
    p.draw();
    assert.deepEqual([p.heldEl.attrs.y1, p.heldEl.attrs.y2], [y, y], `amount ${amount}`);
    assert.equal(p.heldEl.attrs['stroke-dasharray'], '3 5');
  }
  assert.ok(fs.existsSync(path.join(KIT, 'clean', 'js', 'pictures-kalvir.js')));
});
