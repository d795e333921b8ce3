'use strict';
// The GASTRIL page's pure parts in node: the macro module's presets and status sentences, and the repeats picture
// drawn into a stand-in document (the word blocks, the repeat blocks and their data attributes).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit, REPO, LOAD_ORDER } = require('./support/kit');
const { fakeDocument } = require('./support/fakedoc');

const ctx = loadKit({ globals: { document: fakeDocument() }, files: [...LOAD_ORDER, 'clean/js/pictures-gastril.js'] });
vm.runInContext(fs.readFileSync(path.join(REPO, 'web', 'gastril', 'macros.js'), 'utf8'), ctx,
  { filename: 'web/gastril/macros.js' });
const M = ctx.NuvelGastrilMacros;
const Gastril = ctx.NuvelClean.pictures.Gastril;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('presets: the dials drive their targets (stepped ones to whole numbers) on top of the fixed parameters', () => {
  assert.deepEqual(plain(M.presetParams('Default')), {
    kRepeat: 1, kTimeMode: 1, kNote: 7, kRepeats: 30, kFeedback: 30, kLoudness: 30, kMix: 22.14, kLowCut: 200,
    kHighCut: 6000, kDuck: 30, kPingPong: 0, kDrive: 15, kWow: 10, kWidth: 100, kIn: 1 });
  const cases = [['Dotted Eighth', 'kNote', 8], ['Triplet Bounce', 'kNote', 6], ['Slap Back', 'kNote', 4],
    ['Quarter Throw', 'kNote', 10], ['Long Ambient', 'kFeedback', 85], ['Send Half Full Wet', 'kMix', 50],
    ['Send Half Full Wet', 'kHalfTime', 1], ['Telephone Gastril', 'kWidth', 60], ['Dotted Eighth', 'kFeedback', 39.55]];
  for (const [name, key, want] of cases) assert.equal(M.presetParams(name)[key], want, `${name}: ${key}`);
  assert.deepEqual(plain(M.PRESET_LIST.map((p) => p.name)), Object.keys(M.PRESETS));
  assert.equal(M.PRESET_LIST.length, 15);
});

test('status: the live choice names the gap, doubled with Half Time; Repeats 95 and above is endless', () => {
  const picker = new ctx.NuvelClean.StatusPicker({ bands: M.STATUS.bands, hold: 0, hyst: M.STATUS.hysteresis });
  const sentence = (what) => `Repeating every ${what} \u2014 each one a little quieter`;
  const cases = [
    [{ repeat: 1, half: false }, 30, sentence('half beat')],
    [{ repeat: 0, half: false }, 94.9, sentence('beat')],
    [{ repeat: 3, half: false }, 50, sentence('dotted half beat')],
    [{ repeat: 0, half: true }, 50, sentence('2 beats')],
    [{ repeat: 4, half: true }, 50, sentence('slow triplet')],
    [{ repeat: 7, half: false }, 50, sentence('half beat')],
    [{ repeat: 2, half: false }, 95, 'Endless \u2014 turn Repeats down to stop it']
  ];
  let t = 0;
  for (const [live, value, text] of cases) {
    M.STATUS.live = live;
    assert.equal(picker.update(value, true, t += 1000, false), text, JSON.stringify(live) + ` at ${value}`);
  }
  M.STATUS.live = { repeat: 1, half: false };
  assert.equal(picker.update(50, false, t += 1000, false), 'Waiting for audio');
  // Every sentence the live choice can give, each once: the five choices, then the Half Time ones not among them.
  assert.deepEqual(plain(M.STATUS.extra), ['beat', 'half beat', 'quarter beat', 'dotted half beat', 'triplet',
    '2 beats', 'dotted beat', 'slow triplet'].map(sentence));
});

const rects = (group) => group.children.filter((c) => c.tag === 'rect');
// Two words of 400 ms at -12 dB, 200 ms apart.
function sing(p) {
  for (let k = 0; k < 2; k++) {
    for (let t = 0; t < 400; t += 4) p.push(-12, 4, true);
    for (let t = 0; t < 200; t += 4) p.push(-80, 4, true);
  }
}
function drawn(setup) {
  const picture = new Gastril({ appendChild(c) { return c; } }, {});
  setup(picture);
  picture.draw();
  return picture;
}

test('the picture spans two bars at the tempo and puts each repeat its time after the word', () => {
  // At 120 BPM two bars are 4000 ms: 0.168 px a ms. A repeat of 0 dB is as tall as its word.
  const repeats = [{ time: 250, level: 0 }, { time: 750, level: -20 }];
  const p = drawn((q) => { q.setRepeats(120, repeats); sing(q); });
  assert.equal(p.span, 4000);
  assert.equal(p.svg.attrs['data-words'], '2');
  assert.equal(p.svg.attrs['data-repeats'], '3', 'the second word\'s last repeat lies past the right edge');
  const words = rects(p.wordsEl);
  const blocks = rects(p.repeatsEl).filter((r) => r.attrs.fill === '#E85A30');
  const h = 14 + 33 / 39 * 46;
  assert.equal(words[0].attrs.height, h.toFixed(1));
  // A word lasts from its first loud frame to its last: 396 ms of the 400.
  assert.equal(words[0].attrs.width, (396 * 0.168).toFixed(1));
  // The repeats are 250 ms x 0.168 = 42 px apart, their width the gap less 8 px, each the echo of the word's last
  // 34 px: the first 42 px after the word's last 34 px began, so 8 px clear of the word.
  assert.equal(Number(blocks[0].attrs.x), Number(words[0].attrs.x) + Number(words[0].attrs.width) - 34 + 42);
  assert.equal(Number(blocks[1].attrs.x) - Number(blocks[0].attrs.x), 500 * 0.168);
  assert.equal(blocks[0].attrs.width, '34.0');
  assert.equal(blocks[0].attrs.height, h.toFixed(1));
  assert.equal(blocks[1].attrs.height, (h * 0.27).toFixed(1), '-20 dB: 2.7 x 0.1 of the word');
  assert.equal(blocks[0].attrs['fill-opacity'], '0.900');

  const cases = [[60, 8000], [0, 4000], [undefined, 4000], [20, 16000], [240, 2000]];
  for (const [tempo, span] of cases) {
    const q = drawn((x) => x.setRepeats(tempo, []));
    assert.equal(q.span, span, `tempo ${tempo}`);
  }
});

test('the picture draws no repeats while off or without a list, and skips repeats too small to see', () => {
  const off = drawn((q) => { q.setRepeats(120, [{ time: 250, level: 0 }]); q.setOn(false); sing(q); });
  assert.equal(off.svg.attrs['data-words'], '2');
  assert.equal(off.svg.attrs['data-repeats'], '0');
  assert.equal(rects(off.repeatsEl).length, 0);
  const none = drawn(sing);
  assert.equal(none.svg.attrs['data-repeats'], '0');
  // Under 1.5 px: a -60 dB repeat of a 37 px word is 0.1 px.
  const faint = drawn((q) => { q.setRepeats(120, [{ time: 250, level: -60 }]); sing(q); });
  assert.equal(faint.svg.attrs['data-repeats'], '0');
  const still = drawn((q) => { for (let t = 0; t < 400; t += 4) q.push(-12, 4, false); });
  assert.equal(still.svg.attrs['data-words'], '0');
  assert.equal(still.frames, 0);
});
