/* NUVEL series builder: one call that mounts a plug-in's whole window from a description (top bar, glass,
 * picture, legend, status sentence, lower band, Advanced, On, Low latency and the macro link bits). */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean = root.NuvelClean || {};

  var TRACK_INFO = 'Lets you hear yourself with no delay while you record through the plugin. On: no delay, a ' +
    'touch less smooth. Off: full quality, with the plugin\'s own delay. Turn it on while you record, off ' +
    'when you mix.';

  C.splitAbout = function (text) {
    text = String(text == null ? '' : text);
    var i = text.indexOf('. ');
    if (i < 0) return { title: text, text: '' };
    return { title: text.slice(0, i), text: text.slice(i + 2) };
  };

  function macroDrive(d, item) {
    var mod = d.macros;
    if (!item.macro || !mod || !mod.byKey || !mod.byKey[item.macro]) return undefined;
    var m = mod.byKey[item.macro];
    var P = d.P || {};
    return function (real) {
      var values = mod.drive(item.macro, mod.normOf(m, real));
      return Object.keys(values).filter(function (k) { return P[k] !== undefined; }).map(function (k) {
        return { idx: P[k], value: values[k] };
      });
    };
  }

  // A lower-band item takes from the page's copy what it leaves out: the scale, info and text under its name; a
  // macro dial's parameter is its macro's.
  function itemOptions(d, item) {
    var o = Object.assign({}, item);
    var copy = d.macros && d.macros.COPY && d.macros.COPY[item.name];
    if (copy && typeof copy === 'object') {
      ['scale', 'info', 'text'].forEach(function (k) {
        if (o[k] === undefined && copy[k] !== undefined) o[k] = copy[k];
      });
    }
    if (o.idx === undefined && item.macro && d.P && d.P[item.macro] !== undefined) o.idx = d.P[item.macro];
    var drive = macroDrive(d, item);
    if (drive) o.drive = drive;
    else delete o.drive;
    if (typeof item.info === 'string') {
      o.info = { title: item.infoTitle || C.sentenceCase(item.name || ''), text: item.info, at: item.infoAt };
    }
    return o;
  }

  // The window texts and status sentences the page's macro module holds (COPY.name, about, legend, window and
  // STATUS), where the description leaves them out.
  function withCopy(d) {
    var m = d.macros || {};
    var copy = m.COPY || {};
    return Object.assign({ title: copy.name, about: copy.about, legend: copy.legend, windowInfo: copy.window,
      status: m.STATUS }, d);
  }

  C.series = function (d) {
    d = withCopy(d);
    R.defineParams(d.params);
    var about = C.splitAbout(d.about);
    var win = C.mount({
      title: d.title,
      infoTitle: about.title,
      info: about.text,
      resizeMsgTag: d.resizeMsgTag !== undefined ? d.resizeMsgTag : 1,
      legend: d.legend,
      tall: !!d.topRow,
      bigGlass: d.bigGlass,
      picture: d.picture,
      listening: d.listening
    });
    if (d.mix !== undefined) win.barMix(d.mix, { compact: d.compactBar });
    if (d.power !== undefined) win.power(d.power);
    if (d.windowInfo !== undefined) win.windowInfo({ title: 'The window', text: d.windowInfo });
    win.status(d.status);

    var dials = {};
    if (d.topRow) {
      var t = d.topRow;
      var info = typeof t.info === 'string' ? { title: t.infoTitle || C.sentenceCase(t.name || ''), text: t.info } : t.info;
      var tracks = win.topRow({ name: t.name, info: info, infoFooter: t.infoFooter, tracks: t.tracks });
      tracks.forEach(function (tr, i) { dials[(t.tracks[i] && t.tracks[i].id) || 'track' + i] = tr; });
    }

    var row = d.row || { items: [] };
    win.row({ gap: row.gap });
    (row.items || []).forEach(function (item, i) {
      var o = itemOptions(d, item);
      var c;
      switch (item.type) {
        case 'big': c = o.drive ? win.macro(o) : win.dial(o); break;
        case 'small': c = win.small(o); break;
        case 'switch': c = win.switchBlock(o); break;
        case 'choice': c = win.choice(o); break;
        case 'readout': c = win.readout(o); break;
        default: return;
      }
      dials[item.id || 'item' + i] = c;
    });
    if (d.cornerLink) dials[d.cornerLink.id || 'corner'] = win.cornerLink(d.cornerLink);

    var adv = [];
    if (d.advanced) {
      adv = win.advanced(d.advanced.map(function (it) {
        var o = Object.assign({}, it);
        if (typeof it.info === 'string') o.info = { title: it.name || '', text: it.info };
        return o;
      }));
    }

    if (d.track !== undefined && d.trackSwitch !== false) {
      win.track(d.track, { title: 'Low latency', text: d.trackInfo || TRACK_INFO });
    }
    if (d.links !== undefined && d.macros && d.macros.macros) win.macroLinks(d.links, d.macros.macros.length);
    if (d.power !== undefined) {
      R.onParam(d.power, function (n) {
        var on = n >= 0.5;
        if (win.statusLine) win.statusLine.setActive(on);
        if (win.picture && typeof win.picture.setOn === 'function') win.picture.setOn(on);
      });
    }
    win.series = { dials: dials, adv: adv, status: win.statusLine, desc: d };
    return win;
  };

  // The picture factory of a description: a picture of the kit (or the page's own) over the glass.
  C.picture = function (Picture, options) {
    return function (display, win) { return new Picture(display, win, options); };
  };

  // The plug-in's messages of one control and message tag, to fn(buffer).
  C.onMessage = function (ctrlTag, msgTag, fn) {
    R.onControlMessage(ctrlTag, function (tag, buffer) {
      if (tag === msgTag) fn(buffer);
    });
  };
  // The same, read as a feed block (count, lowest and highest frequency, then the values), to fn(block) when whole.
  C.onFeedBlock = function (ctrlTag, msgTag, fn) {
    C.onMessage(ctrlTag, msgTag, function (buffer) {
      var block = C.readFeedBlock(buffer, 3);
      if (block) fn(block);
    });
  };

  // Meter records (the frame's ms, their count, then each record's floats) to each(records, i) in order, the status
  // line flushed after them.
  C.onRecords = function (win, ctrlTag, msgTag, size, each) {
    C.onMessage(ctrlTag, msgTag, function (buffer) {
      var records = C.meterRecords(buffer, size);
      if (!records) return;
      for (var i = 0; i < records.n; i++) each(records, i);
      win.statusLine.flush();
    });
  };

  // The Advanced switch every page with Auto Level shows, with its one text.
  var AUTO_LEVEL_INFO = 'Listens to how loud the vocal comes in and moves this plugin\'s thresholds and drive to ' +
    'where the preset was made, so a quiet or a hot recording gets the same treatment. On: the preset works the ' +
    'same at any recording level. Off: the settings act on the level as it arrives - the way to go when you set ' +
    'the plugin by hand for this vocal. It never turns the vocal up or down.';
  C.autoLevelItem = function (id, idx) {
    return { 'switch': true, id: id, idx: idx, name: 'Auto level', format: C.formats.onOff,
      text: 'Adapts to the recording level', info: AUTO_LEVEL_INFO };
  };

  // The Advanced items the linear-phase equalisers share (VASKO, WENDAL): Auto gain, Phase and Quality.
  C.eqItems = {
    autoGain: function (id, idx) {
      return { 'switch': true, id: id, idx: idx, name: 'Auto gain', text: 'Same loudness as you EQ',
        info: 'Keeps the loudness about the same as the EQ changes, so you can compare fairly. On: a boost doesn\'t ' +
          'make the vocal louder. Off: what you set is what you hear. Turn it on while you compare settings.' };
    },
    phase: function (id, idx) {
      return { choice: ['Minimum', 'Linear'], id: id, idx: idx, name: 'Phase',
        info: 'How the EQ treats timing. Minimum: no delay, the natural sound. Linear: every frequency keeps its ' +
          'timing (adds latency). Use Linear for big moves on a bus; Minimum on a vocal.' };
    },
    quality: function (id, idx) {
      return { choice: ['Low', 'Medium', 'High'], id: id, idx: idx, name: 'Quality',
        info: 'Linear phase accuracy. Low: the least latency, a little less exact in the low end. Medium: balanced. ' +
          'High: the most exact, the most latency. It only matters with Phase on Linear.' };
    }
  };

  // The value texts the pages share: the macro kit's decibels and blend ends, switches, milliseconds (one decimal
  // below 10) and frequencies (kHz from 1000 Hz, one decimal).
  var MK = root.NuvelCleanMacros;
  C.formats = {
    db: MK.formatDb,
    blend: MK.formatBlend,
    onOff: MK.formatOnOff,
    ms: function (v) { return (v < 10 ? (Math.round(v * 10) / 10).toFixed(1) : String(Math.round(v))) + ' ms'; },
    hz: function (v) { return v >= 1000 ? (Math.round(v / 100) / 10).toFixed(1) + ' kHz' : Math.round(v) + ' Hz'; }
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
