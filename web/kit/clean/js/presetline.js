/* NUVEL factory line: the plug-in's own list of factory presets with their hint lines, the optional chains, and
 * the grouping of the factory presets the preset card shows. Creates the page global NuvelClean. */
(function (root) {
  'use strict';
  var C = root.NuvelClean = root.NuvelClean || {};

  var SHARED = ['Natural', 'Male Rap', 'Male Melodic', 'Deep Male', 'Female Pop', 'Female Soft', 'Female Rap',
    'Aggressive', 'Bright & Airy', 'Warm & Vintage', 'Background Vocals', 'Spoken Word'];

  C.PRESET_LINE = SHARED.map(function (name) { return { name: name, hint: '' }; });
  C.CHAINS = Array.isArray(root.NuvelChainList) ? root.NuvelChainList : [];

  var line = C.PRESET_LINE.slice();

  C.setLine = function (list) {
    if (!Array.isArray(list) || list.length === 0) return;
    line = list.map(function (e) {
      e = e || {};
      return { name: String(e.name == null ? '' : e.name), hint: e.hint == null ? '' : String(e.hint) };
    });
  };
  C.line = function () { return line; };

  function lineEntry(name) {
    for (var i = 0; i < line.length; i++) if (line[i].name === name) return line[i];
    return null;
  }
  C.hintOf = function (name) {
    var e = lineEntry(name);
    return e ? e.hint : '';
  };

  // The chain a factory preset name belongs to: the chain's own name, or the name, " · " and a number.
  C.chainOf = function (name) {
    name = String(name);
    for (var i = 0; i < C.CHAINS.length; i++) {
      var chain = C.CHAINS[i];
      if (!chain || typeof chain.name !== 'string') continue;
      if (name === chain.name) return chain;
      var prefix = chain.name + ' \u00b7 ';
      if (name.indexOf(prefix) === 0 && /^\d+$/.test(name.slice(prefix.length))) return chain;
    }
    return null;
  };
  C.isChain = function (name) { return C.chainOf(name) !== null; };

  C.chainInfo = function (chain) {
    var notes = chain.notes || {};
    var text = chain.name + ' \u2014 put these on the vocal in this order, and pick this preset in each: ';
    (chain.optional || []).forEach(function (o) {
      text += o[0] + ' first ' + o[1] + ' (optional), ';
    });
    text += (chain.steps || []).map(function (s, i) {
      var part = (i + 1) + ' ' + s[0];
      if (s[1] !== 0) part += ' \u00b7 ' + s[1];
      if (notes[s[0]]) part += ' ' + notes[s[0]];
      return part;
    }).join(', ');
    text += '. ';
    var leaves = chain.leaves || {};
    text += Object.keys(leaves).map(function (p) { return p + ' keeps your ' + leaves[p] + '.'; }).join(' ');
    return text.trim();
  };

  C.groups = function (names) {
    var out = { line: [], chains: [], other: [] };
    (names || []).forEach(function (name, index) {
      var item = { name: name, index: index };
      if (lineEntry(name)) out.line.push(item);
      else if (C.isChain(name)) out.chains.push(item);
      else out.other.push(item);
    });
    return out;
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
