/* The MORRET page: the KEY row, MORRET and HUMAN over the pitch picture (sung and tuned against the key's note
 * lines), the tuning pill with its panel, the offer of the key YORVEL found, Advanced with the corrector's real
 * parameters. Talks to the plug-in only through NuvelRack: gestures and the messages 6 (closed offer) and 7 (send
 * the key file) out; values, the macro links, the pitch records and the "keyfile" message in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelMorretMacros;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    kKey: 0, kScale: 1, kNoteC: 2, kRefPitch: 14, kSpeed: 15, kInputType: 16, kQuality: 17, kFormant: 18, kMix: 19,
    kMorretIn: 20, kTrack: 21, kHumanize: 22, kNatVib: 23, kMorret: 24, kHuman: 25, kTuning: 26, kClamp: 27,
    kCleanNotes: 28, kCleanArrivals: 29, kCleanBreaks: 30, kDecisive: 31
  };
  var CTRL_TAG_PITCH = 1;
  var MSG_TAG_PITCH = 2;
  var CTRL_TAG_MACRO_LINKS = 101;
  var MSG_TAG_CLOSED = 6;
  var MSG_TAG_KEY_REQUEST = 7;
  var KEY_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

  var params = [
    { name: 'Key', type: 'enum', min: 0, max: 11, default: 0 },
    { name: 'Scale', type: 'enum', min: 0, max: 6, default: 0 }
  ];
  KEY_NAMES.forEach(function (n) { params.push({ name: 'Note ' + n, type: 'bool', min: 0, max: 1, default: 1 }); });
  params.push(
    { name: 'A4', min: 415, max: 466.2, default: 440 },
    { name: 'Retune Speed', min: 0, max: 400, default: 0 },
    { name: 'Input Type', type: 'enum', min: 0, max: 2, default: 1 },
    { name: 'Quality', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Formant', min: -12, max: 12, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Morret In', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Humanize', min: 0, max: 100, default: 0 },
    { name: 'Natural Vibrato', min: -12, max: 12, default: 0 },
    { name: 'Morret', min: 0, max: 100, default: 10 },
    { name: 'Human', min: 0, max: 100, default: 50 },
    { name: 'Tuning', min: 415.3, max: 466.2, default: 440 },
    { name: 'Output Clamp', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Clean Note Changes', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Clean Arrivals', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Clean Breaks', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Decisive', type: 'bool', min: 0, max: 1, default: 0 }
  );

  function real(idx) {
    var v = R.valueReal(idx);
    return typeof v === 'number' && isFinite(v) ? v : R.param(idx)['default'];
  }
  function whole(idx) {
    return Math.round(real(idx));
  }
  function notesOn() {
    var on = [];
    for (var i = 0; i < 12; i++) on.push(real(P.kNoteC + i) >= 0.5);
    return on;
  }
  function setReal(idx, v) {
    R.gesture(idx, R.math.toNormalized(R.param(idx), v));
  }

  // ---- Advanced ----
  function pct(v) {
    return Math.round(v) + ' %';
  }
  var onOff = C.formats.onOff;
  var ADVANCED = [
    { id: 'morret-speed', idx: P.kSpeed, name: 'Retune speed', format: M.speedText,
      info: 'How fast a note is pulled onto its pitch. Towards 0: at once, the hard effect. Towards 100: slowly, ' +
        'the singer\'s slides kept. MORRET sets it for you.' },
    { id: 'morret-humanize', idx: P.kHumanize, name: 'Humanize', format: pct,
      info: 'Leaves long notes a little freer. Towards 0: every note held exactly. Towards 100: long notes keep ' +
        'their life. HUMAN sets it for you.' },
    { id: 'morret-vibrato', idx: P.kNatVib, name: 'Natural vibrato', format: M.vibratoText,
      info: 'Scales the vibrato as sung. Towards 0: none left, dead steady. Towards 100: more than was sung. ' +
        'HUMAN sets it for you.' },
    { pill: ['Any', 'Major', 'Minor', 'Harmonic minor', 'Major pentatonic', 'Minor pentatonic', 'Custom'],
      id: 'morret-scale', idx: P.kScale, name: 'Scale',
      info: 'The notes of the key. Any lets every note through; Custom takes the notes switched on in the KEY row.' },
    { choice: ['Low voice', 'Normal voice', 'High voice'], id: 'morret-input', idx: P.kInputType, name: 'Input type',
      info: 'The range the pitch is looked for in. Low voice: deep male voices. Normal voice: most voices. High ' +
        'voice: high and female voices, with less delay.' },
    { choice: ['Fast', 'Studio'], id: 'morret-quality', idx: P.kQuality, name: 'Quality',
      info: 'Fast: a short delay, good while recording. Studio: listens further ahead for surer notes, with more ' +
        'delay.' },
    { id: 'morret-formant', idx: P.kFormant, name: 'Formant', format: M.formantText,
      info: 'Moves the character of the voice without changing the notes. Towards 0: deeper, larger. Towards 100: ' +
        'brighter, smaller. Leave it in the middle for the voice as it is.' },
    { id: 'morret-mix', idx: P.kMix, name: 'Mix', format: pct,
      info: 'Mixes the tuned vocal with the original. Towards 0: only the original. Towards 100: only the tuned ' +
        'one; the MIX in the top bar is the same control.' },
    { id: 'morret-a4', idx: P.kRefPitch, name: 'A4', format: function (v) { return v.toFixed(1) + ' Hz'; },
      info: 'The reference pitch the notes are tuned to. The tuning pill in the top bar sets it for you.' },
    { 'switch': true, id: 'morret-clamp', idx: P.kClamp, name: 'Output clamp', format: onOff,
      text: 'Nothing louder than full scale',
      info: 'Cuts anything over full scale at the output. On: never louder than full scale. Off: the output as ' +
        'it comes.' },
    { 'switch': true, id: 'morret-clean-notes', idx: P.kCleanNotes, name: 'Clean note changes', format: onOff,
      text: 'Note changes stay on pitch',
      info: 'On: a change to a new note goes straight onto its pitch. Off: the older, softer way through it.' },
    { 'switch': true, id: 'morret-clean-arrivals', idx: P.kCleanArrivals, name: 'Clean arrivals', format: onOff,
      text: 'Slides into a note stay out of Human',
      info: 'On: a slide into a note is tuned as it arrives, whatever HUMAN says. Off: HUMAN loosens it too.' },
    { 'switch': true, id: 'morret-clean-breaks', idx: P.kCleanBreaks, name: 'Clean breaks', format: onOff,
      text: 'Voice breaks stay clean',
      info: 'On: short breaks of the voice keep the note and pass cleanly. Off: a break lets the note go.' },
    { 'switch': true, id: 'morret-decisive', idx: P.kDecisive, name: 'Decisive', format: onOff,
      text: 'Every note hit cleanly',
      info: 'On: the note is chosen firmly and held. Off: an unsure pitch may wander between notes.' }
  ];

  // ---- The offer of YORVEL's key ----
  var offer = { record: null, closed: '', heard: false, before: null, confirmUntil: 0, shownOnce: false };
  var loadedAt = Date.now();

  // MORRET's tuning is the A4 in force: the Tuning dial drives it, but a hand-set A4 or a macro's rounding may
  // leave it elsewhere than the dial shows.
  function differs() {
    var r = offer.record;
    return M.differs(r, whole(P.kKey), whole(P.kScale), notesOn(), real(P.kRefPitch));
  }
  function isDue() {
    return differs() && M.offerIdentity(offer.record) !== offer.closed;
  }
  function keyFooter() {
    var r = offer.record;
    if (!differs()) return null;
    var t = M.offerText(r);
    return { text: t.text + ' \u00b7 ' + t.sub, label: M.COPY.use, id: 'morret-key-use', onAction: useIt };
  }

  var win = C.series({
    macros: M,
    P: P,
    params: params,
    picture: C.picture(C.pictures.Morret),
    mix: P.kMix,
    // The bar holds the tuning pill too: Mix sits beside it, the preset line narrows.
    compactBar: true,
    power: P.kMorretIn,
    track: P.kTrack,
    links: CTRL_TAG_MACRO_LINKS,
    topRow: {
      name: 'KEY',
      info: M.COPY.KEY.info,
      infoFooter: keyFooter,
      tracks: [
        { id: 'morret-key', kind: 'key', idx: P.kKey, options: KEY_NAMES, label: 'Key' },
        { id: 'morret-scale-track', idx: P.kScale, options: ['Major', 'Minor', 'Any'], values: [1, 2, 0],
          label: 'Scale' }
      ]
    },
    row: {
      gap: 96,
      items: [
        { type: 'big', id: 'morret-morret', macro: 'kMorret', linkBit: 0, name: 'MORRET' },
        { type: 'big', id: 'morret-human', macro: 'kHuman', linkBit: 1, name: 'HUMAN' }
      ]
    },
    advanced: ADVANCED
  });
  var picture = win.picture;
  var dials = win.series.dials;
  var display = new C.DisplayOffer(win);
  var pill = win.barPill({ id: 'morret-tuning', label: 'Tuning', onClick: openTuning });

  // "Use it": Key, Scale and Tuning as gestures, A4 too (the Tuning dial's curve need not give the A4 it shows);
  // Undo within 5 s puts the three back.
  function useIt() {
    var r = offer.record;
    if (!r) return;
    offer.before = { key: real(P.kKey), scale: real(P.kScale), tuning: real(P.kTuning), a4: real(P.kRefPitch) };
    var take = M.useIt(r);
    setReal(P.kKey, take.key);
    setReal(P.kScale, take.scale);
    setReal(P.kTuning, take.tuning);
    setReal(P.kRefPitch, take.tuning);
    offer.confirmUntil = Date.now() + 5000;
    display.confirm({ text: 'Using ' + r.root + ' ' + r.mode, sub: M.tuningHzText(take.tuning),
      undo: { label: M.COPY.undo, aria: 'Undo', onAction: undo } });
  }
  function undo() {
    var b = offer.before;
    if (!b) return;
    offer.before = null;
    setReal(P.kKey, b.key);
    setReal(P.kScale, b.scale);
    setReal(P.kTuning, b.tuning);
    setReal(P.kRefPitch, b.a4);
    offer.confirmUntil = 0;
    display.clear();
    refresh();
  }
  function notNow() {
    var r = offer.record;
    if (!r) return;
    offer.closed = M.offerIdentity(r);
    R.sendMessage(MSG_TAG_CLOSED, 0, new TextEncoder().encode(offer.closed));
    display.hide();
  }
  function refresh() {
    if (Date.now() < offer.confirmUntil) return;
    if (isDue()) {
      var t = M.offerText(offer.record);
      var atOnce = !offer.shownOnce && Date.now() - loadedAt <= 1500;
      display.offer({ text: t.text, sub: t.sub, now: atOnce,
        action: { label: M.COPY.use, aria: M.COPY.use, onAction: useIt },
        close: { aria: M.COPY.notNow, onClose: notNow } });
      offer.shownOnce = true;
    } else {
      display.hide();
    }
  }

  R.onJSONMessage('keyfile', function (m) {
    offer.heard = true;
    offer.record = m && m.ok === true && m.key && typeof m.key === 'object' ? m.key : null;
    if (m && typeof m.closed === 'string') offer.closed = m.closed;
    refresh();
  });
  // Until the first "keyfile" message, ask for it at load and every second.
  R.sendMessage(MSG_TAG_KEY_REQUEST, 0, null);
  var asking = root.setInterval(function () {
    if (offer.heard) root.clearInterval(asking);
    else R.sendMessage(MSG_TAG_KEY_REQUEST, 0, null);
  }, 1000);
  root.setInterval(refresh, 500);

  // ---- The KEY row and the picture's scale ----
  function keyChanged() {
    var key = whole(P.kKey);
    var scale = whole(P.kScale);
    if (dials['morret-key']) dials['morret-key'].setDim(scale === 0);
    var flats = M.usesFlats(key, scale);
    picture.setScale(M.scaleClasses(key, scale, notesOn()), function (m) { return M.noteName(m, flats); });
    M.STATUS.now.key = M.keyText(key, scale);
    refresh();
  }
  R.onParam(P.kKey, keyChanged);
  R.onParam(P.kScale, keyChanged);
  for (var i = 0; i < 12; i++) R.onParam(P.kNoteC + i, keyChanged);
  R.onParam(P.kTuning, function () {
    pill.set(M.pillText(real(P.kTuning)));
    refresh();
  });
  R.onParam(P.kRefPitch, refresh);
  // ---- The tuning panel ----
  function setTuning(hz) {
    setReal(P.kTuning, hz);
  }
  function openTuning(button) {
    if (C.Pop.isOpenFor(button)) {
      C.Pop.close();
      return;
    }
    C.Pop.open(win, button, {
      title: M.panelTitle(real(P.kTuning)),
      build: function (body) {
        var d = C._dom;
        var row = d.h('div', { class: 'morret-tuning-row', style: 'display:flex;align-items:center;gap:8px;' +
          'justify-content:center;margin:6px 0;font-size:15px;font-weight:600' }, body);
        var down = d.h('button', { type: 'button', id: 'morret-tuning-down', text: '\u2039', 'aria-label': 'One cent down' }, row);
        var value = d.h('button', { type: 'button', id: 'morret-tuning-value', 'aria-label': 'Type a frequency' }, row);
        var up = d.h('button', { type: 'button', id: 'morret-tuning-up', text: '\u203a', 'aria-label': 'One cent up' }, row);
        var cents = d.h('div', { id: 'morret-tuning-cents', style: 'text-align:center;margin-bottom:6px' }, body);
        var reset = d.h('button', { type: 'button', id: 'morret-tuning-reset', class: 'fc-link', text: M.COPY.reset }, body);
        d.h('div', { class: 'morret-tuning-text', style: 'margin-top:8px', text: M.COPY.tuningInfo }, body);
        function show() {
          var hz = real(P.kTuning);
          d.setText(value, M.tuningHzText(hz));
          d.setText(cents, M.centsText(hz));
          var title = body.parentNode && body.parentNode.querySelector('.fc-pop-title');
          if (title) d.setText(title, M.panelTitle(hz));
        }
        function apply(hz) {
          setTuning(hz);
          show();
        }
        down.addEventListener('click', function () { apply(M.nudge(real(P.kTuning), -1)); });
        up.addEventListener('click', function () { apply(M.nudge(real(P.kTuning), 1)); });
        reset.addEventListener('click', function () { apply(440); });
        value.addEventListener('click', function () {
          var input = d.h('input', { type: 'text', id: 'morret-tuning-input', value: real(P.kTuning).toFixed(1) });
          row.replaceChild(input, value);
          input.focus();
          input.select();
          var done = false;
          function finish(take) {
            if (done) return;
            done = true;
            root.removeEventListener('keydown', keys, true);
            var hz = take ? M.parseTuning(input.value) : null;
            if (input.parentNode) row.replaceChild(value, input);
            if (hz !== null) apply(hz);
            else show();
          }
          // Ahead of the panel's own Escape (which closes it): Escape here only cancels the typing.
          function keys(e) {
            if (e.target !== input) return;
            if (e.key === 'Enter') finish(true);
            else if (e.key === 'Escape') {
              e.stopPropagation();
              finish(false);
            }
          }
          root.addEventListener('keydown', keys, true);
          input.addEventListener('blur', function () { finish(true); });
        });
        var stop = R.onParam(P.kTuning, function () {
          if (body.isConnected) show();
          else if (stop) stop();
        });
        show();
      }
    }, { width: 236 });
  }

  // ---- The pitch records ----
  // [n, then n records of time (s), F0 (Hz), target note, confidence, ratio].
  var lastTime = null;
  C.onMessage(CTRL_TAG_PITCH, MSG_TAG_PITCH, function (buffer) {
    var floats = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    if (floats < 1) return;
    var dv = new DataView(buffer);
    var n = Math.min(Math.max(0, Math.trunc(dv.getFloat32(0, true)) || 0), Math.floor((floats - 1) / 5));
    var a4 = real(P.kRefPitch);
    var morret = R.value(P.kMorret);
    var key = whole(P.kKey);
    var flats = M.usesFlats(key, whole(P.kScale));
    var status = win.statusLine;
    for (var k = 0; k < n; k++) {
      var at = 4 * (1 + 5 * k);
      var rec = { time: dv.getFloat32(at, true), f0: dv.getFloat32(at + 4, true), target: dv.getFloat32(at + 8, true),
        confidence: dv.getFloat32(at + 12, true), ratio: dv.getFloat32(at + 16, true) };
      var ms = lastTime === null ? 10 : Math.min(100, Math.max(0, (rec.time - lastTime) * 1000));
      lastTime = rec.time;
      var r = M.readRecord(rec, a4, morret);
      picture.push(r.sung, r.tuned, ms);
      if (r.held !== null) M.STATUS.now.note = M.noteName(r.held, flats);
      status.push(r.state, ms, r.voiced, false);
    }
    status.flush();
  });

  keyChanged();
  root.MORRET = { app: win, P: P, picture: picture, status: win.statusLine, offer: offer, display: display };
})(window);
