'use strict';
// Each page's tables against its plug-in's own: the parameter mirror index by index (name, kind, range,
// default), the factory presets (names in order, and every value a page preset sets), and the macros (which
// parameter drives which, through which points). The plug-in's tables come from its exporter, which the native
// build runs into tables/<name>.json; a page whose tables were not built fails, it is never skipped.
//   NUVEL_TABLES=file.json NUVEL_PAGE=web/<name>: that page alone (as ctest runs it per plug-in);
//   otherwise every page in web/ against NUVEL_TABLES_DIR (default build/linux/tables).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { REPO } = require('./support/kit');
const { pageTables } = require('./support/tables');

function pages() {
  if (process.env.NUVEL_TABLES || process.env.NUVEL_PAGE) {
    assert.ok(process.env.NUVEL_TABLES && process.env.NUVEL_PAGE, 'NUVEL_TABLES and NUVEL_PAGE go together');
    return [{ page: process.env.NUVEL_PAGE, tables: process.env.NUVEL_TABLES }];
  }
  const dir = process.env.NUVEL_TABLES_DIR || path.join(REPO, 'build', 'linux', 'tables');
  const web = path.join(REPO, 'web');
  return fs.readdirSync(web)
    .filter((name) => name !== 'kit' && fs.existsSync(path.join(web, name, 'main.js')))
    .map((name) => ({ page: path.join(web, name), tables: path.join(dir, `${name}.json`) }));
}

const close = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));

for (const { page, tables } of pages()) {
  const name = path.basename(page);
  test(`${name}: the page's tables are the plug-in's`, () => {
    assert.ok(fs.existsSync(tables), `${tables} is missing: build the linux preset first (its exporter writes it)`);
    const plugin = JSON.parse(fs.readFileSync(tables, 'utf8'));
    const own = pageTables(page);

    // The parameter mirror, by index.
    assert.equal(own.params.length, plugin.params.length, 'as many parameters as the plug-in');
    own.params.forEach((p, i) => {
      const q = plugin.params[i];
      const at = `parameter ${i} (${q.name})`;
      assert.equal(p.name, q.name, at);
      const kind = q.type === 'bool' || q.type === 'enum' ? q.type : undefined;
      assert.equal(p.type === 'float' ? undefined : p.type, kind, `${at}: kind`);
      assert.ok(close(p.min, q.min) && close(p.max, q.max), `${at}: range ${p.min}..${p.max}, plug-in ${q.min}..${q.max}`);
      assert.ok(close(p.default, q.default), `${at}: default ${p.default}, plug-in ${q.default}`);
    });
    for (const [key, index] of Object.entries(own.P)) {
      assert.ok(Number.isInteger(index) && index >= 0 && index < plugin.params.length, `P.${key} = ${index}`);
    }

    // The factory presets: the same names in the same order, and every value a page preset sets.
    const names = plugin.presets.map((p) => p.name);
    if (own.presetList.length) assert.deepEqual(own.presetList, names, 'the preset line lists the plug-in\'s presets');
    if (own.presets.length) {
      assert.deepEqual(own.presets.map((p) => p.name), names, 'the page\'s presets are the plug-in\'s, in order');
      own.presets.forEach((preset, k) => {
        for (const [key, value] of Object.entries(preset.params)) {
          assert.ok(key in own.P, `${preset.name}: ${key} is a parameter of the page`);
          const index = own.P[key];
          const want = plugin.presets[k].values[index];
          assert.ok(close(value, want), `${preset.name}: ${key} (${plugin.params[index].name}) is ${value} on the ` +
            `page, ${want} in the plug-in`);
        }
      });
    }

    // The macros: the same dials driving the same parameters through the same points.
    const pageMacros = own.macros.map((m) => ({
      param: own.P[m.key],
      targets: (m.drives || []).map((d) => ({ param: own.P[d.param], points: d.points, stairs: !!d.stairs }))
    }));
    const pluginMacros = plugin.macros.map((m) => ({
      param: m.param,
      targets: m.targets.map((t) => ({ param: t.param, points: t.points, stairs: !!t.stairs }))
    }));
    assert.deepEqual(pageMacros, pluginMacros, 'the page\'s macros are the plug-in\'s');
  });
}
