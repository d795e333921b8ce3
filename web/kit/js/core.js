/* NUVEL page bridge: the page's mirror of the plug-in's parameters, the gesture protocol, the messages to the
 * plug-in and the calls the plug-in evaluates in the page (SPVFD, SCVFD, SCMFD, SAMFD, SMMFD, SSMFD).
 * Creates the page global NuvelRack. Draws nothing. Loaded first by every page. */
(function (root) {
  'use strict';

  var params = [];          // declared parameter records, by index
  var values = [];          // normalised values, by index (undeclared indices may hold a value set from the page)
  var listeners = [];       // index -> Set of fn(norm, source)
  var activeGestures = new Set();
  var controlValueHandlers = new Map();
  var controlMessageHandlers = new Map();
  var jsonHandlers = new Map();
  var jsonListeners = new Map();
  var afterParams = [];

  // ---- Mapping (pure) ----
  function isDiscrete(p) {
    return !!p && (p.type === 'enum' || p.type === 'int' || p.type === 'bool');
  }
  function steps(p) {
    return isDiscrete(p) ? Math.round(p.max - p.min) + 1 : 0;
  }
  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }
  function isLog(p) {
    return p.display === 1 && p.min > 0;
  }
  function toValue(p, n) {
    n = clamp01(n);
    if (isDiscrete(p)) return Math.round(p.min + n * (p.max - p.min));
    if (isLog(p)) return p.min * Math.pow(p.max / p.min, n);
    return p.min + n * (p.max - p.min);
  }
  function toNormalized(p, v) {
    if (p.max === p.min) return 0;
    if (isLog(p)) return clamp01(Math.log(v / p.min) / Math.log(p.max / p.min));
    return clamp01((v - p.min) / (p.max - p.min));
  }
  function quantize(p, n) {
    var s = steps(p);
    if (s > 1) return Math.round(clamp01(n) * (s - 1)) / (s - 1);
    return clamp01(n);
  }

  // ---- Base64 ----
  // A typed-array view contributes its own bytes only (byteOffset, byteLength), never the rest of its buffer.
  function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (data && typeof data.byteLength === 'number' && typeof data.slice === 'function') {
      return new Uint8Array(data); // an ArrayBuffer from another realm
    }
    return null;
  }
  function encodeBase64(data) {
    var bytes = bytesOf(data);
    if (!bytes) return '';
    var text = '';
    var CHUNK = 0x8000;
    for (var i = 0; i < bytes.length; i += CHUNK) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(bytes.length, i + CHUNK)));
    }
    return root.btoa(text);
  }
  // Returns a fresh ArrayBuffer of exactly the decoded bytes; throws on text that is not base64.
  function decodeBase64(text) {
    var bin = root.atob(String(text == null ? '' : text));
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  }
  function utf8Encode(text) {
    return new root.TextEncoder().encode(text);
  }
  function utf8Decode(buffer) {
    return new root.TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(buffer));
  }

  // ---- Outbound ----
  function post(message) {
    if (typeof root.IPlugSendMsg === 'function') {
      root.IPlugSendMsg(message);
    } else if (NuvelRack.debug && root.console) {
      root.console.log('IPlugSendMsg (no host)', JSON.stringify(message));
    }
  }

  function notify(idx, n, source) {
    var set = listeners[idx];
    if (!set) return;
    Array.from(set).forEach(function (fn) { fn(n, source); });
  }

  function defineParams(list) {
    params = [];
    values = [];
    (list || []).forEach(function (entry, i) {
      var rec = Object.assign({ display: 0, type: 'float' }, entry);
      rec.id = i;
      params.push(rec);
      values[i] = toNormalized(rec, rec['default']);
    });
  }

  function beginGesture(idx) {
    if (activeGestures.has(idx)) return;
    activeGestures.add(idx);
    post({ msg: 'BPCFUI', paramIdx: idx | 0 });
  }
  function endGesture(idx) {
    if (!activeGestures.has(idx)) return;
    activeGestures.delete(idx);
    post({ msg: 'EPCFUI', paramIdx: idx | 0 });
  }
  function setFromUI(idx, n) {
    var p = params[idx];
    n = p && isDiscrete(p) ? quantize(p, n) : clamp01(n);
    if (n === values[idx]) return;
    values[idx] = n;
    notify(idx, n, 'ui');
    post({ msg: 'SPVFUI', paramIdx: idx | 0, value: n });
  }

  function sendMessage(msgTag, ctrlTag, bytes) {
    var data = bytes == null ? 0 : encodeBase64(bytes);
    post({ msg: 'SAMFUI', msgTag: msgTag, ctrlTag: ctrlTag, data: data });
  }

  function applyParamsInfo(message) {
    if (!Array.isArray(message.params)) return;
    message.params.forEach(function (e) {
      if (!e || typeof e !== 'object') return;
      var p = typeof e.id === 'number' && e.id >= 0 && e.id % 1 === 0 ? params[e.id] : undefined;
      if (!p) return;
      if (typeof e.name === 'string') p.name = e.name;
      if (typeof e.min === 'number') p.min = e.min;
      if (typeof e.max === 'number') p.max = e.max;
      if (typeof e['default'] === 'number') p['default'] = e['default'];
      if (typeof e.display_type === 'number') p.display = e.display_type;
      if (typeof e.type === 'string' && e.type !== '') p.type = e.type;
    });
    if (typeof NuvelRack.onParamsInfo === 'function') NuvelRack.onParamsInfo();
    afterParams.slice().forEach(function (fn) { fn(); });
  }

  var NuvelRack = {
    debug: false,
    scale: 1,
    defineParams: defineParams,
    param: function (idx) { return params[idx]; },
    paramCount: function () { return params.length; },
    value: function (idx) { return values[idx]; },
    valueReal: function (idx) {
      var p = params[idx];
      return p ? toValue(p, values[idx]) : values[idx];
    },
    onParam: function (idx, fn) {
      if (!listeners[idx]) listeners[idx] = new Set();
      var set = listeners[idx];
      set.add(fn);
      fn(values[idx], 'init');
      return function () { set.delete(fn); };
    },
    beginGesture: beginGesture,
    setFromUI: setFromUI,
    endGesture: endGesture,
    gesture: function (idx, n) {
      beginGesture(idx);
      setFromUI(idx, n);
      endGesture(idx);
    },
    sendMessage: sendMessage,
    sendJSON: function (msgTag, obj) {
      sendMessage(msgTag, -1, utf8Encode(JSON.stringify(obj)));
    },
    onControlValue: function (tag, fn) { controlValueHandlers.set(Number(tag), fn); },
    onControlMessage: function (tag, fn) { controlMessageHandlers.set(Number(tag), fn); },
    onJSONMessage: function (id, fn) { jsonHandlers.set(String(id), fn); },
    alsoOnJSONMessage: function (id, fn) {
      id = String(id);
      if (!jsonListeners.has(id)) jsonListeners.set(id, []);
      jsonListeners.get(id).push(fn);
    },
    afterParamsInfo: function (fn) { afterParams.push(fn); },
    onParamsInfo: null,
    math: {
      isDiscrete: isDiscrete,
      steps: steps,
      clamp01: clamp01,
      toValue: toValue,
      toNormalized: toNormalized,
      quantize: quantize
    },
    base64: { encode: encodeBase64, decode: decodeBase64 }
  };

  // ---- Calls from the plug-in ----
  root.SPVFD = function (idx, n) {
    idx = Math.trunc(Number(idx));
    if (!(idx >= 0) || idx >= params.length) return;
    n = clamp01(Number(n));
    values[idx] = n;
    notify(idx, n, 'host');
  };
  root.SCVFD = function (tag, value) {
    var fn = controlValueHandlers.get(Number(tag));
    if (fn) fn(Number(value));
  };
  root.SCMFD = function (ctrlTag, msgTag, size, data) {
    if (!(Number(size) > 0)) return;
    var fn = controlMessageHandlers.get(Number(ctrlTag));
    if (!fn) return;
    var buffer;
    try {
      buffer = decodeBase64(data);
    } catch (e) {
      return;
    }
    fn(Number(msgTag), buffer);
  };
  root.SAMFD = function (msgTag, size, data) {
    if (Number(msgTag) !== -1 || !Number(size)) return;
    var message;
    try {
      message = JSON.parse(utf8Decode(decodeBase64(data)));
    } catch (e) {
      return;
    }
    if (!message || typeof message !== 'object' || Array.isArray(message)) return;
    var id = message.id;
    if (typeof id !== 'string') return;
    if (id === 'params') {
      applyParamsInfo(message);
      return;
    }
    var handler = jsonHandlers.get(id);
    if (handler) handler(message);
    (jsonListeners.get(id) || []).slice().forEach(function (fn) { fn(message); });
  };
  root.SMMFD = function () {};
  root.SSMFD = function () {};

  root.NuvelRack = NuvelRack;
})(typeof globalThis !== 'undefined' ? globalThis : this);
