/* The VASKO page: BODY and AIR over the glass (the vocal's spectrum and the EQ's response), Advanced with the
 * global settings, a band editor for the first five bands and the analyser choice. Talks to the plug-in only
 * through NuvelRack: gestures out; values, the curve and the spectrum in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelVaskoMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var BASE = 11;
  var NB = 24;
  var BP = 17;
  function bi(b, f) {
    return BASE + b * BP + f;
  }
  var F = { used: 0, type: 1, freq: 2, gain: 3, q: 4, propQ: 5, slope: 6, channel: 7 };
  var P = {
    kOutputGain: 0, kScale: 1, kAutoGain: 2, kPhase: 3, kQuality: 4, kEqIn: 5, kAnalyzer: 6, kAnalyzerRes: 7,
    kAnalyzerHold: 8, kAnalyzerFreeze: 9, kDisplayRange: 10, kTrack: 419, kBody: 420, kAir: 421, kMix: 422
  };
  ['Body', 'Air'].forEach(function (name, i) {
    ['used', 'type', 'freq', 'gain', 'q'].forEach(function (f) {
      P['k' + name + f.charAt(0).toUpperCase() + f.slice(1)] = bi(22 + i, F[f]);
    });
  });
  P.kRumbleUsed = bi(0, F.used);
  P.kRumbleFreq = bi(0, F.freq);
  P.kRumbleSlope = bi(0, F.slope);
  P.kRumbleQ = bi(0, F.q);
  ['Mud', 'Presence', 'Harsh', 'Nasal'].forEach(function (name, i) {
    P['k' + name + 'Used'] = bi(i + 1, F.used);
    P['k' + name + 'Freq'] = bi(i + 1, F.freq);
    P['k' + name + 'Gain'] = bi(i + 1, F.gain);
    P['k' + name + 'Q'] = bi(i + 1, F.q);
  });

  var CTRL_TAG_CURVE = 1;
  var CTRL_TAG_SPECTRUM = 3;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_CURVE = 2;
  var MSG_TAG_SPECTRUM = 4;
  var SLOPES = ['6', '12', '18', '24', '36', '48', '72', '96', 'Brickwall'];
  var LOW_CUT = 6;

  // {on, type, freq, q} of a band's On, Type, Freq and Q defaults.
  function defaultBand(b) {
    switch (b) {
      case 0: return { on: 1, type: LOW_CUT, freq: 100, q: 0.71 };
      case 1: return { on: 1, type: 0, freq: 350, q: 1 };
      case 2: return { on: 1, type: 0, freq: 3000, q: 1 };
      case 3: return { on: 1, type: 0, freq: 7000, q: 2 };
      case 4: return { on: 0, type: 0, freq: 1200, q: 1.5 };
      case 22: return { on: 0, type: 0, freq: 220, q: 0.7 };
      case 23: return { on: 0, type: 2, freq: 10000, q: 0.7 };
      default: return { on: 0, type: 0, freq: 1000, q: 1 };
    }
  }

  var params = [
    { name: 'Output', min: -24, max: 24, default: 0 },
    { name: 'Scale', min: 0, max: 200, default: 100 },
    { name: 'Auto Gain', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Phase', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Quality', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'EQ In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Analyzer', type: 'enum', min: 0, max: 3, default: 3 },
    { name: 'Resolution', type: 'enum', min: 0, max: 4, default: 2 },
    { name: 'Peak Hold', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Freeze', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Display Range', type: 'enum', min: 0, max: 3, default: 2 }
  ];
  function declareBand(b) {
    var d = defaultBand(b);
    var band = function (name, o) { params.push(Object.assign({ name: 'B' + (b + 1) + ' ' + name }, o)); };
    band('On', { type: 'bool', min: 0, max: 1, default: d.on });
    band('Type', { type: 'enum', min: 0, max: 7, default: d.type });
    band('Freq', { min: 10, max: 30000, default: d.freq, display: 1 });
    band('Gain', { min: -30, max: 30, default: 0 });
    band('Q', { min: 0.1, max: 40, default: d.q, display: 1 });
    band('Prop Q', { type: 'bool', min: 0, max: 1, default: 0 });
    band('Slope', { type: 'enum', min: 0, max: 8, default: 1 });
    band('Channel', { type: 'enum', min: 0, max: 4, default: 0 });
    band('Solo', { type: 'bool', min: 0, max: 1, default: 0 });
    band('Bypass', { type: 'bool', min: 0, max: 1, default: 0 });
    band('Dynamic', { type: 'bool', min: 0, max: 1, default: 0 });
    band('Auto Thresh', { type: 'bool', min: 0, max: 1, default: 1 });
    band('Threshold', { min: -60, max: 12, default: 0 });
    band('Range', { min: -30, max: 30, default: -6 });
    band('Auto Times', { type: 'bool', min: 0, max: 1, default: 1 });
    band('Attack', { min: 0.5, max: 100, default: 5, display: 1 });
    band('Release', { min: 5, max: 2000, default: 120, display: 1 });
  }
  for (var b = 0; b < NB; b++) declareBand(b);
  params.push({ name: 'Track', type: 'bool', min: 0, max: 1, default: 0 });
  params.push({ name: 'Body', min: 0, max: 100, default: 50 });
  params.push({ name: 'Air', min: 0, max: 100, default: 50 });
  params.push({ name: 'Mix', min: 0, max: 100, default: 100 });

  // ---- Texts ----
  // Halves away from zero, as the plug-in's own texts.
  var db = root.NuvelCleanMacros.formatDb;
  function hz(v) {
    if (v >= 1000) return (v / 1000).toFixed(v >= 10000 ? 1 : 2) + ' kHz';
    return Math.round(v) + ' Hz';
  }
  function shortHz(v) {
    if (v >= 1000) return Math.round(v / 100) / 10 + ' kHz';
    return Math.round(v) + ' Hz';
  }
  function slopeText(i) {
    i = Math.round(i);
    if (i === SLOPES.length - 1) return 'brickwall';
    return (SLOPES[i] !== undefined ? SLOPES[i] : String(i)) + ' dB/oct';
  }
  function percent(v) {
    return Math.round(v) + ' %';
  }

  // ---- The window ----
  var BANDS = [
    { n: 1, role: 'Rumble', info: 'Takes the rumble below the voice away (a low cut): the room, the stand, the wind. ' +
      'On: everything below its frequency is cut. Off: the band does nothing. Leave it on for almost every vocal.' },
    { n: 2, role: 'Mud', info: 'Where a voice gets boxy and muddy. On: the band cuts or adds there, as Amount sets. ' +
      'Off: the band does nothing. Turn it on and cut a little when the vocal sounds boxy; add a little for warmth.' },
    { n: 3, role: 'Presence', info: 'Where a voice sits up front. On: the band cuts or adds there, as Amount sets. ' +
      'Off: the band does nothing. Raise it to make the vocal upfront and aggressive; cut it to smooth it.' },
    { n: 4, role: 'Harsh', info: 'Where a voice gets sharp and tiring. On: the band cuts or adds there, as Amount ' +
      'sets. Off: the band does nothing. Turn it on and cut a little to take the edge off.' },
    { n: 5, role: 'Nasal', info: 'Where a voice sounds nasal or honky. On: the band cuts or adds there, as Amount ' +
      'sets. Off: the band does nothing (off until you switch it on, +). Turn it on and cut a little when the ' +
      'voice honks.' }
  ];

  var chosen = 0;
  function isCut(b) {
    return Math.round(R.valueReal(bi(b, F.type))) === LOW_CUT;
  }
  function isOn(b) {
    return R.value(bi(b, F.used)) >= 0.5;
  }
  // Bandwidth in octaves, or the plain Q for a Low Cut.
  function widthText(q) {
    if (isCut(chosen)) return 'Q ' + q.toFixed(2);
    return (2 / Math.LN2 * Math.asinh(1 / (2 * q))).toFixed(1) + ' oct';
  }

  // The band editor's two elements go into Advanced as they are; they are filled once the series is built.
  var doc = root.document;
  var rowEl = doc.createElement('div');
  rowEl.id = 'eq-bands';
  rowEl.className = 'fc-band-editor';
  var onsEl = doc.createElement('div');

  var ADVANCED = [
    { id: 'eq-output', idx: P.kOutputGain, name: 'Output', format: db,
      info: 'The level after the EQ. Towards 0: quieter. Towards 100: louder. Use it to match the level with the ' +
        'EQ on and off.' },
    { id: 'eq-scale', idx: P.kScale, name: 'Scale', format: percent,
      info: 'Scales every band\'s boost or cut at once (100 % = as set). Towards 0: the bands do nothing. Towards ' +
        '100: twice as strong. Use it to make the whole curve gentler or bolder in one move.' },
    C.eqItems.autoGain('eq-autogain', P.kAutoGain),
    C.eqItems.phase('eq-phase', P.kPhase),
    { id: 'eq-body-freq', idx: P.kBodyFreq, name: 'Body at', format: hz,
      info: 'Where BODY works (a broad bell). Towards 0: lower, the chest of the voice. Towards 100: higher, the ' +
        'boxy middle. Move it to the spot that sounds thick on this voice.' },
    { id: 'eq-air-freq', idx: P.kAirFreq, name: 'Air from', format: hz,
      info: 'Where AIR starts (a high shelf). Towards 0: lower, more of the voice\'s top. Towards 100: higher, only ' +
        'the very top. Lower it for presence, raise it for air only.' },
    C.eqItems.quality('eq-quality', P.kQuality),
    { custom: rowEl, slots: 4 },
    { custom: onsEl, slots: 1 },
    { id: 'eq-band-freq', idx: bi(0, F.freq), name: 'Frequency', format: hz,
      info: 'Where the chosen band works. Towards 0: lower in the voice. Towards 100: higher. Sweep it with some ' +
        'boost to find the spot, then set the amount.' },
    { id: 'eq-band-amount', idx: bi(0, F.gain), name: 'Amount', format: db,
      info: 'How much the chosen band raises or cuts. Towards 0: a deep cut. Towards 100: a big boost (the middle ' +
        'leaves it alone). Small cuts usually sound more natural than big boosts.' },
    { pill: SLOPES.map(function (s, i) { return slopeText(i); }), id: 'eq-band-steep', idx: bi(0, F.slope),
      name: 'Amount', shareSlot: true,
      info: 'How steeply Rumble cuts below its frequency. 6 \u2013 12 dB/oct: a soft slope that also touches the ' +
        'voice. 18 \u2013 24 dB/oct: firmer. 36 dB/oct \u2013 brickwall: the rumble gone without touching the ' +
        'voice. Use steep on a vocal; gentle when the cut sounds abrupt.' },
    { id: 'eq-band-width', idx: bi(0, F.q), name: 'Width', format: widthText,
      info: 'How wide the chosen band is. Towards 0: wide, it touches more of the voice around its frequency. ' +
        'Towards 100: narrow, only the exact spot. Go narrow for a ringing spot, wide for a change of tone.' },
    { choice: ['Off', 'Before', 'After', 'Both'], aria: ['Off', 'Pre', 'Post', 'Pre + post'], id: 'eq-analyzer',
      idx: P.kAnalyzer, name: 'Analyser',
      info: 'What the window\'s grey mountain shows. Off: nothing. Before: the vocal before Vasko. After: the ' +
        'vocal after it. Both: the two together. Use Both to see what your settings change.' }
  ];

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Vasko),
    mix: P.kMix,
    power: P.kEqIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'vasko-body', macro: 'kBody', linkBit: 0, name: 'BODY' },
        { type: 'big', id: 'vasko-air', macro: 'kAir', linkBit: 1, name: 'AIR' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;

  var advById = {};
  ADVANCED.forEach(function (item, i) { if (item.id) advById[item.id] = win.series.adv[i]; });
  var freqDial = advById['eq-band-freq'];
  var amountDial = advById['eq-band-amount'];
  var steepPill = advById['eq-band-steep'];
  var widthDial = advById['eq-band-width'];

  // ---- The band editor ----
  var group = doc.createElement('div');
  group.className = 'fc-track fc-band-row';
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', 'Band');
  rowEl.appendChild(group);
  var buttons = BANDS.map(function (info, i) {
    var btn = doc.createElement('button');
    btn.type = 'button';
    btn.className = 'fc-seg fc-band-btn';
    btn.id = 'eq-band-' + info.n;
    btn.setAttribute('data-band', String(i));
    btn.addEventListener('click', function () {
      if (i === 4 && !isOn(4)) R.gesture(bi(4, F.used), 1);
      setBand(i);
    });
    group.appendChild(btn);
    return btn;
  });
  var onSwitches = BANDS.map(function (info, i) {
    var block = new C.SwitchBlock({ idx: bi(i, F.used), id: 'eq-band-on-' + info.n, name: 'Band on',
      text: 'Uses this band', small: true, cls: 'fc-adv-switch',
      info: { title: info.n + ' \u00b7 ' + info.role, text: info.info } });
    onsEl.appendChild(block.el);
    return block;
  });

  function refreshRow() {
    var list = [];
    BANDS.forEach(function (info, i) {
      var on = isOn(i);
      var freq = R.valueReal(bi(i, F.freq));
      var text = info.n + ' \u00b7 ' + info.role + ' ' + shortHz(freq);
      var plus = i === 4 && !on;
      var btn = buttons[i];
      var shown = plus ? '+' : text;
      if (btn.textContent !== shown) btn.textContent = shown;
      btn.setAttribute('aria-label', plus ? 'Add ' + text : text);
      btn.classList.toggle('on', i === chosen);
      btn.setAttribute('aria-pressed', i === chosen ? 'true' : 'false');
      btn.classList.toggle('fc-band-off', !on && !plus);
      btn.classList.toggle('fc-band-plus', plus);
      list.push({ n: info.n, hz: freq, on: on, chosen: i === chosen });
    });
    if (picture) picture.setBands(list);
  }

  function setBand(b) {
    b = Math.max(0, Math.min(BANDS.length - 1, Math.round(Number(b)) || 0));
    chosen = b;
    freqDial.rebind(bi(b, F.freq), { format: hz });
    var cut = isCut(b);
    if (b === 0 && cut) {
      win.advAlt(amountDial.el, false);
      win.advAlt(steepPill.el, true);
    } else {
      if (cut) amountDial.rebind(bi(b, F.slope), { format: slopeText });
      else amountDial.rebind(bi(b, F.gain), { format: db });
      win.advAlt(amountDial.el, true);
      win.advAlt(steepPill.el, false);
    }
    widthDial.rebind(bi(b, F.q), { format: widthText });
    onSwitches.forEach(function (s, i) { s.el.hidden = i !== b; });
    refreshRow();
  }

  BANDS.forEach(function (info, i) {
    [F.used, F.freq, F.gain, F.q, F.slope].forEach(function (f) {
      R.onParam(bi(i, f), function (n, source) { if (source !== 'init') refreshRow(); });
    });
    R.onParam(bi(i, F.type), function (n, source) { if (source !== 'init' && i === chosen) setBand(i); });
  });
  picture.onChoose = function (n) { setBand(n - 1); };
  setBand(0);

  // ---- BODY and AIR tags on the curve ----
  // A macro band's tag: at its own frequency once its On is set, else at the band's default; none at 50.
  function tagAt(dialIdx, onIdx, freqIdx, fallback) {
    if (!(Math.abs(R.valueReal(dialIdx) - 50) > 0.5)) return null;
    return R.value(onIdx) >= 0.5 ? R.valueReal(freqIdx) : fallback;
  }
  function updateTags() {
    picture.setTags({
      body: tagAt(P.kBody, P.kBodyUsed, P.kBodyFreq, 220),
      air: tagAt(P.kAir, P.kAirUsed, P.kAirFreq, 10000)
    });
  }
  [P.kBody, P.kAir, P.kBodyUsed, P.kBodyFreq, P.kAirUsed, P.kAirFreq].forEach(function (idx) {
    R.onParam(idx, function (n, source) { if (source !== 'init') updateTags(); });
  });
  updateTags();

  // The picture shows the band marks while Advanced is open and the tags while it is closed.
  var setAdvanced = win.setAdvanced;
  win.setAdvanced = function (open, ask) {
    setAdvanced.call(win, open, ask);
    picture.setAdvanced(win.advancedOpen);
  };
  picture.setAdvanced(win.advancedOpen);

  R.afterParamsInfo(function () {
    setBand(chosen);
    updateTags();
  });

  // ---- The plug-in's display messages ----
  C.onFeedBlock(CTRL_TAG_SPECTRUM, MSG_TAG_SPECTRUM, function (block) {
    picture.setSpectrum(block.lo, block.hi, block.values);
    var loudest = -Infinity;
    block.values.forEach(function (v) { if (v > loudest) loudest = v; });
    win.statusLine.pushFrame(M.vaskoState(R.value(P.kBody), R.value(P.kAir)), loudest > -80);
  });
  C.onMessage(CTRL_TAG_CURVE, MSG_TAG_CURVE, function (buffer) {
    var block = C.readFeedBlock(buffer, 4);
    if (block) picture.setCurve(block.lo, block.hi, block.values);
  });

  root.VASKO = {
    app: win,
    P: P,
    picture: picture,
    status: win.statusLine,
    setBand: setBand,
    band: function () { return chosen; },
    BANDS: BANDS
  };
})(window);
