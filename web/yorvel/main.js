/* The YORVEL page: the listening pill, the twelve bars of the notes heard, the KEY and TUNING readouts, HOLD,
 * Start over, Advanced (Memory, Sensitivity, Name it), the status sentence and the "Not the right key?" page with
 * three neighbour keys to try. Everything shown comes from the plug-in's view message (35 floats, control tag 1,
 * message tag 2) through NuvelYorvelCopy.view; the page sends parameter gestures, Start over (message tag 3) and
 * a key to try (message tag 4: int32 root, int32 minor; root -1 goes back to the found key). */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var Y = root.NuvelYorvelCopy;
  var T = Y.COPY;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = { kMemory: 0, kSensitivity: 1, kHold: 2, kPower: 3, kTrack: 4, kNaming: 5 };
  var CTRL_TAG_VIEW = 1;
  var MSG_TAG_VIEW = 2;
  var MSG_TAG_START_OVER = 3;
  var MSG_TAG_TRY = 4;
  var OUT_CTRL_TAG = -1;

  var params = [
    { name: 'Memory', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Sensitivity', min: 0, max: 100, default: 50 },
    { name: 'Hold', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Name it', type: 'enum', min: 0, max: 2, default: 0 }
  ];

  function sendTry(rootNote, minor) {
    R.sendMessage(MSG_TAG_TRY, OUT_CTRL_TAG, new Uint8Array(new Int32Array([rootNote, minor ? 1 : 0]).buffer));
  }
  function startOver() {
    R.sendMessage(MSG_TAG_START_OVER, OUT_CTRL_TAG, null);
  }

  var win = C.series({
    title: T.name,
    about: T.about,
    legend: T.legend,
    windowInfo: T.window,
    P: P,
    params: params,
    listening: true,
    picture: C.picture(C.pictures.Yorvel),
    power: P.kPower,
    status: Y.STATUS,
    row: {
      gap: 60,
      items: [
        { type: 'readout', id: 'yorvel-key', name: 'KEY', infoTitle: 'Key', info: T.KEY.info,
          onLink: function () { sendTry(-1, false); } },
        { type: 'readout', id: 'yorvel-tuning', name: 'TUNING', infoTitle: 'Tuning', info: T.TUNING.info, width: 232 },
        { type: 'switch', id: 'yorvel-hold', idx: P.kHold, name: 'HOLD', label: T.HOLD.label, text: T.HOLD.text,
          info: T.HOLD.info }
      ]
    },
    cornerLink: { id: 'yorvel-start-over', label: T.startOver, onClick: startOver },
    advanced: [
      { choice: T.memory.options, id: 'yorvel-memory', idx: P.kMemory, name: T.memory.name, text: T.memory.text,
        info: T.memory.info },
      { id: 'yorvel-sensitivity', idx: P.kSensitivity, name: T.sensitivity.name, scale: T.sensitivity.scale,
        format: function (v) { return Math.round(v) + ' %'; }, info: T.sensitivity.info },
      { choice: T.naming.options, id: 'yorvel-naming', idx: P.kNaming, name: T.naming.name, text: T.naming.text,
        info: T.naming.info }
    ]
  });
  var picture = win.picture;
  var dials = win.series.dials;
  var keyReadout = dials['yorvel-key'];
  var tuningReadout = dials['yorvel-tuning'];
  tuningReadout.el.setAttribute('data-names-tuning', '1');
  win.statusLine.el.setAttribute('data-names-tuning', '1');

  // ---- "Not the right key?" ----
  var notRight = win.cornerLink({ id: 'yorvel-not-right', label: T.notRight, accent: true, left: 92,
    onClick: function () { openWrong(); } });
  notRight.el.hidden = true;
  var pv = win.page({ id: 'yorvel-wrong', h: 540 });
  var left = pv.column(24, 396);
  pv.heading(left, T.wrongHeading);
  pv.step(left, T.step1.title, T.step1.text);
  var step2 = pv.step(left, T.step2.title, '');
  var rightCol = pv.column(452, 244);
  rightCol.style.gap = '8px';
  var tryInfoText = '';
  pv.heading(rightCol, T.tryHeading, { title: T.tryTitle, build: function (body) { body.textContent = tryInfoText; } },
    T.whyKeys);
  var chipRow = pv.chips(rightCol, { id: 'yorvel-chips', onPick: function (c) { sendTry(c.root, c.minor); } });
  var note1 = pv.note(rightCol, T.note1);
  note1.id = 'yorvel-try-note1';
  var note2 = pv.note(rightCol, T.note2);
  note2.id = 'yorvel-try-note2';
  note2.style.marginTop = '6px';
  pv.link(T.back, 24, function () { pv.close(); }, 'yorvel-back');
  pv.link(T.startOver, 76, function () {
    startOver();
    pv.close();
  }, 'yorvel-wrong-start-over');
  var chipsShown = '';

  function openWrong() {
    pv.open();
    redraw();
  }
  function refreshWrong(v) {
    step2.set(Y.fill(T.step2.text, { key: v.foundKey, below: v.below, above: v.above }));
    tryInfoText = Y.fill(T.tryInfo, { key: v.foundKey, rel: v.relKey });
    var shown = v.chips.map(function (c) { return c.name; }).join('|') + '#' + v.lit;
    if (shown === chipsShown) return;
    chipsShown = shown;
    chipRow.set(v.chips.map(function (c) {
      return { root: c.root, minor: c.minor, name: c.name, why: c.why, aria: Y.fill(T.chipAria, { name: c.name }) };
    }), v.lit);
  }

  // ---- The view ----
  var last = null;
  var statusLink = { id: 'yorvel-status-not-right', label: T.notRight, onAction: function () { openWrong(); } };
  var linked = false;

  function redraw() {
    if (!last) return;
    var v = Y.view(last);
    if (win.pageOpen && !v.found) pv.close();
    var index = win.pageOpen ? 6 : v.status;

    keyReadout.set(v.key, v.keySub, v.trying);
    notRight.el.hidden = !v.found;
    if (v.found) refreshWrong(v);
    tuningReadout.set(v.tuning, v.tuningSub, false);

    win.listening.set(v.pill[0], v.pill[1], v.on);
    picture.set(v.profile, v.found, v.root, v.minor);

    var now = Y.STATUS.now;
    now.foundKey = v.foundKey;
    now.cents = v.cents;
    now.hz = v.hz;
    now.near440 = v.near440;
    now.toGo = v.toGo;
    now.lone = v.lone;
    now.drums = v.drums;
    now.why = v.why;
    var wantLink = index === 5 && v.on;
    if (wantLink !== linked) {
      linked = wantLink;
      win.statusLine.setLink(wantLink ? statusLink : null);
    }
    // The level is the sentence's index: never below the line's floor of silence, so it never reads "no audio".
    win.statusLine.push(index, 100, true, false);
    win.statusLine.flush();

    root.YORVEL = { app: win, P: P, picture: picture, status: win.statusLine, page: pv, chips: chipRow,
      openWrong: openWrong, view: v };
  }

  C.onMessage(CTRL_TAG_VIEW, MSG_TAG_VIEW, function (buffer) {
    var count = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    var dv = new DataView(buffer);
    var f = [];
    for (var i = 0; i < count; i++) f.push(dv.getFloat32(4 * i, true));
    last = f;
    redraw();
  });
  root.setInterval(redraw, 250);

  root.YORVEL = { app: win, P: P, picture: picture, status: win.statusLine, page: pv, chips: chipRow,
    openWrong: openWrong, view: null };
})(window);
