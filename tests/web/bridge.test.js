'use strict';
// The page bridge: value mapping, the gesture protocol, the calls the plug-in evaluates and the payloads.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadKit, readCases, samfd } = require('./support/kit');

const plain = (x) => JSON.parse(JSON.stringify(x));
const near = (a, b, tol) => Math.abs(a - b) <= tol * Math.max(1, Math.abs(b));

test('normalisation follows the case table shared with the plug-in', () => {
  const { NuvelRack: R } = loadKit({ files: ['js/core.js'] });
  const table = readCases('param-normalisation.json');
  for (const c of table.params) {
    const p = Object.assign({}, c.param);
    for (const [n, v] of c.toValue) {
      const got = R.math.toValue(p, n);
      assert.ok(near(got, v, table.tolerance), `${c.name}: toValue(${n}) = ${got}, want ${v}`);
    }
    for (const [v, n] of c.toNormalized) {
      const got = R.math.toNormalized(p, v);
      assert.ok(near(got, n, table.tolerance), `${c.name}: toNormalized(${v}) = ${got}, want ${n}`);
    }
  }
});

test('steps and quantize of discrete and continuous parameters', () => {
  const { NuvelRack: R } = loadKit({ files: ['js/core.js'] });
  const en = { type: 'enum', min: 0, max: 2 };
  const cont = { type: 'float', min: 0, max: 1 };
  assert.equal(R.math.steps(en), 3);
  assert.equal(R.math.steps({ type: 'int', min: 1, max: 8 }), 8);
  assert.equal(R.math.steps(cont), 0);
  assert.equal(R.math.quantize(en, 0.49), 0.5);
  assert.equal(R.math.quantize(en, 0.76), 1);
  assert.equal(R.math.quantize(en, -3), 0);
  assert.equal(R.math.quantize(cont, 0.123), 0.123);
  assert.equal(R.math.quantize(cont, 1.5), 1);
});

function rackWithParams() {
  const ctx = loadKit({ files: ['js/core.js'] });
  ctx.NuvelRack.defineParams([
    { name: 'Gain', min: -24, max: 24, default: 0 },
    { name: 'Mode', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Freq', min: 20, max: 20000, default: 1000, display: 1 }
  ]);
  return ctx;
}

test('declared defaults set the first normalised values', () => {
  const { NuvelRack: R } = rackWithParams();
  assert.equal(R.value(0), 0.5);
  assert.equal(R.value(1), 0.5);
  assert.ok(near(R.value(2), Math.log(50) / Math.log(1000), 1e-12));
  assert.equal(R.param(0).type, 'float');
  assert.equal(R.param(0).display, 0);
  assert.equal(R.param(2).id, 2);
  assert.ok(near(R.valueReal(2), 1000, 1e-9));
});

test('gesture protocol: begin, set, end, and nothing doubled', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const calls = [];
  R.onParam(0, (n, source) => calls.push([n, source]));
  assert.deepEqual(calls, [[0.5, 'init']]);

  R.gesture(0, 0.75);
  assert.deepEqual(plain(ctx.sent), [
    { msg: 'BPCFUI', paramIdx: 0 },
    { msg: 'SPVFUI', paramIdx: 0, value: 0.75 },
    { msg: 'EPCFUI', paramIdx: 0 }
  ]);
  assert.deepEqual(calls[1], [0.75, 'ui']);

  // The same value again: begin and end only, no listener.
  ctx.sent.length = 0;
  R.gesture(0, 0.75);
  assert.deepEqual(plain(ctx.sent).map((m) => m.msg), ['BPCFUI', 'EPCFUI']);
  assert.equal(calls.length, 2);

  ctx.sent.length = 0;
  R.beginGesture(1);
  R.beginGesture(1);
  R.endGesture(1);
  R.endGesture(1);
  R.endGesture(2);
  assert.deepEqual(plain(ctx.sent), [{ msg: 'BPCFUI', paramIdx: 1 }, { msg: 'EPCFUI', paramIdx: 1 }]);
});

test('setFromUI quantises discrete parameters and clamps the rest', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  R.setFromUI(1, 0.76);
  R.setFromUI(0, 1.4);
  R.setFromUI(7, -2); // undeclared: clamped, sent all the same
  assert.deepEqual(plain(ctx.sent), [
    { msg: 'SPVFUI', paramIdx: 1, value: 1 },
    { msg: 'SPVFUI', paramIdx: 0, value: 1 },
    { msg: 'SPVFUI', paramIdx: 7, value: 0 }
  ]);
  ctx.sent.length = 0;
  R.setFromUI(1, 0.49); // three steps: 0.49 is sent as the middle step
  assert.deepEqual(plain(ctx.sent), [{ msg: 'SPVFUI', paramIdx: 1, value: 0.5 }]);
  R.setFromUI(2.9, 0.5);
  assert.equal(plain(ctx.sent).at(-1).paramIdx, 2, 'paramIdx is truncated to an integer');
});

test('SPVFD stores, clamps without quantising and notifies with source host', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const calls = [];
  R.onParam(1, (n, source) => calls.push([n, source]));
  ctx.SPVFD(1, 0.3);
  ctx.SPVFD(1, 0.3);
  ctx.SPVFD(1, 1.7);
  ctx.SPVFD(3, 0.2);
  ctx.SPVFD(-1, 0.2);
  assert.deepEqual(calls, [[0.5, 'init'], [0.3, 'host'], [0.3, 'host'], [1, 'host']]);
  assert.equal(R.value(1), 1);
  assert.equal(R.value(3), undefined);
  assert.equal(ctx.sent.length, 0, 'a value from the plug-in is not echoed back');
});

test('onParam returns a remover', () => {
  const { NuvelRack: R, SPVFD } = rackWithParams();
  const seen = [];
  const off = R.onParam(0, (n) => seen.push(n));
  off();
  SPVFD(0, 0.1);
  assert.deepEqual(seen, [0.5]);
});

test('sendMessage sends a typed-array view\'s own bytes, not its whole buffer', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const buffer = new ArrayBuffer(16);
  new Uint8Array(buffer).set([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]);
  R.sendMessage(5, -1, new Uint8Array(buffer, 4, 3));
  R.sendMessage(5, -1, new Int32Array(buffer, 8, 1));
  R.sendMessage(5, -1, new DataView(buffer, 12, 4));
  R.sendMessage(5, -1, buffer);
  R.sendMessage(5, -1, new Uint8Array(0));
  R.sendMessage(5, -1);
  R.sendMessage(5, -1, null);
  const data = plain(ctx.sent).map((m) => m.data);
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  assert.deepEqual(data, [
    b64([4, 5, 6]),
    b64([8, 9, 10, 11]),
    b64([12, 13, 14, 15]),
    b64([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]),
    '',
    0,
    0
  ]);
  assert.deepEqual(plain(ctx.sent)[0], { msg: 'SAMFUI', msgTag: 5, ctrlTag: -1, data: 'BAUG' });
});

test('base64 round-trips every byte value and large payloads', () => {
  const { NuvelRack: R } = loadKit({ files: ['js/core.js'] });
  const bytes = new Uint8Array(70000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
  const text = R.base64.encode(bytes);
  assert.equal(text, Buffer.from(bytes).toString('base64'));
  const back = new Uint8Array(R.base64.decode(text));
  assert.equal(back.length, bytes.length);
  assert.ok(back.every((b, i) => b === bytes[i]));
  assert.equal(R.base64.encode(new Uint8Array([1, 2, 3, 4, 5])), 'AQIDBAU=');
  assert.equal(new Uint8Array(R.base64.decode('AQIDBAU=')).length, 5);
});

test('sendJSON sends the UTF-8 bytes of the object\'s JSON text', () => {
  const ctx = rackWithParams();
  ctx.NuvelRack.sendJSON(7001, { cmd: 'save', name: 'Caf\u00e9 \u20ac' });
  const m = plain(ctx.sent)[0];
  assert.equal(m.msg, 'SAMFUI');
  assert.equal(m.msgTag, 7001);
  assert.equal(m.ctrlTag, -1);
  assert.deepEqual(JSON.parse(Buffer.from(m.data, 'base64').toString('utf8')), { cmd: 'save', name: 'Caf\u00e9 \u20ac' });
});

test('SCVFD and SCMFD reach the registered handler of their tag only', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const values = [];
  const messages = [];
  R.onControlValue(101, (v) => values.push(['first', v]));
  R.onControlValue(101, (v) => values.push(['second', v]));
  R.onControlMessage(3, (tag, buf) => messages.push([tag, Array.from(new Uint8Array(buf)), buf.byteLength]));
  ctx.SCVFD(101, 1.0);
  ctx.SCVFD(102, 1.0);
  ctx.SCMFD(3, 4, 5, Buffer.from([1, 2, 3, 4, 5]).toString('base64'));
  ctx.SCMFD(3, 4, 0, '');
  ctx.SCMFD(9, 4, 5, Buffer.from([1, 2, 3, 4, 5]).toString('base64'));
  ctx.SCMFD(3, 4, 5, '%%%not base64');
  assert.deepEqual(values, [['second', 1]]);
  assert.deepEqual(messages, [[4, [1, 2, 3, 4, 5], 5]]);
  ctx.SMMFD(0x90, 60, 100);
  ctx.SSMFD(1, 2, 3);
  assert.equal(ctx.sent.length, 0);
});

test('SAMFD dispatches JSON by id: handler first, then further listeners in order', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const order = [];
  R.alsoOnJSONMessage('presets', () => order.push('also 1'));
  R.onJSONMessage('presets', () => order.push('old handler'));
  R.onJSONMessage('presets', (m) => order.push('handler ' + m.user[0]));
  R.alsoOnJSONMessage('presets', () => order.push('also 2'));
  samfd(ctx, { id: 'presets', user: ['<b>x</b>'] });
  assert.deepEqual(order, ['handler <b>x</b>', 'also 1', 'also 2']);

  order.length = 0;
  const bad = Buffer.from('{"id":"presets"').toString('base64');
  ctx.SAMFD(-1, bad.length + 1, bad); // bad JSON
  ctx.SAMFD(-1, 5, 'AAAA$'); // bad base64
  const latin1 = Buffer.from([0x7b, 0x22, 0x69, 0x64, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d]).toString('base64');
  ctx.SAMFD(-1, latin1.length + 1, latin1); // bad UTF-8
  const good = Buffer.from('{"id":"presets","user":["a"]}').toString('base64');
  ctx.SAMFD(2, good.length + 1, good); // another message tag
  ctx.SAMFD(-1, 0, good); // size field 0
  samfd(ctx, ['presets']);
  samfd(ctx, { id: 'other' });
  assert.deepEqual(order, []);
});

test('a "params" message corrects declared records and runs the callbacks after it', () => {
  const ctx = rackWithParams();
  const R = ctx.NuvelRack;
  const order = [];
  R.onParamsInfo = () => order.push('onParamsInfo');
  R.afterParamsInfo(() => order.push('after 1'));
  R.afterParamsInfo(() => order.push('after 2'));
  const before = R.value(0);
  samfd(ctx, {
    id: 'params',
    params: [
      { id: 0, name: 'Output', type: 'float', min: -12, max: 12, default: 3, display_type: 0, rate: 'control' },
      { id: 1, name: 'Mode', type: '', min: 0, max: 4, default: 0, display_type: 0 },
      { id: 9, name: 'Extra', type: 'bool', min: 0, max: 1, default: 0, display_type: 0 }
    ]
  });
  assert.deepEqual(order, ['onParamsInfo', 'after 1', 'after 2']);
  assert.equal(R.param(0).name, 'Output');
  assert.equal(R.param(0).min, -12);
  assert.equal(R.param(0).default, 3);
  assert.equal(R.param(1).type, 'enum', 'an empty type keeps the declared one');
  assert.equal(R.param(1).max, 4);
  assert.equal(R.param(2).name, 'Freq', 'a parameter without an element keeps its declaration');
  assert.equal(R.param(9), undefined);
  assert.equal(R.value(0), before, 'normalised values are not touched');

  order.length = 0;
  samfd(ctx, { id: 'params' });
  assert.deepEqual(order, [], 'no array: nothing runs');
  samfd(ctx, { id: 'params', params: [] });
  assert.deepEqual(order, ['onParamsInfo', 'after 1', 'after 2'], 'a page loaded anew runs them again');
});

test('without IPlugSendMsg messages are dropped, and logged only in debug', () => {
  const logs = [];
  const ctx = loadKit({ files: ['js/core.js'], noHost: true, globals: { console: { log: (...a) => logs.push(a.join(' ')) } } });
  const R = ctx.NuvelRack;
  R.defineParams([{ name: 'A', min: 0, max: 1, default: 0 }]);
  R.gesture(0, 1);
  assert.deepEqual(logs, []);
  R.debug = true;
  R.gesture(0, 0.5);
  assert.equal(logs.length, 3);
  assert.equal(logs[1], 'IPlugSendMsg (no host) {"msg":"SPVFUI","paramIdx":0,"value":0.5}');
});
