/* The JOSSEL page: JOSSEL and SPEED over the glass (the kit's before/after waveform and the status sentence),
 * Advanced with the compressor's real parameters. Talks to the plug-in only through NuvelRack: gestures out;
 * values, the macro links and the meter frames in. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean;
  var M = root.NuvelJosselMacros;
  var F = M.FORMAT;

  // ---- The parameter mirror: must match the plug-in's enumeration, and only ever grows at its end ----
  var P = {
    input: 0, output: 1, attack: 2, release: 3, ratio: 4, meter: 5, scHpf: 6, mix: 7, track: 8, jossel: 9,
    speed: 10, makeup: 11, power: 12, headroom: 13, wideGain: 14, voicing: 15, autoLevel: 16
  };
  // The macro's earlier names.
  P.evenness = P.amount = P.jossel;
  var CTRL_TAG_METER = 0;
  var CTRL_TAG_MACRO_LINKS = 1;
  var MSG_TAG_METER_FRAMES = 0;
  var MSG_TAG_RESIZE = 1;

  var params = [
    { name: 'Input', min: -20, max: 40, default: 0 },
    { name: 'Output', min: -30, max: 20, default: 0 },
    { name: 'Attack', min: 1, max: 7, default: 3 },
    { name: 'Release', min: 1, max: 7, default: 5 },
    { name: 'Ratio', type: 'enum', min: 0, max: 4, default: 0 },
    { name: 'Meter', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'SC HPF', type: 'enum', min: 0, max: 2, default: 0 },
    { name: 'Mix', min: 0, max: 100, default: 100 },
    { name: 'Track', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Jossel', min: 0, max: 100, default: 15 },
    { name: 'Speed', min: 0, max: 100, default: 45 },
    { name: 'Make-up', min: -24, max: 24, default: 0 },
    { name: 'On', type: 'bool', min: 0, max: 1, default: 1 },
    { name: 'Headroom', min: 0, max: 30, default: 0 },
    { name: 'Wide Gain', type: 'bool', min: 0, max: 1, default: 0 },
    { name: 'Voicing', type: 'enum', min: 0, max: 1, default: 0 },
    { name: 'Auto Level', type: 'bool', min: 0, max: 1, default: 0 }
  ];

  var ADVANCED = [
    { id: 'jossel-input', idx: P.input, name: 'Drive in', format: F.db,
      info: 'Pushes the vocal harder into the effect (input gain). Towards 0: a light touch. Towards 100: a ' +
        'firmer, thicker sound. Jossel sets it for you; touch it to fine-tune.' },
    { choice: ['Soft', 'Firm', 'Hard', 'Wall', 'All'], aria: M.RATIOS, id: 'jossel-ratio', idx: P.ratio,
      name: 'Strength',
      info: 'How firmly loud words are held back (ratio). Soft: 4 : 1, gentle. Firm: 8 : 1. Hard: 12 : 1. Wall: ' +
        '20 : 1, nothing gets past. All: a bold, crunchy extreme. Jossel sets it for you; pick All only as an ' +
        'effect.' },
    { id: 'jossel-attack', idx: P.attack, name: 'Reaction', format: F.attack,
      info: 'How fast it grabs a word (attack). Towards 0: more of the first bite gets through. Towards 100: it ' +
        'grabs the start of each word sooner. Speed sets it for you; touch it when the starts of words are too ' +
        'spiky or too soft.' },
    { id: 'jossel-release', idx: P.release, name: 'Let go', format: F.release,
      info: 'How fast it lets go of the word (release). Towards 0: slowly, calm and steady. Towards 100: quickly, ' +
        'lively. Speed sets it for you; touch it when the vocal pumps or sounds flat.' },
    { id: 'jossel-makeup', idx: P.makeup, name: 'Volume boost', format: F.db,
      info: 'Makes up for level lost while evening out (make-up gain). Towards 0: quieter than with the effect ' +
        'off. Towards 100: louder. Jossel sets it for you, so on and off sound alike and you can compare fairly.' },
    { choice: ['Off', '60 Hz', '120 Hz'], aria: ['off', '60 Hz', '120 Hz'], id: 'jossel-schpf', idx: P.scHpf,
      name: 'Ignore bass',
      info: 'Stops deep notes and breath pops from triggering it (sidechain filter). Off: everything triggers it. ' +
        '60 Hz: the deepest rumble is ignored. 120 Hz: deep voices and bassy beats are ignored too. Use 120 Hz on ' +
        'deep voices or when a bassy beat bleeds into the mic.' },
    { id: 'jossel-mix', idx: P.mix, name: 'Blend', format: F.blend,
      info: 'How much of the effect you hear against your untouched vocal. Towards 0: only the untouched vocal. ' +
        'Towards 100: full effect (normal). Pull it back for a more natural, open sound; the MIX in the top bar ' +
        'is the same control.' },
    { id: 'jossel-output', idx: P.output, name: 'Volume', format: F.db,
      info: 'Overall level coming out of the plugin. Towards 0: quieter. Towards 100: louder. Turn it down if the ' +
        'vocal is too loud, up if it is too quiet; double-click puts it back to the preset\'s level.' },
    { id: 'jossel-headroom', idx: P.headroom, name: 'Headroom', format: F.db,
      info: 'How loud the vocal may get before it is held down at all (threshold); the volume stays the same. ' +
        'Towards 0: the classic amount, set by Drive in. Towards 100: up to 30 dB more room \u2014 normal words ' +
        'pass clean and only the loudest peaks are caught. Use it to catch only the peaks, or to use the plugin ' +
        'as a clean level stage.' },
    { 'switch': true, id: 'jossel-widegain', idx: P.wideGain, name: 'More volume', text: 'Volume up to +44 dB',
      info: 'Lets Volume and Volume boost add up to more than +20 dB. On: together they reach up to +44 dB. Off: ' +
        'together they stop at +20 dB (the classic range). Turn it on when the plugin must also bring a quiet ' +
        'vocal up a lot.' },
    { choice: ['Open', 'Vintage'], id: 'jossel-voicing', idx: P.voicing, name: 'Voicing',
      info: 'The colour of the top end. Open: clear and full to the very top (normal). Vintage: the older unit\'s ' +
        'softer top, the highest air rolled off gently. Use Vintage when the vocal is bright or the compressor ' +
        'works hard and should sound like the classic unit.' },
    C.autoLevelItem('jossel-autolevel', P.autoLevel)
  ];

  var win = C.series({
    title: 'JOSSEL',
    about: 'Jossel \u2014 the compressor. Makes the vocal sit steady and hit harder, so every word is heard. Flip ' +
      'through the presets with \u2039 \u203a or click the name for the full list, then move the two dials until ' +
      'it sounds right.',
    windowInfo: 'Grey is your vocal as recorded. Orange is what comes out of the plugin. Loud words get held down ' +
      'and quiet words come up, so the orange wave is more even than the grey one. Drag a dial while it plays and ' +
      'watch it change.',
    resizeMsgTag: MSG_TAG_RESIZE,
    macros: M,
    P: P,
    params: params,
    mix: P.mix,
    power: P.power,
    track: P.track,
    links: CTRL_TAG_MACRO_LINKS,
    row: {
      items: [
        { type: 'big', id: 'jossel-jossel', macro: 'jossel', linkBit: 0, name: 'JOSSEL',
          scale: '0 Natural \u2192 100 In your face', infoTitle: 'Jossel', infoAt: { top: 186, left: 120 },
          info: 'How much the vocal is held in place and pushed forward. Towards 0: natural, a light hold. ' +
            'Towards 100: in your face \u2014 quiet words come up, loud words are held down, and it hits hard. ' +
            'Watch the orange wave get flatter as you turn it up.' },
        { type: 'big', id: 'jossel-speed', macro: 'speed', linkBit: 1, name: 'SPEED',
          scale: '0 Smooth \u2192 100 Snappy', infoTitle: 'Speed', infoAt: { top: 186, left: 456 },
          info: 'How fast it reacts to each word. Towards 0: smooth, the vocal stays relaxed. Towards 100: ' +
            'snappy, every word hits on time. Rap usually likes it snappy; singing usually likes it smooth.' }
      ]
    },
    advanced: ADVANCED
  });

  // ---- The plug-in's meter frames: status sentence and waveform ----
  C.onMessage(CTRL_TAG_METER, MSG_TAG_METER_FRAMES, function (buffer) { win.feed(C.parseMeter(buffer)); });

  root.JOSSEL = { app: win, P: P, status: win.statusLine };
})(window);
