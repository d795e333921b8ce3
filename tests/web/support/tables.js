'use strict';
// A page's own tables, as its scripts build them, read in node without a browser: the kit is loaded for real (the
// macro module needs it), then the page's macros.js, then main.js with its page builder and the document stood in
// for by a stub that takes every call. The description main.js hands NuvelClean.series carries the parameter
// list (params) and the parameter map (P); the macro module (the page global Nuvel<Name>Macros) carries MACROS,
// PRESETS and PRESET_LIST. A page without macros loads its copy.js in macros.js's place.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadKit } = require('./kit');

// Takes any property read, call, construction or assignment, and reads as 0 in arithmetic.
function anything() {
  const target = function () {};
  const stub = new Proxy(target, {
    get(t, key) {
      if (key === Symbol.toPrimitive) return () => 0;
      if (key === Symbol.iterator) return function* () {};
      if (key === 'then') return undefined;
      return stub;
    },
    set() { return true; },
    apply() { return stub; },
    construct() { return stub; }
  });
  return stub;
}

function pageTables(pageDir) {
  const ctx = loadKit({ noHost: true });
  const before = new Set(Object.keys(ctx));
  const run = (file) => vm.runInContext(fs.readFileSync(path.join(pageDir, file), 'utf8'), ctx,
    { filename: path.join(pageDir, file) });
  let macros = {};
  if (fs.existsSync(path.join(pageDir, 'macros.js'))) {
    run('macros.js');
    const macroGlobals = Object.keys(ctx).filter((k) => !before.has(k) && /^Nuvel\w+Macros$/.test(k));
    if (macroGlobals.length !== 1) throw new Error(`${pageDir}/macros.js: expected one Nuvel<Name>Macros global`);
    macros = ctx[macroGlobals[0]];
  } else if (fs.existsSync(path.join(pageDir, 'copy.js'))) {
    // A page without macros or presets (YORVEL) keeps its texts in copy.js, which main.js reads.
    run('copy.js');
  }

  let description = null;
  const stub = anything();
  ctx.NuvelClean = new Proxy({}, {
    get(t, key) {
      if (key === 'series') {
        return (d) => {
          description = d;
          if (typeof d.picture === 'function') d.picture(stub, stub);
          return stub;
        };
      }
      return stub;
    }
  });
  ctx.NuvelRack = stub;
  ctx.document = stub;
  ctx.window = ctx;
  // The page's own timers (a request repeated until answered, a refresh) never fire here: only its tables count,
  // and a pending timer would keep node running.
  ctx.setInterval = ctx.setTimeout = () => 0;
  ctx.clearInterval = ctx.clearTimeout = () => {};
  run('main.js');
  if (!description) throw new Error(`${pageDir}/main.js: the page never described itself to NuvelClean.series`);
  // Plain copies: the page's objects belong to another script context.
  const plain = (v) => JSON.parse(JSON.stringify(v, (k, x) => (x === Infinity ? 'Infinity' : x)));
  return {
    params: plain(description.params),
    P: plain(description.P),
    macros: plain(macros.MACROS || macros.macros || []),
    presets: macros.PRESETS ? Object.keys(macros.PRESETS).map((name) => ({ name, params: plain(macros.presetParams(name)) }))
      : [],
    presetList: plain((macros.PRESET_LIST || []).map((e) => e.name))
  };
}

module.exports = { pageTables };
