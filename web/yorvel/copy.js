/* YORVEL's page texts and the pure helpers that turn the plug-in's KeyView (35 floats) into what the page shows.
 * No browser needed: published as the page global NuvelYorvelCopy and exported for node. */
(function (root) {
  'use strict';

  var NOTES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  var SURE_PERCUSSIVE = 0.7;
  var DASH = '\u2014';
  var LISTENING = 'listening\u2026';

  function mod12(n) {
    return ((n % 12) + 12) % 12;
  }
  function keyName(root, minor) {
    return NOTES[mod12(root)] + (minor ? ' minor' : ' major');
  }
  function relativeOf(root, minor) {
    return minor ? { root: mod12(root + 3), minor: false } : { root: mod12(root + 9), minor: true };
  }
  function neighbours(root, minor) {
    var rel = relativeOf(root, minor);
    return {
      below: { root: mod12(root + 5), minor: !!minor },
      above: { root: mod12(root + 7), minor: !!minor },
      relative: rel
    };
  }
  function chip(k, why) {
    return { root: k.root, minor: k.minor, name: keyName(k.root, k.minor), why: why };
  }
  function sameKey(a, b) {
    return mod12(a.root) === mod12(b.root) && !!a.minor === !!b.minor;
  }
  // Always three chips, never one twice: the next guess on top unless it is a neighbour already.
  function chips(root, minor, nextRoot, nextMinor) {
    var n = neighbours(root, minor);
    var next = { root: mod12(nextRoot), minor: !!nextMinor };
    var key = { root: mod12(root), minor: !!minor };
    var rel = chip(n.relative, 'same notes as ' + keyName(root, minor));
    var below = chip(n.below, 'a fifth below');
    var above = chip(n.above, 'a fifth above');
    if (sameKey(next, n.below)) return [below, above, rel];
    if (sameKey(next, n.above)) return [above, below, rel];
    if (sameKey(next, key) || sameKey(next, n.relative)) return [below, above, rel];
    return [chip(next, 'YORVEL\'s next guess'), below, above];
  }

  function plural(n, word) {
    return n + ' ' + word + (n === 1 ? '' : 's');
  }
  function hzText(hz) {
    return Math.abs(hz - 440) < 0.05 ? 'A = 440 Hz' : 'A = ' + hz.toFixed(1) + ' Hz';
  }
  function centsText(c) {
    var n = Math.round(Math.abs(c));
    if (n === 0) return 'right on 440';
    return plural(n, 'cent') + (c < 0 ? ' below 440' : ' above 440');
  }
  function tuningSub(hz, c, near440) {
    if (near440) return 'measured ' + hz.toFixed(1) + ' Hz \u2014 close enough to 440';
    return centsText(c) + ' \u2014 Morret will match it';
  }
  function beatText(c) {
    var n = Math.round(Math.abs(c));
    if (n === 0) return 'tuned to 440';
    return 'the beat is ' + plural(n, 'cent') + (c < 0 ? ' flat' : ' sharp');
  }
  function clock(s) {
    var t = Math.max(0, Math.floor(s));
    var sec = t % 60;
    return Math.floor(t / 60) + ':' + (sec < 10 ? '0' : '') + sec;
  }

  function at(f, i) {
    var v = f[i];
    return typeof v === 'number' && isFinite(v) ? v : 0;
  }

  function view(f) {
    f = f || [];
    var v = {};
    v.state = Math.trunc(at(f, 0));
    v.root = mod12(Math.trunc(at(f, 1)));
    v.relative = mod12(Math.trunc(at(f, 3)));
    v.minor = at(f, 2) >= 0.5;
    v.held = at(f, 9) >= 0.5;
    v.on = at(f, 10) >= 0.5;
    v.hz = at(f, 4);
    v.cents = at(f, 5);
    v.music = at(f, 6);
    v.toGo = at(f, 7);
    v.lone = f.length > 24 && at(f, 24) >= 0.5;
    v.near440 = f.length > 25 && at(f, 25) >= 0.5;
    if (f.length > 33) {
      v.nextRoot = mod12(Math.trunc(at(f, 26)));
      v.nextMinor = at(f, 27) >= 0.5;
      v.sure = at(f, 28) >= 0.5;
      v.percussive = at(f, 29);
      v.lead = at(f, 30);
    } else {
      v.nextRoot = mod12(v.root + 5);
      v.nextMinor = v.minor;
      v.sure = true;
      v.percussive = 0;
      v.lead = at(f, 8);
    }
    v.found = v.state === 2;
    v.trying = v.found && at(f, 31) >= 0.5;
    v.tryRoot = mod12(Math.trunc(at(f, 32)));
    v.tryMinor = at(f, 33) >= 0.5;
    v.drums = f.length > 34 && at(f, 34) >= 0.5;
    v.busy = v.percussive > SURE_PERCUSSIVE;
    v.why = v.sure ? null : v.drums && v.busy ? 'drums' : v.lone ? 'lone' : v.busy ? 'busy' : 'close';
    v.profile = [];
    for (var i = 12; i < 24; i++) v.profile.push(at(f, i));

    var name = keyName(v.root, v.minor);
    v.foundKey = v.found ? name : DASH;
    v.key = !v.found ? DASH : v.trying ? 'Trying ' + keyName(v.tryRoot, v.tryMinor) : name;
    v.keySub = !v.found ? LISTENING : v.trying ? 'Back to ' + name
      : 'or ' + keyName(v.relative, !v.minor) + ' \u2014 same notes';
    v.tuning = !v.found ? DASH : v.near440 ? 'A = 440 Hz' : hzText(v.hz);
    v.tuningSub = !v.found ? LISTENING : tuningSub(v.hz, v.cents, v.near440);
    if (!v.on) v.pill = ['Off', 'not listening'];
    else if (v.found) v.pill = ['Found', v.held ? 'held' : 'still listening \u00b7 ' + clock(v.music)];
    else v.pill = ['Listening', v.music < 0.5 ? 'play the beat' : clock(v.music)];
    v.status = v.held && v.found ? 4 : v.found && v.sure ? 2 : v.found ? 5 : v.state === 1 ? 3 : v.music < 0.5 ? 0 : 1;
    if (v.found) {
      var n = neighbours(v.root, v.minor);
      v.below = keyName(n.below.root, n.below.minor);
      v.above = keyName(n.above.root, n.above.minor);
      v.relKey = keyName(n.relative.root, n.relative.minor);
      v.chips = chips(v.root, v.minor, v.nextRoot, v.nextMinor);
      v.lit = -1;
      if (v.trying) {
        for (var k = 0; k < v.chips.length; k++) {
          if (sameKey(v.chips[k], { root: v.tryRoot, minor: v.tryMinor })) v.lit = k;
        }
      }
    }
    return v;
  }

  // ---- The status line ----
  var REASONS = {
    drums: 'drums are loud',
    lone: 'a voice alone is hard to read; play the beat',
    busy: 'much of the sound has no clear notes',
    close: 'a neighbour key fits almost as well'
  };
  var now = { foundKey: DASH, cents: 0, hz: 440, near440: false, toGo: 8.5, lone: false, drums: false, why: null };
  function sentence(index, live) {
    var s = live || now;
    switch (index) {
      case 0: return 'Listening \u2014 play the beat';
      case 1: return 'Listening \u2014 about ' + Math.max(1, Math.round(s.toGo)) + ' more seconds';
      case 2: return 'Found ' + s.foundKey + ' \u2014 ' + (s.near440 ? 'tuned to 440' : beatText(s.cents));
      case 3: return s.lone ? 'Not sure yet \u2014 Yorvel works best on the beat or the whole mix'
        : 'Not sure yet \u2014 play more of the song';
      case 4: return 'Held \u2014 ' + s.foundKey + ', ' +
        (s.near440 || Math.abs(s.hz - 440) < 0.05 ? '440 Hz' : s.hz.toFixed(1) + ' Hz');
      case 5: return 'Found ' + s.foundKey + ' \u2014 not sure' + (s.why && REASONS[s.why] ? ', ' + REASONS[s.why] : '');
      default: return 'Found ' + s.foundKey + ' \u2014 not right? Two things usually fix it';
    }
  }
  function band(index) {
    return function () { return sentence(index, now); };
  }
  var STATUS = {
    idle: 'Listening \u2014 play the beat',
    off: 'Off \u2014 not listening',
    hysteresis: 0,
    holdMs: 0,
    fallDbPerS: 1000000,
    // The sentence is the plug-in's, not the audio's: it never falls back to the idle one between views.
    always: true,
    staleMs: Infinity,
    now: now,
    bands: [[0.5, band(0)], [1.5, band(1)], [2.5, band(2)], [3.5, band(3)], [4.5, band(4)], [5.5, band(5)],
      [Infinity, band(6)]],
    samples: [
      'Not sure yet \u2014 play more of the song',
      'Not sure yet \u2014 Yorvel works best on the beat or the whole mix',
      'Listening \u2014 about 6 more seconds',
      'Found A minor \u2014 the beat is 4 cents flat',
      'Found A minor \u2014 the beat is 6 cents sharp',
      'Found A minor \u2014 tuned to 440',
      'Held \u2014 A minor, 438.9 Hz',
      'Held \u2014 A minor, 440 Hz',
      'Found A minor \u2014 not sure, drums are loud',
      'Found A minor \u2014 not sure, a voice alone is hard to read; play the beat',
      'Found A minor \u2014 not sure, much of the sound has no clear notes',
      'Found A minor \u2014 not sure, a neighbour key fits almost as well',
      'Found A minor \u2014 not sure',
      'Found A minor \u2014 not right? Two things usually fix it'
    ]
  };

  // ---- Texts ----
  function fill(text, values) {
    return text.replace(/\$\{(\w+)\}/g, function (m, k) { return values[k] !== undefined ? values[k] : m; });
  }
  var COPY = {
    name: 'YORVEL',
    about: 'Yorvel \u2014 finds the key of the song and how it\'s tuned. Put it on the beat (or the whole mix), ' +
      'press play, and read the key and the tuning here. Morret picks both up with one click.',
    legend: ['Notes heard', 'In the key'],
    window: 'Each bar is one note and how much the song uses it. When the key is found, the notes in that key ' +
      'light up orange and the home note is the bright one. Grey bars are notes the song avoids. A voice on its ' +
      'own is hard to read; put Yorvel on the beat.',
    KEY: {
      info: 'The key the song is in, read from the notes it keeps using. The second line is the other name for the ' +
        'same set of notes \u2014 for tuning they are the same thing, so either is right.'
    },
    TUNING: {
      info: 'Where the song\'s A sits. Most music is at 440 Hz; a beat made from an old record can sit a little ' +
        'above or below. Morret uses this so the vocal sits right on the beat instead of fighting it. Within a ' +
        'few cents of 440 counts as 440 \u2014 nobody can hear that difference, so Morret stays at 440.'
    },
    HOLD: {
      info: 'Keeps the result as it is, even if the song changes key later or a new part confuses it. On: the key ' +
        'and the tuning stay as they are. Off: Yorvel keeps listening and updates them. Turn it on once the ' +
        'result is right.',
      text: 'Keep this key when the song moves on',
      label: 'Keep this result'
    },
    memory: {
      name: 'Memory',
      options: ['Whole song', 'Last 30 seconds'],
      text: 'How far back it listens',
      info: 'How far back it listens. Whole song: the steadiest answer. Last 30 seconds: follows a song that ' +
        'changes key. Pick the last 30 seconds for medleys and key changes.'
    },
    sensitivity: {
      name: 'Sensitivity',
      scale: '0 Careful \u2192 100 Quick',
      info: 'How soon it commits to a key. Towards 0: careful, it waits until it is sure. Towards 100: quick, it ' +
        'answers sooner and may change its mind. Raise it for short clips; lower it if the answer jumps around.'
    },
    naming: {
      name: 'Name it',
      options: ['Minor first', 'Major first', 'Strongest'],
      text: 'Which name comes first',
      info: 'Which of the two names for the same notes comes first. Minor first: the minor name, unless the bass ' +
        'clearly sits on the major one\'s home note. Major first: always the major name. Strongest: the name that ' +
        'fits the notes best. Morret gets the same notes either way; leave it on Minor first unless the song is ' +
        'clearly major.'
    },
    step1: {
      title: '1 \u00b7 Listen where there are no drums',
      text: 'Drums, hi-hats and noise have no key, and they make it hard to hear \u2014 for you and for YORVEL. ' +
        'Find a part of the beat without drums (the intro, a break, the chords alone), loop it, and press Start ' +
        'over.'
    },
    step2: {
      title: '2 \u00b7 Try the neighbour keys',
      text: 'When YORVEL misses, it is almost always a near miss: keys that share nearly all their notes sound ' +
        'alike. YORVEL said ${key} \u2014 if that doesn\'t fit, it is most likely ${below} or ${above}. Click one ' +
        'on the right and MORRET gets it; sing over it and keep the one that fits.'
    },
    tryInfo: 'Keys that share nearly all their notes sound alike, so when YORVEL misses, the right key is almost ' +
      'always one of these three. ${key} and ${rel} are the exact same notes \u2014 for tuning it makes no ' +
      'difference which you pick. Click one and MORRET gets it; sing over it and keep the one that fits.',
    note1: 'Click one \u2014 MORRET gets it right away. YORVEL\'s own next guess is on top.',
    note2: 'Still not right? Pick the key by hand in MORRET \u2014 root note first, then Major or Minor.',
    startOver: 'Start over',
    notRight: 'Not the right key?',
    back: '\u2039 Back',
    wrongHeading: 'NOT THE RIGHT KEY?',
    tryHeading: 'TRY THESE',
    tryTitle: 'Try these',
    whyKeys: 'Why these keys',
    chipAria: 'Try ${name} \u2014 MORRET gets it'
  };

  var api = {
    NOTES: NOTES, SURE_PERCUSSIVE: SURE_PERCUSSIVE, STATUS: STATUS, COPY: COPY, REASONS: REASONS,
    keyName: keyName, neighbours: neighbours, chips: chips, hzText: hzText, centsText: centsText,
    tuningSub: tuningSub, beatText: beatText, clock: clock, view: view, sentence: sentence, fill: fill
  };
  root.NuvelYorvelCopy = api;
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
