'use strict';
// The IRVOLT page's pure parts in node: the macro module's presets and status sentences, and the word picture
// drawn into a stand-in document (its blocks, its tails and their data attributes).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() } });
ctx.document = ctx.document || fakeDocument();
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'irvolt', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/irvolt/macros.js' });
const M = ctx.NuvelIrvoltMacros;
const Irvolt = ctx.NuvelClean.pictures.Irvolt;

test('presets: the dials drive their targets to two decimals, on top of the fixed parameters', () => {
  const small = M.presetParams('Small Room');
  const want = { kDistance: 10, kMix: 10, kPreDelay: 31.67, kIrvolt: 5, kSize: 23.11, kDecay: 0.62, kBright: 50,
    kDamping: 40, kAlgorithm: 2, kLowCut: 200, kHighCut: 10000, kDuck: 0, kPreDelaySync: 0, kWidth: 100, kIn: 1 };
  assert.deepEqual(JSON.parse(JSON.stringify(small)), want);
  const clear = M.presetParams('Clear Pre-delay');
  assert.equal(clear.kPreDelaySync, 1, 'the row\'s sync replaces the fixed 0');
  assert.equal(clear.kPreDelayNote, 4);
  assert.equal(M.presetParams('Send Hall Full Wet').kMix, 50, 'Distance 0.9 gives Mix 50 %');
  assert.deepEqual(JSON.parse(JSON.stringify(M.PRESET_LIST.map((p) => p.name))), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 18);
});

test('status: by the IRVOLT dial, small below 35, medium below 70, else the big hall', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const cases = [[0, 'Small room \u2014 tight'], [34.9, 'Small room \u2014 tight'],
    [35, 'Medium room \u2014 a touch of air around the vocal'], [69.9, 'Medium room \u2014 a touch of air around the vocal'],
    [70, 'Big hall \u2014 ringing on'], [100, 'Big hall \u2014 ringing on']];
  let t = 0;
  for (const [value, text] of cases) assert.equal(picker.update(value, true, t += 1000, false), text, `IRVOLT ${value}`);
  assert.equal(picker.update(50, false, t += 1000, false), 'Waiting for audio');
});

function drawnPicture(get, sing) {
  const display = { appendChild(c) { return c; } };
  const picture = new Irvolt(display, {}, get);
  sing(picture);
  picture.draw();
  return picture;
}
const rects = (group) => group.children.filter((c) => c.tag === 'rect');

test('the picture draws a block per word and a tail as long as the decay', () => {
  const sing = (p) => {
    for (let k = 0; k < 2; k++) {
      for (let t = 0; t < 400; t += 4) p.push(-12, 4, true);
      for (let t = 0; t < 200; t += 4) p.push(-80, 4, true);
    }
  };
  const cases = [[2, 150], [0.1, 20], [20, 400]];
  for (const [decay, tail] of cases) {
    const p = drawnPicture({ decay: () => decay, distance: () => 1, bright: () => 0.2 }, sing);
    assert.equal(p.svg.attrs['data-words'], '2', `decay ${decay}`);
    assert.equal(p.svg.attrs['data-tail'], String(tail), `decay ${decay}`);
    const tails = rects(p.tailsEl);
    const blocks = rects(p.wordsEl);
    assert.equal(tails.length, 2);
    assert.equal(blocks.length, 2);
    assert.equal(tails[0].attrs.width, tail.toFixed(1));
    // A word at -12 dB is 14 + 33/39 x 46 px high; its tail 0.55 of that.
    const h = 14 + 33 / 39 * 46;
    assert.equal(blocks[1].attrs.height, h.toFixed(1));
    assert.equal(tails[1].attrs.height, (0.55 * h).toFixed(1));
    assert.equal(blocks[1].attrs.fill, '#3C3F46');
  }
  const dark = drawnPicture({ decay: () => 1, distance: () => 0, bright: () => 0 }, sing);
  assert.equal(dark.stops[0].attrs['stop-color'], '#E8835F');
  assert.equal(dark.stops[0].attrs['stop-opacity'], '0.600');
  assert.equal(dark.tailsEl.attrs.opacity, '0.700');
  const bright = drawnPicture({ decay: () => 1, distance: () => 1, bright: () => 1 }, sing);
  assert.equal(bright.stops[0].attrs['stop-color'], '#FF6A3D');
  assert.equal(bright.stops[0].attrs['stop-opacity'], '1.000');
  assert.equal(bright.tailsEl.attrs.opacity, '1.000');
});

test('the picture stands still without scrolling and draws no tails while off', () => {
  const still = drawnPicture({ decay: () => 1 }, (p) => { for (let t = 0; t < 400; t += 4) p.push(-12, 4, false); });
  assert.equal(still.svg.attrs['data-words'], '0');
  assert.equal(still.frames, 0);
  const off = drawnPicture({ decay: () => 1 }, (p) => {
    p.setOn(false);
    for (let t = 0; t < 400; t += 4) p.push(-12, 4, true);
  });
  assert.equal(off.svg.attrs['data-words'], '1');
  assert.equal(rects(off.tailsEl).length, 0);
  assert.equal(rects(off.wordsEl).length, 1);
});
