'use strict';
// Pure rules of the page frame, the dials and the meters.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit } = require('./support/kit');

const plain = (x) => JSON.parse(JSON.stringify(x));
const { NuvelClean: C } = loadKit();

test('sizeForWidth keeps the width within the scale limits and follows the view\'s aspect', () => {
  const rows = [
    [[300], { w: 504, h: 294 }],
    [[2000, 'advanced'], { w: 1440, h: 1040 }],
    [[2000, true, C.DESIGN_TALL], { w: 1440, h: 1140 }],
    [[504, 'advanced', C.DESIGN_BIG], { w: 504, h: 448 }],
    [[900, 'advanced'], { w: 900, h: 650 }],
    [[720.4, 'simple'], { w: 720, h: 420 }],
    [[1000, 'page', Object.assign({}, C.DESIGN, { hPage: 540 })], { w: 1000, h: 750 }],
    [[1000, 'page', C.DESIGN], { w: 1000, h: 583 }]
  ];
  for (const [args, want] of rows) assert.deepEqual(plain(C.sizeForWidth(...args)), want, JSON.stringify(args));
});

test('layoutOfShape picks the nearest aspect; an exact tie goes to the earlier view', () => {
  const page = Object.assign({}, C.DESIGN, { hPage: 540 });
  const rows = [
    [720, 420, C.DESIGN, 'simple'],
    [720, 470, C.DESIGN, 'simple'],
    [720, 471, C.DESIGN, 'advanced'],
    [1008, 728, C.DESIGN, 'advanced'],
    [0, 500, C.DESIGN, 'simple'],
    [-5, 500, C.DESIGN, 'simple'],
    [720, 540, page, 'page'],
    [720, 530, page, 'advanced'],
    [720, 530, C.DESIGN, 'advanced']
  ];
  for (const [w, h, dims, want] of rows) assert.equal(C.layoutOfShape(w, h, dims), want, `${w} x ${h}`);
  assert.equal(C.isAdvancedShape(1008, 728, C.DESIGN), true);
});

test('snap and the choice slot rule', () => {
  assert.equal(C.snap(0.49, 3), 0.5);
  assert.equal(C.snap(0.2, 5), 0.25);
  assert.equal(C.snap(1.3, 0), 1);
  assert.equal(C.snap(0.3, 1), 0.3);
  assert.equal(C.advChoiceSlots(['Minimum', 'Linear']), 1);
  assert.equal(C.advChoiceSlots(['Off', 'Before', 'After', 'Both']), 2);
  // 6 + 2 (6.4 * 5 + 26) = 122; 6 + (6.4 * 12 + 26) + (6.4 * 6 + 26) = 172.4
  assert.equal(C.advChoiceSlots(['Alpha', 'Gamma']), 1);
  assert.equal(C.advChoiceSlots(['Twelve chars', 'Twelve']), 2);
});

test('lamps: lit count, ring positions and the bloom arc', () => {
  const big = C.DIALS.big;
  assert.equal(C.litCount(0, big.steps), 1);
  assert.equal(C.litCount(1, big.steps), 61);
  assert.equal(C.litCount(0.5, big.steps), 31);
  assert.equal(C.litCount(-1, big.steps), 1);
  assert.equal(C.litCount(0.5, C.DIALS.small.steps), 19);
  const ring = C.ledLayout(big);
  assert.equal(ring.length, 61);
  // First lamp at 135° (bottom-left), the middle one straight up, the last at 405° (bottom-right).
  const close = (a, b) => Math.abs(a - b) < 1e-9;
  assert.ok(close(ring[0].inner.x, 68 - 52.6 * Math.SQRT1_2) && close(ring[0].inner.y, 68 + 52.6 * Math.SQRT1_2));
  assert.ok(close(ring[30].outer.x, 68) && close(ring[30].outer.y, 68 - 57.4));
  assert.ok(close(ring[60].glow.x, 68 + 55 * Math.SQRT1_2) && close(ring[60].glow.y, 68 + 55 * Math.SQRT1_2));
  // Half lit sweeps 135° to the top; all lit sweeps 270° and needs the large-arc flag.
  assert.equal(C.bloomArc(big, 31), 'M 29.11 106.89 A 55.00 55.00 0 0 1 68.00 13.00');
  assert.equal(C.bloomArc(big, 61), 'M 29.11 106.89 A 55.00 55.00 0 1 1 106.89 106.89');
  assert.match(C.bloomArc(big, 41), / 0 0 1 /, 'a sweep of exactly 180° keeps the flag clear');
  assert.match(C.bloomArc(big, 42), / 0 1 1 /);
  assert.equal(C.LED.lit, '#F0603A');
});

test('dragging and typing', () => {
  assert.equal(C.dragUnits(50, -40, false), 70);
  assert.equal(C.dragUnits(50, -40, true), 54);
  assert.equal(C.dragUnits(90, -40, false), 100);
  assert.equal(C.dragUnits(10, 40, false), 0);
  const rows = [['42,5', 42.5], ['42.5', 42.5], ['  7 dB', 7], ['150', 100], ['-3', 0], ['.5', 0.5], ['1,2,3', 1.2],
    ['abc', null], ['', null], [',', null]];
  for (const [text, want] of rows) assert.equal(C.parseTyped(text), want, JSON.stringify(text));
});

test('isCustom compares each wanted value with the target\'s within a share of its range', () => {
  assert.equal(C.isCustom([{ wanted: 0, actual: 0.015, range: 16 }]), false);
  assert.equal(C.isCustom([{ wanted: 0, actual: 0.017, range: 16 }]), true);
  assert.equal(C.isCustom([{ wanted: 1, actual: 1, range: 0 }]), false);
  assert.equal(C.isCustom([]), false);
});

function meterBlock(frameMs, count, playing, frames, extraFloats = 0) {
  const floats = [frameMs, count, playing, ...frames.flat()];
  for (let i = 0; i < extraFloats; i++) floats.push(0);
  const buf = new ArrayBuffer(floats.length * 4);
  const dv = new DataView(buf);
  floats.forEach((v, i) => dv.setFloat32(i * 4, v, true));
  return buf;
}

test('parseMeter reads a MeterBlock and never reads past its payload', () => {
  const m = C.parseMeter(meterBlock(4, 2, 1, [[1.5, -20, -21, -10, -11], [0, -120, -120, -120, -120]]));
  assert.equal(m.frameMs, 4);
  assert.equal(m.playing, true);
  assert.deepEqual(plain(m.frames), [
    { gr: 1.5, inRms: -20, outRms: -21, inPeak: -10, outPeak: -11 },
    { gr: 0, inRms: -120, outRms: -120, inPeak: -120, outPeak: -120 }
  ]);
  const empty = C.parseMeter(meterBlock(4, 0, 1, []));
  assert.deepEqual([empty.frames.length, empty.playing], [0, true]);
  assert.equal(C.parseMeter(meterBlock(4, 2.9, 0, [[1, 2, 3, 4, 5], [1, 2, 3, 4, 5]])).frames.length, 2, 'count truncated');
  assert.equal(C.parseMeter(meterBlock(4, 5, 0, [[1, 2, 3, 4, 5]], 3)).frames.length, 1, 'count larger than the payload');
  assert.equal(C.parseMeter(meterBlock(4, -3, 0, [])).frames.length, 0);
  assert.equal(C.parseMeter(new ArrayBuffer(6)).frames.length, 0);
});

test('waveHeight spreads the level over 48 dB, squared', () => {
  assert.equal(C.waveHeight(-48), 0);
  assert.equal(C.waveHeight(-60), 0);
  assert.equal(C.waveHeight(0), 50);
  assert.equal(C.waveHeight(6), 50);
  assert.equal(C.waveHeight(-24), 12.5);
});

test('the waveform history holds the peak per column and scrolls with the open column', () => {
  const h = new C.WaveHistory(4);
  const col = 4000 / 224;
  assert.equal(h.n, 225);
  h.push(10, 5, 5);
  h.push(7, 9, 5);
  assert.equal(h.columns, 0);
  h.push(3, 3, col); // closes the first column
  assert.equal(h.columns, 1);
  const pts = h.points('in').split(' ');
  assert.equal(pts.length, 2 + 2 * 225);
  assert.equal(pts[0], '0,72');
  assert.equal(pts.at(-1), '0,72');
  // The closed column is the second newest: x = 3 * 223 + 3 - shift with shift = 10 ms / col * 3.
  const shift = (10 / col) * 3;
  assert.equal(pts[224], (3 * 223 + 3 - shift).toFixed(1) + ',62.0');
  assert.equal(pts[225], (672).toFixed(1) + ',72.0', 'the open column was zeroed and sits at the right edge');
  assert.equal(h.points('out').split(' ')[224].split(',')[1], '63.0');
});

test('status picker: hysteresis around band edges and a hold between changes', () => {
  const p = new C.StatusPicker({ bands: [[3, 'A'], [Infinity, 'B']] });
  assert.equal(p.update(2, true, 0), 'A');
  assert.equal(p.update(3.2, true, 1000), 'A', 'within the hysteresis of its own band');
  assert.equal(p.update(3.5, true, 2000), 'B');
  assert.equal(p.update(2.6, true, 2200), 'B', 'a change within 400 ms is held back');
  assert.equal(p.update(2.6, true, 2399), 'B');
  assert.equal(p.update(2.6, true, 2400), 'B', 'still inside B\'s hysteresis');
  assert.equal(p.update(2.4, true, 2400), 'A');
  assert.equal(p.update(2.4, false, 3000), 'Waiting for audio');
  const clip = new C.StatusPicker({ bands: [[Infinity, 'ok']], clip: 'Too loud', idle: 'Quiet' });
  assert.equal(clip.update(0, true, 0, true), 'Too loud');
  assert.equal(clip.state, 'clip');
  const fn = new C.StatusPicker({ bands: [[Infinity, () => 'live']], hold: 0 });
  assert.equal(fn.update(1, true, 0), 'live');
});

test('an idle-tick frame is 33 ms long when first, then the time since the previous one, at most 200 ms', () => {
  const rows = [[null, 1000, 33], [1000, 1020, 20], [1000, 1500, 200], [1000, 1000, 0], [1000, 990, 0]];
  for (const [previous, now, gap] of rows) assert.equal(C.frameGapMs(previous, now), gap, `${previous} -> ${now}`);
});

test('follower rises at once and falls at its rate', () => {
  const f = new C.Follower(24);
  f.push(10, 4);
  assert.equal(f.v, 10);
  assert.ok(Math.abs(f.push(0, 100) - 7.6) < 1e-12);
  assert.equal(f.push(12, 4), 12);
  assert.equal(f.push(11.99, 1000), 11.99, 'never below the new value');
  f.reset();
  assert.equal(f.v, 0);
  assert.equal(new C.Follower().fall, 20);
});

test('Advanced placement: rows of four slots, pages of two rows, shared slots', () => {
  const at = (items) => plain(C.advLayout(items));
  const nine = at(Array(9).fill({}));
  assert.equal(nine.pages, 2);
  assert.deepEqual(nine.places[7], { page: 0, row: 1, col: 3, slots: 1 });
  assert.deepEqual(nine.places[8], { page: 1, row: 0, col: 0, slots: 1 });
  const wide = at([{}, {}, {}, { choice: ['Off', 'Before', 'After', 'Both'] }, {}]);
  assert.deepEqual(wide.places[3], { page: 0, row: 1, col: 0, slots: 2 }, 'a two-slot choice never splits a row');
  assert.deepEqual(wide.places[4], { page: 0, row: 1, col: 2, slots: 1 });
  const shared = at([{}, { slots: 4 }, { shareSlot: true }, {}]);
  assert.deepEqual(shared.places[1], { page: 0, row: 1, col: 0, slots: 4 });
  assert.deepEqual(shared.places[2], shared.places[1], 'shareSlot takes the previous cell');
  assert.deepEqual(shared.places[3], { page: 1, row: 0, col: 0, slots: 1 }, 'and does not move the counters');
  assert.deepEqual(at([{ shareSlot: true }]).places[0], { page: 0, row: 0, col: 0, slots: 1 });
});
