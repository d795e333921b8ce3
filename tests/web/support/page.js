'use strict';
// Headless Chromium for the page tests: assembles a page folder from the kit as the installer lays it out,
// opens it from disk and plays the plug-in's side of the web view: the plug-in's script calls are evaluated
// in the page as the text the plug-in sends, and the page's messages are captured as the JSON the plug-in
// receives.
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { execFileSync } = require('node:child_process');
const { REPO, KIT } = require('./kit');

const BUILD = path.join(REPO, 'build', 'web-test');
const ARTEFACTS = path.join(BUILD, 'artefacts');
const FONTS = process.env.NUVEL_WEB_FONTS || path.join(REPO, 'build', 'web', 'fonts');
const FONT_FILES = ['Inter-Regular.woff2', 'Inter-Medium.woff2', 'Inter-SemiBold.woff2', 'Inter-Bold.woff2'];

function findChromium() {
  if (process.env.NUVEL_CHROMIUM) return process.env.NUVEL_CHROMIUM;
  if (fs.existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch (e) { /* not on PATH */ }
  }
  throw new Error('no Chromium found (Debian package chromium)');
}

async function launch() {
  const { chromium } = require('playwright-core');
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync']
  });
}

// Copies the kit, the built fonts and a page's own files into build/web-test/NAME; returns index.html's path.
function assemblePage(name, pageDir) {
  const dest = path.join(BUILD, name);
  fs.rmSync(dest, { recursive: true, force: true });
  fs.mkdirSync(dest, { recursive: true });
  fs.cpSync(KIT, path.join(dest, 'kit'), { recursive: true });
  const fontDir = path.join(dest, 'kit', 'clean', 'fonts');
  fs.mkdirSync(fontDir, { recursive: true });
  for (const f of FONT_FILES) {
    const src = path.join(FONTS, f);
    if (!fs.existsSync(src)) throw new Error(`font ${src} missing: run scripts/fonts.sh first`);
    fs.copyFileSync(src, path.join(fontDir, f));
  }
  for (const f of fs.readdirSync(pageDir)) fs.copyFileSync(path.join(pageDir, f), path.join(dest, f));
  return path.join(dest, 'index.html');
}

// The editor's side of the web view, installed before any page script runs: window.chrome.webview and the
// IPlugSendMsg function the editor defines. Messages are kept as JSON text, in order, and also handed to a
// host binding when one is exposed (a bridge to a real plug-in).
function webViewShim() {
  window.__nuvelSent = [];
  const listeners = [];
  const webview = {
    postMessage(message) {
      const text = JSON.stringify(message);
      window.__nuvelSent.push(text);
      if (typeof window.__nuvelHostPost === 'function') window.__nuvelHostPost(text);
    },
    addEventListener(type, fn) { if (type === 'message') listeners.push(fn); },
    removeEventListener(type, fn) {
      const i = listeners.indexOf(fn);
      if (i >= 0) listeners.splice(i, 1);
    }
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
  window.IPlugSendMsg = function (message) { window.chrome.webview.postMessage(message); };
}

// The plug-in's script calls, formatted as the plug-in formats them (six decimals, base64 payloads).
const calls = {
  spvfd: (idx, value) => `SPVFD(${idx}, ${value.toFixed(6)})`,
  scvfd: (tag, value) => `SCVFD(${tag}, ${value.toFixed(6)})`,
  scmfd: (ctrlTag, msgTag, bytes) => {
    const b = Buffer.from(bytes.buffer ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : bytes);
    return `SCMFD(${ctrlTag}, ${msgTag}, ${b.length}, '${b.toString('base64')}')`;
  },
  samfdJSON: (obj) => {
    const b64 = Buffer.from(JSON.stringify(obj), 'utf8').toString('base64');
    return `SAMFD(-1, ${b64.length + 1}, '${b64}')`;
  }
};

// performance.now held still until the test moves it (host.advance): the kit's holds and stale times then follow
// the test's steps, not the load of the machine. Timers and animation frames keep real time, unless timers is set:
// then Date.now follows the same clock, and every timer with a delay (setTimeout, setInterval) fires when an advance
// passes its time, in the order of their times; a timer without a delay still runs at once.
function manualClock(timers) {
  let t = 1000;
  window.performance.now = () => t;
  const due = new Map();
  if (timers) {
    const epoch = Date.now() - t;
    const realTimeout = window.setTimeout.bind(window);
    const realClear = window.clearTimeout.bind(window);
    let nextId = 1e9;
    const add = (fn, ms, args, repeat) => {
      const id = nextId++;
      const every = Math.max(1, Number(ms) || 0);
      due.set(id, { at: t + every, every: repeat ? every : 0, fn, args });
      return id;
    };
    Date.now = () => Math.floor(epoch + t);
    window.setTimeout = (fn, ms, ...args) => (Number(ms) > 0 ? add(fn, ms, args, false) : realTimeout(fn, 0, ...args));
    window.setInterval = (fn, ms, ...args) => add(fn, ms, args, true);
    window.clearTimeout = window.clearInterval = (id) => {
      if (!due.delete(id)) realClear(id);
    };
  }
  window.__nuvelAdvance = (ms) => {
    const end = t + ms;
    for (;;) {
      let next = null;
      for (const [id, d] of due) if (d.at <= end && (!next || d.at < next[1].at)) next = [id, d];
      if (!next) break;
      const [id, d] = next;
      t = d.at;
      if (d.every) d.at += d.every; else due.delete(id);
      if (typeof d.fn === 'function') d.fn(...d.args);
    }
    t = end;
    return t;
  };
}

// clock 'manual' for a page fed by the test alone or by a paced bridge; a page with a real-time plug-in behind it
// keeps the real clock.
// timers: with the manual clock, the page's timers and Date.now follow it too (manualClock).
// timeout: the longest any one page operation may take, in ms: it only bounds a hang, and beside the other page
// tests and builds a loaded machine takes many seconds to load a page.
async function openPage(browser, indexPath,
  { width = 720, height = 420, clock = 'real', timers = false, timeout = 30000 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  page.setDefaultTimeout(timeout);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (clock === 'manual') await page.addInitScript(manualClock, timers);
  await page.addInitScript(webViewShim);
  await page.goto(pathToFileURL(indexPath).href);
  await page.waitForFunction(() => document.readyState === 'complete' && window.NuvelClean && window.NuvelClean.app);
  await page.evaluate(() => document.fonts.ready);
  const host = {
    page,
    errors,
    // Evaluates one script call as the plug-in sends it.
    call: (script) => page.evaluate((s) => { (0, eval)(s); }, script),
    // The page's messages since the last take, parsed.
    take: async () => (await page.evaluate(() => window.__nuvelSent.splice(0))).map((t) => JSON.parse(t)),
    frames: (n = 2) => page.evaluate((count) => new Promise((resolve) => {
      const step = (k) => (k === 0 ? resolve() : requestAnimationFrame(() => step(k - 1)));
      step(count);
    }), n),
    // Moves the manual clock on by ms, runs the status line's tick at the new time and redraws the picture.
    advance: (ms) => page.evaluate((m) => {
      window.__nuvelAdvance(m);
      const app = window.NuvelClean.app;
      if (app.statusLine) app.statusLine._tick();
      if (app.picture && typeof app.picture.kick === 'function') {
        app.picture.kick();
        app.picture.render();
      }
    }, ms),
    // The scripts evaluated in one step and the status sentence read in the same step, so nothing can go stale
    // between the last frame and the reading.
    statusAfter: (scripts) => page.evaluate((list) => {
      list.forEach((s) => { (0, eval)(s); });
      return document.querySelector('#fc-status .fc-status-text').textContent;
    }, scripts),
    close: () => context.close()
  };
  return host;
}

// The frame of a page's test file: the page assembled from the kit (as build/web-test/NAME) and one browser launched
// for the file's tests, closed after them; open(options) opens the page in it (openPage's options). skip: the file's
// skip reason, which leaves both out.
function pageSuite(name, pageDir, { skip = false } = {}) {
  const test = require('node:test');
  let browser;
  let indexPath;
  test.before(async () => {
    if (skip) return;
    indexPath = assemblePage(name, pageDir);
    browser = await launch();
  });
  test.after(async () => {
    if (browser) await browser.close();
  });
  return { open: (options) => openPage(browser, indexPath, options) };
}

// A dial dragged up as a hand takes it, off its centre: the pointer down there, 20 and then 40 px up in steps of
// four, and up.
async function dragDialUp(page, selector) {
  const box = await page.locator(selector).boundingBox();
  const grab = { x: box.x + box.width / 2 + 14, y: box.y + box.height / 2 + 14 };
  await page.mouse.move(grab.x, grab.y);
  await page.mouse.down();
  await page.mouse.move(grab.x, grab.y - 20, { steps: 4 });
  await page.mouse.move(grab.x, grab.y - 40, { steps: 4 });
  await page.mouse.up();
}

// The JSON object inside a "SAMFUI" message, or null.
function commandOf(message) {
  if (message.msg !== 'SAMFUI' || typeof message.data !== 'string') return null;
  return JSON.parse(Buffer.from(message.data, 'base64').toString('utf8'));
}

function artefact(name) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  return path.join(ARTEFACTS, name);
}

module.exports = { launch, assemblePage, openPage, pageSuite, dragDialUp, calls, commandOf, artefact, webViewShim,
  findChromium, BUILD };
