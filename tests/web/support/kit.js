'use strict';
// Loads the page kit's scripts into a fresh script context, in the page's load order, so the pure functions
// of the kit can be tested as the page reaches them (through its globals) without a browser.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const REPO = path.resolve(__dirname, '..', '..', '..');
const KIT = path.join(REPO, 'web', 'kit');
const LOAD_ORDER = [
  'js/core.js',
  'js/presets.js',
  'clean/js/presetline.js',
  'clean/js/clean.js',
  'clean/js/macrokit.js',
  'clean/js/pictures.js',
  'clean/js/pictures-lormen.js',
  'clean/js/pictures-morret.js',
  'clean/js/pictures-kalvir.js',
  'clean/js/pictures-ophran.js',
  'clean/js/pictures-hembra.js',
  'clean/js/pictures-nolvea.js',
  'clean/js/series.js'
];

// Returns the context's global, with `sent` holding every message handed to IPlugSendMsg.
function loadKit(options = {}) {
  const sent = [];
  const sandbox = {
    console, TextEncoder, TextDecoder, atob, btoa, setTimeout, clearTimeout, setInterval, clearInterval,
    performance,
    IPlugSendMsg: options.noHost ? undefined : (m) => sent.push(JSON.parse(JSON.stringify(m)))
  };
  Object.assign(sandbox, options.globals || {});
  const context = vm.createContext(sandbox);
  const files = options.files || LOAD_ORDER;
  for (const file of files) {
    const full = path.join(KIT, file);
    vm.runInContext(fs.readFileSync(full, 'utf8'), context, { filename: full });
  }
  context.sent = sent;
  return context;
}

function readCases(name) {
  return JSON.parse(fs.readFileSync(path.join(REPO, 'tests', 'cases', name), 'utf8'));
}

// Calls SAMFD as the plug-in does: message tag -1, the base64 length + 1, the UTF-8 JSON in base64.
function samfd(ctx, obj) {
  const b64 = Buffer.from(JSON.stringify(obj), 'utf8').toString('base64');
  ctx.SAMFD(-1, b64.length + 1, b64);
}

module.exports = { loadKit, readCases, samfd, REPO, KIT, LOAD_ORDER };
