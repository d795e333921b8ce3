/* NUVEL preset name rules, the same as the plug-in's (a name typed here and the name the plug-in stores agree
 * byte for byte), and the message tag of the JSON commands. Adds NuvelRack.presets and NuvelRack.PRESET_MSG_TAG. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;

  var MAX_NAME_BYTES = 63;
  var PRESET_MSG_TAG = 7001;

  // UTF-8 length of one code point as JavaScript holds it (a lone surrogate encodes as U+FFFD, 3 bytes).
  function codePointBytes(cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
  }

  function utf8Length(text) {
    var n = 0;
    for (var ch of String(text)) n += codePointBytes(ch.codePointAt(0));
    return n;
  }

  function isSpace(cp) {
    return cp === 0x20 || cp === 0x09 || cp === 0x0a || cp === 0x0d || cp === 0xa0;
  }
  function isDropped(cp) {
    return cp < 0x20 || cp === 0x7f || (cp >= 0x80 && cp <= 0x9f) || cp === 0x2028 || cp === 0x2029 ||
      (cp >= 0xd800 && cp <= 0xdfff);
  }

  function sanitizeName(text) {
    var out = '';
    var bytes = 0;
    var pending = false;
    for (var ch of String(text == null ? '' : text)) {
      var cp = ch.codePointAt(0);
      if (isSpace(cp)) {
        pending = out.length > 0;
        continue;
      }
      if (isDropped(cp)) continue;
      var need = bytes + (pending ? 1 : 0) + codePointBytes(cp);
      if (need > MAX_NAME_BYTES) break;
      if (pending) out += ' ';
      out += ch;
      bytes = need;
      pending = false;
    }
    return out;
  }

  function lowerAscii(text) {
    return String(text).replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
  }
  function sameName(a, b) {
    return lowerAscii(a) === lowerAscii(b);
  }

  function displayName(current) {
    if (!current) return '\u2014';
    if (current.name) return String(current.name);
    if (current.kind === 'none') return 'No preset';
    return '\u2014';
  }

  function findUser(names, name) {
    if (!Array.isArray(names)) return -1;
    for (var i = 0; i < names.length; i++) {
      if (sameName(names[i], name)) return i;
    }
    return -1;
  }

  R.presets = {
    MAX_NAME_BYTES: MAX_NAME_BYTES,
    PRESET_MSG_TAG: PRESET_MSG_TAG,
    utf8Length: utf8Length,
    sanitizeName: sanitizeName,
    sameName: sameName,
    displayName: displayName,
    findUser: findUser
  };
  R.PRESET_MSG_TAG = PRESET_MSG_TAG;
})(typeof globalThis !== 'undefined' ? globalThis : this);
