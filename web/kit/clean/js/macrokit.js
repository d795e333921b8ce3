/* NUVEL macro maps: the piecewise-linear tables by which a main-screen macro drives the parameters under it,
 * and the factory presets written as macro positions plus other parameters. Page global NuvelCleanMacros. */
(function (root) {
  'use strict';

  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }
  // Halves away from zero, as the plug-ins round (Math.round takes -0.5 up to 0).
  function roundAway(v) {
    return v < 0 ? -Math.round(-v) : Math.round(v);
  }
  // To 0.01, on the decimal value (1.005 gives 1.01, not the 1.00 its binary form would round to).
  function round2(v) {
    return roundAway(Number((v * 100).toPrecision(12))) / 100;
  }

  function mapDrive(drive, x) {
    var pts = (drive && drive.points) || [];
    if (!pts.length) return 0;
    x = clamp01(x);
    var v = pts[pts.length - 1][1];
    if (drive.stairs) {
      // Each point's value holds up to the next point.
      v = pts[0][1];
      for (var k = 1; k < pts.length && pts[k][0] <= x; k++) v = pts[k][1];
    } else if (x < pts[pts.length - 1][0]) {
      for (var i = 1; i < pts.length; i++) {
        if (pts[i][0] >= x) {
          var a = pts[i - 1];
          var b = pts[i];
          var len = b[0] - a[0];
          v = len > 0 ? a[1] + (b[1] - a[1]) * (x - a[0]) / len : a[1];
          break;
        }
      }
    }
    return drive.step || drive.stairs ? roundAway(v) : round2(v);
  }

  function realOf(m, x) {
    x = clamp01(x);
    if (m.steps) return Math.round(x * (m.steps - 1));
    if (Array.isArray(m.range)) return m.range[0] + x * (m.range[1] - m.range[0]);
    return 100 * x;
  }
  function normOf(m, real) {
    if (m.steps) return m.steps > 1 ? real / (m.steps - 1) : 0;
    if (Array.isArray(m.range)) return m.range[1] === m.range[0] ? 0 : (real - m.range[0]) / (m.range[1] - m.range[0]);
    return real / 100;
  }

  function make(desc) {
    desc = desc || {};
    var macros = (desc.macros || []).slice();
    var byKey = {};
    macros.forEach(function (m) { byKey[m.key] = m; });
    var presets = desc.presets || {};

    function drive(key, x) {
      var m = byKey[key];
      var out = {};
      if (!m) return out;
      (m.drives || []).forEach(function (d) { out[d.param] = mapDrive(d, x); });
      return out;
    }

    function presetParams(name) {
      if (!Object.prototype.hasOwnProperty.call(presets, name)) return undefined;
      var p = presets[name] || {};
      var positions = p.macros || {};
      var out = {};
      macros.forEach(function (m) {
        if (!Object.prototype.hasOwnProperty.call(positions, m.key)) return;
        var pos = positions[m.key];
        var x = m.steps ? (m.steps > 1 ? pos / (m.steps - 1) : 0) : pos;
        out[m.key] = round2(realOf(m, x));
        var driven = drive(m.key, x);
        Object.keys(driven).forEach(function (k) { out[k] = driven[k]; });
      });
      var params = p.params || {};
      Object.keys(params).forEach(function (k) { out[k] = params[k]; });
      return out;
    }

    return {
      macros: macros,
      byKey: byKey,
      drive: drive,
      presetParams: presetParams,
      realOf: realOf,
      normOf: normOf,
      mapDrive: mapDrive,
      PRESETS: presets
    };
  }

  // The parameter mirror's common rows: a percentage (0 to 100) and an off / on switch.
  function percentParam(name, def) {
    return { name: name, min: 0, max: 100, default: def };
  }
  function switchParam(name, def) {
    return { name: name, type: 'bool', min: 0, max: 1, default: def };
  }

  // A page's macro module: the maps of make over own.MACROS and own.PRESETS, carrying what the page gives in own
  // (its tables, copy and functions) as its own fields.
  function page(own) {
    return Object.assign(make({ macros: own.MACROS || [], presets: own.PRESETS || {} }), own);
  }

  // ---- Value texts of the Advanced dials ----
  // To 0.1 dB: "+8 dB", "\u22122.5 dB" (the minus sign), "0 dB".
  function formatDb(v) {
    var r = roundAway(Number((v * 10).toPrecision(12))) / 10;
    return (r > 0 ? '+' : r < 0 ? '\u2212' : '') + Math.abs(r) + ' dB';
  }
  // A mix in %: "full effect" from 99.95, "original" to 0.05, else the whole percentage.
  function formatBlend(v) {
    if (v >= 99.95) return 'full effect';
    if (v <= 0.05) return 'original';
    return roundAway(v) + ' %';
  }
  // A switch: "on" from 0.5.
  function formatOnOff(v) {
    return v >= 0.5 ? 'on' : 'off';
  }

  root.NuvelCleanMacros = { mapDrive: mapDrive, make: make, page: page, percentParam: percentParam,
    switchParam: switchParam, round2: round2, roundAway: roundAway, formatDb: formatDb, formatBlend: formatBlend,
    formatOnOff: formatOnOff };
})(typeof globalThis !== 'undefined' ? globalThis : this);
