'use strict';
// A page in headless Chromium connected to a real plug-in through `nuvel-host bridge`: every script the plug-in
// evaluates is run in the page in order, and every message the page posts is delivered to the plug-in. The
// plug-in's user data goes to a temporary folder of its own.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

// The plug-in's side through the bridge: its scripts are evaluated in the page in the order they come, in
// batches; the page's messages go to its standard input. More arguments of the bridge command follow the bundle
// (["--input", "FILE.wav"] plays a file of one's own).
//
// Paced ({ paced: true }), the bridge's audio and idle ticks advance only when the test plays them (play(ms), and
// every wait of until, which plays 20 ms at a time): a wait's limit is then milliseconds of audio played, not of the
// machine's time, and a page opened with the manual clock is moved on by the same time after each step.
async function connectBridge(host, hostBinary, bundle, args = [], { paced = false } = {}) {
  const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvel-bridge-'));
  const child = spawn(hostBinary, ['bridge', bundle, ...args, ...(paced ? ['--clock', 'steps'] : [])], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: Object.assign({}, process.env, { XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: dataHome })
  });
  const bridge = { child, scripts: [], notes: '', queue: [], pumping: null, ended: false, paced, playedMs: 0 };
  // The answers to play lines, in order.
  const played = [];
  child.stderr.on('data', (d) => { bridge.notes += d; });
  child.on('exit', () => {
    bridge.ended = true;
    played.splice(0).forEach((r) => r(null));
  });
  const pump = async () => {
    while (bridge.queue.length && !bridge.closing) {
      const batch = bridge.queue.splice(0);
      try {
        await host.page.evaluate((list) => { list.forEach((s) => { (0, eval)(s); }); }, batch);
      } catch (e) {
        if (!bridge.closing) bridge.error = bridge.error || e;
      }
    }
    bridge.pumping = null;
  };
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    if (line.startsWith('PLAYED ')) {
      const answer = played.shift();
      if (answer) answer(Number(line.slice(7)));
      return;
    }
    if (!line.startsWith('JS ')) return;
    const script = line.slice(3);
    bridge.scripts.push(script);
    bridge.queue.push(script);
    if (!bridge.pumping) bridge.pumping = pump();
  });
  // What the page posted before the bridge was there (its start-up commands) is kept in __nuvelSent: it goes to
  // the plug-in first, in order, then the page posts straight through.
  const deliver = (text) => { if (!bridge.ended) child.stdin.write(text + '\n'); };
  let held = [];
  await host.page.exposeFunction('__nuvelBridgePost', (text) => {
    if (held) held.push(text); else deliver(text);
  });
  const backlog = await host.page.evaluate(() => {
    window.__nuvelHostPost = window.__nuvelBridgePost;
    return (window.__nuvelSent || []).slice();
  });
  backlog.forEach(deliver);
  held.forEach(deliver);
  held = null;
  bridge.settled = async () => {
    while (bridge.pumping) await bridge.pumping;
  };
  // Paced: plays ms of audio (with its idle ticks) and waits until the page has run every script it brought, then
  // moves a manual page clock on by the time played.
  bridge.play = async (ms) => {
    assert.ok(paced, 'play is for a paced bridge');
    if (bridge.ended) return;
    const answer = new Promise((r) => played.push(r));
    child.stdin.write(JSON.stringify({ play: ms }) + '\n');
    const total = await answer;
    if (total === null) return;
    const step = total - bridge.playedMs;
    bridge.playedMs = total;
    await bridge.settled();
    if (step > 0) {
      await host.page.evaluate((m) => {
        if (!window.__nuvelAdvance) return;
        window.__nuvelAdvance(m);
        const app = window.NuvelClean && window.NuvelClean.app;
        if (app && app.statusLine) app.statusLine._tick();
        if (app && app.picture && typeof app.picture.kick === 'function') {
          app.picture.kick();
          app.picture.render();
        }
      }, step);
    }
  };
  // Waits until fn(scripts since `from`) gives something, with the page having run every script so far: at most ms
  // of the machine's time, or paced, of audio played.
  bridge.until = async (what, fn, from = 0, ms = 8000) => {
    const end = Date.now() + ms;
    const playedEnd = bridge.playedMs + ms;
    for (;;) {
      await bridge.settled();
      if (bridge.error) throw bridge.error;
      const got = await fn(bridge.scripts.slice(from));
      if (got) return got;
      if ((paced ? bridge.playedMs >= playedEnd : Date.now() > end) || bridge.ended) {
        const why = bridge.ended ? ' (the bridge ended)' : '';
        assert.fail(`${what}: not seen within ${ms} ms${paced ? ' of audio played' : ''}${why}; notes: ${bridge.notes}`);
      }
      if (paced) await bridge.play(20);
      else await new Promise((r) => setTimeout(r, 20));
    }
  };
  bridge.close = async () => {
    bridge.closing = true;
    await bridge.settled();
    child.stdin.end();
    const done = new Promise((r) => (bridge.ended ? r() : child.on('exit', r)));
    const timer = setTimeout(() => child.kill(), 5000);
    await done;
    clearTimeout(timer);
    fs.rmSync(dataHome, { recursive: true, force: true });
  };
  return bridge;
}

// Loads factory preset k from the page and waits until the plug-in says it is in force, unmodified; then the
// page's preset table entry against the values the page now holds: [key, the table's normalised value, the
// plug-in's] for every value that differs.
async function loadFactoryPreset(page, bridge, k, name, macrosGlobal, pageGlobal) {
  await page.evaluate((i) => window.NuvelRack.presetSelector.load('factory', i), k);
  await bridge.until(`"${name}" loaded`, () => page.evaluate((i) => {
    const c = window.NuvelRack.presetSelector.state.current;
    return c && c.kind === 'factory' && c.index === i && !c.modified;
  }, k));
  return page.evaluate(([preset, macros, own]) => {
    const R = window.NuvelRack;
    const want = window[macros].presetParams(preset);
    const P = window[own].P;
    return Object.keys(want).map((key) => {
      const p = R.param(P[key]);
      return [key, R.math.toNormalized(p, want[key]), R.value(P[key])];
    }).filter(([, w, got]) => Math.abs(w - got) > 2e-6);
  }, [name, macrosGlobal, pageGlobal]);
}

// Waits for the bridge's start to bring the preset state of count factory presets (a loaded machine takes its time
// loading the library).
function untilPresetState(page, bridge, count) {
  return bridge.until('the preset state', () => page.evaluate((n) =>
    document.getElementById('fc-preset').dataset.factory === String(n), count), 0, 20000);
}

// The plug-in's factory presets as the page's preset line lists them, once the bridge's start has brought the preset
// state (a loaded machine takes its time loading the library); then each loaded in turn against the page's preset
// table.
async function checkFactoryPresets(page, bridge, count, macrosGlobal, pageGlobal) {
  await untilPresetState(page, bridge, count);
  const names = await page.evaluate(() => window.NuvelRack.presetSelector.state.factory);
  assert.deepEqual(names, await page.evaluate(() => window.NuvelClean.line().map((e) => e.name)));
  for (let k = 0; k < names.length; k++) {
    const diff = await loadFactoryPreset(page, bridge, k, names[k], macrosGlobal, pageGlobal);
    assert.deepEqual(diff, [], `"${names[k]}": [key, the page's normalised value, the plug-in's]`);
  }
}

// The frames of the MeterBlock messages among the plug-in's scripts (control tag 0, message tag 0), oldest first:
// {gr, inRms, outRms, inPeak, outPeak}.
function meterFramesOf(scripts) {
  const frames = [];
  for (const s of scripts) {
    const m = /^SCMFD\(0, 0, (\d+), '([^']*)'\)$/.exec(s);
    if (!m) continue;
    const bytes = Buffer.from(m[2], 'base64');
    assert.equal(bytes.length, Number(m[1]));
    const f = Array.from({ length: bytes.length / 4 }, (_, i) => bytes.readFloatLE(4 * i));
    assert.equal(f.length, 3 + 5 * f[1], 'frame ms, count, playing, then five floats a frame');
    for (let k = 0; k < f[1]; k++) {
      const [gr, inRms, outRms, inPeak, outPeak] = f.slice(3 + 5 * k, 8 + 5 * k);
      frames.push({ gr, inRms, outRms, inPeak, outPeak });
    }
  }
  return frames;
}

// While the voice plays: meter frames with more than 3 dB of gain reduction and none below 0, and then one of the
// given status sentences on the page.
async function expectReductionWhilePlaying(page, bridge, sentences) {
  const from = bridge.scripts.length;
  const frames = await bridge.until('meter frames with reduction', (s) => {
    const all = meterFramesOf(s);
    return all.some((f) => f.gr > 3) ? all : null;
  }, from);
  assert.ok(frames.every((f) => f.gr >= 0), 'gain reduction is never negative');
  await bridge.until('a working sentence', async () =>
    sentences.includes(await page.locator('#fc-status .fc-status-text').textContent()));
}

// A parameter set from the page in its own units, as a gesture.
function setReal(page, idx, real) {
  return page.evaluate(([i, v]) => {
    const R = window.NuvelRack;
    R.gesture(i, R.math.toNormalized(R.param(i), v));
  }, [idx, real]);
}

// The value line under a small dial of the page (its element id).
function readoutOf(page, id) {
  return page.evaluate((i) =>
    document.querySelector('#' + i).closest('.fc-unit').querySelector('.fc-dial-line').textContent, id);
}

// The frame of a page's suite against its real plug-in: the test host and the plug-in's Linux VST 3 (the skip
// reason while either is not built; NUVEL_HOST and NUVEL_<NAME>_VST3 override them), the page assembled and a
// browser launched once for the file, and the test that each factory preset loads the values of the page's preset
// table (not with presets 0: the suite checks them its own way). with(fn) runs fn(host, bridge) on a fresh page
// connected to a fresh instance and closes both after it; with(fn, args) hands the bridge more arguments
// (["--input", "FILE.wav"]) and with(fn, args, size) opens that test's page at its own size. needs: further files
// without which the suite is skipped (a kit file the page loads that is not there yet). view: the page's size
// ({ width, height }) where it is not the design size. The bridge is paced
// and the page's clock manual (connectBridge), so that the waits count audio played, whatever the machine's load;
// paced: false gives the bridge's real-time audio and the page's real clock.
function bridgeSuite({ name, product, presets, macrosGlobal, pageGlobal, needs = [], view = {}, paced = true }) {
  const test = require('node:test');
  const { launch, assemblePage, openPage } = require('./page');
  const { REPO } = require('./kit');
  const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
  const BUNDLE = process.env[`NUVEL_${name.toUpperCase()}_VST3`] ||
    path.join(REPO, 'build', 'linux', 'out', `${product}.vst3`);
  const missing = [HOST, BUNDLE].filter((p) => !fs.existsSync(p));
  const absent = needs.filter((p) => !fs.existsSync(p));
  const skip = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)`
    : absent.length ? `not there yet: ${absent.join(', ')}` : false;
  let browser;
  let indexPath;
  test.before(async () => {
    if (skip) return;
    indexPath = assemblePage(`${name}-bridge`, path.join(REPO, 'web', name));
    browser = await launch();
  });
  test.after(async () => {
    if (browser) await browser.close();
  });
  const suite = {
    skip,
    with: async (fn, args = [], size = {}) => {
      const host = await openPage(browser, indexPath, Object.assign({ clock: paced ? 'manual' : 'real' }, view, size));
      const bridge = await connectBridge(host, HOST, BUNDLE, args, { paced });
      try {
        await fn(host, bridge);
        assert.deepEqual(host.errors, []);
      } finally {
        await bridge.close();
        await host.close();
      }
    }
  };
  if (presets) {
    test('against the real plug-in: each factory preset loads the values the page\'s preset table holds', { skip },
      () => suite.with((host, bridge) => checkFactoryPresets(host.page, bridge, presets, macrosGlobal, pageGlobal)));
  }
  return suite;
}

// The float messages on (ctrlTag, msgTag) among the plug-in's scripts, each as an array of its floats.
function floatMessages(scripts, ctrlTag, msgTag) {
  const pattern = new RegExp(`^SCMFD\\(${ctrlTag}, ${msgTag}, (\\d+), '([^']*)'\\)$`);
  return scripts.map((s) => pattern.exec(s)).filter(Boolean).map((m) => {
    const bytes = Buffer.from(m[2], 'base64');
    assert.equal(bytes.length, Number(m[1]));
    return Array.from({ length: bytes.length / 4 }, (_, i) => bytes.readFloatLE(4 * i));
  });
}

// The feeds of a page on the Hembra picture while the bridge plays the voice, once the preset state is in: input
// spectra (515 floats, the voice in them) and band blocks of bandFloats floats, each block handed to checkBlock;
// then the mountain drawn in the picture of window[pageGlobal].
async function expectHembraFeeds(page, bridge, { presets, pageGlobal, bandFloats, checkBlock }) {
  await untilPresetState(page, bridge, presets);
  const from = bridge.scripts.length;
  // The voice may open with a pause: the spectra are waited for until one holds it.
  const spectra = await bridge.until('spectrum messages with the voice in them', (s) => {
    const m = floatMessages(s, 3, 4);
    return m.length >= 2 && m.some((f) => Math.max(...f.slice(3)) > -90) ? m : null;
  }, from);
  for (const f of spectra) {
    assert.equal(f.length, 515, 'the input spectrum alone');
    assert.deepEqual(f.slice(0, 3), [512, 10, 30000]);
  }
  const blocks = await bridge.until('band blocks', (s) => {
    const m = floatMessages(s, 1, 2);
    return m.length >= 2 ? m : null;
  }, from);
  for (const f of blocks) {
    assert.equal(f.length, bandFloats);
    checkBlock(f);
  }
  await bridge.until('the mountain', () => page.evaluate((g) =>
    window[g].picture.svg.dataset.spectrum === '1' &&
    document.getElementById('fc-hembra-mountain').getAttribute('points') !== '', pageGlobal));
}

// The three-band pages on the Nostel picture (FARNIC, NOSTEL). splitBands: the band messages (control 1, message 2)
// since from whose low-mid split came back as 2000 Hz, once three are in. hearsVoice: the spectrum drawn and the
// voice heard in window[pageGlobal]'s picture. stillMidLine: the middle zone's line, where the pointer takes it, with
// the picture's spectrum held still (the lines ride on the voice's level, which drifts frame by frame). dragLine:
// the pointer down on it, through the moves (pixels down the window), and up.
function splitBands(bridge, from) {
  return bridge.until('band messages with the new splits', (s) => {
    const b = floatMessages(s, 1, 2).filter((f) => Math.abs(f[1] - 2000) < 1e-3);
    return b.length >= 3 ? b : null;
  }, from);
}
async function hearsVoice(page, bridge, pageGlobal) {
  await bridge.until('the spectrum in the picture', () =>
    page.evaluate((g) => window[g].picture.frames > 5, pageGlobal));
  await bridge.until('the voice heard', () => page.evaluate((g) => window[g].picture.heard, pageGlobal));
}
async function stillMidLine(page, pageGlobal) {
  await page.evaluate((g) => { window[g].picture.setSpectrum = () => {}; }, pageGlobal);
  return page.evaluate((g) => {
    const p = window[g].picture;
    const r = p.svg.getBoundingClientRect();
    const z = p.zones()[1];
    return { x: r.left + (z.x0 + z.x1) / 2, y: r.top + p.lineY(1) };
  }, pageGlobal);
}
async function dragLine(page, line, moves) {
  await page.mouse.move(line.x, line.y);
  await page.mouse.down();
  for (const dy of moves) await page.mouse.move(line.x, line.y + dy);
  await page.mouse.up();
}

module.exports = { connectBridge, loadFactoryPreset, checkFactoryPresets, untilPresetState, meterFramesOf,
  expectReductionWhilePlaying, setReal, readoutOf, bridgeSuite, floatMessages, expectHembraFeeds, splitBands,
  hearsVoice, stillMidLine, dragLine };
