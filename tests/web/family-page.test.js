'use strict';
// Every plug-in's page in headless Chromium as a user sees it, fed by its real plug-in through `nuvel-host bridge`
// (a second and a half of the test voice, played by the test): at its design size and at the smallest and largest
// sizes a host can set, no visible text or control lies outside the window or is cut by a container that clips it,
// no two controls or texts overlap, nothing scrolls the app sideways (also when a control takes the focus), and every
// text, the pictures' SVG text included, is drawn in the bundled font. A screenshot of each lands in
// build/linux/page-shots. Skipped, saying why, while the host or a bundle is not built.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, assemblePage, openPage } = require('./support/page');
const { REPO } = require('./support/kit');
const { connectBridge } = require('./support/bridge');

const HOST = process.env.NUVEL_HOST || path.join(REPO, 'build', 'linux', 'tools', 'nuvel-host', 'nuvel-host');
const OUT = path.join(REPO, 'build', 'linux', 'out');
const SHOTS = path.join(REPO, 'build', 'linux', 'page-shots');
const BUNDLED_FONT = 'NUVEL Inter';

// The family as the family table lists it: each row's class name and editor layouts, the layouts' heights by
// name. The sizes a host can set follow the editor's snapping: widths round(0.7 W) to 2 W, the height the width
// times the chosen layout's H / W (halves away from zero); the simple view's at both ends.
function familyPages() {
  const table = fs.readFileSync(path.join(REPO, 'kit', 'FamilyTable.h'), 'utf8');
  const layouts = {};
  for (const m of table.matchAll(/EditorSizeTable (kEditorSizes\w+)\{(\d+), (\d+), (\d+), (\d+)\}/g)) {
    layouts[m[1]] = { w: Number(m[2]), h: Number(m[3]) };
  }
  const rows = [...table.matchAll(/\{FourCC\("\w+"\), "\w+", "(Nuvel\w+)",[^}]*?(kEditorSizes\w+),/g)];
  assert.equal(rows.length, 28, 'the family table\'s 28 rows');
  return rows.map(([, product, layout]) => {
    const { w, h } = layouts[layout];
    const minW = Math.round(0.7 * w);
    return {
      name: product.slice('Nuvel'.length).toLowerCase(),
      product,
      sizes: [['design', w, h], ['smallest', minW, Math.floor((minW * h) / w + 0.5)], ['largest', 2 * w, 2 * h]]
    };
  });
}

// Runs in the page: what a user would see wrong, one line each. The pieces checked are the texts (each run of text
// in HTML, each SVG text) and the controls; decorations (the glass's layers, a picture's drawing) may run under
// the glass's edge by design.
function layoutFaults(fontName) {
  const faults = [];
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  // A design pixel of slack: the scaled design's rounding.
  const EPS = Math.max(1, window.NuvelClean.scale);
  const describe = (e) => {
    let d = e.tagName.toLowerCase();
    if (e.id) d += '#' + e.id;
    else if (e.getAttribute('class')) d += '.' + e.getAttribute('class').trim().split(/\s+/).join('.');
    const text = (e.textContent || '').trim().replace(/\s+/g, ' ');
    return text ? `${d} "${text.slice(0, 40)}"` : d;
  };
  const box = (r) => `${r.left.toFixed(1)},${r.top.toFixed(1)} ${r.width.toFixed(1)}x${r.height.toFixed(1)}`;
  const shown = (e) => e.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const clips = (e) => {
    if (e instanceof SVGSVGElement) return true;
    const s = getComputedStyle(e);
    return s.overflowX !== 'visible' || s.overflowY !== 'visible';
  };
  // A run's box is its font's ascent and descent, 1.21 em for Inter; the glyphs keep to the em square within it.
  const emBox = (r) => {
    const inset = (r.height - r.height / 1.21) / 2;
    return new DOMRect(r.left, r.top + inset, r.width, r.height - 2 * inset);
  };
  // Texts: each text node's rectangles (an HTML run) or the SVG text element's box.
  const pieces = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const e = n.parentElement;
    if (!n.textContent.trim() || !e || ['SCRIPT', 'STYLE', 'TITLE'].includes(e.tagName) || !shown(e)) continue;
    if (e instanceof SVGElement) {
      const t = e.closest('text');
      if (t && !pieces.some((p) => p.el === t)) pieces.push({ el: t, kind: 'text', rect: emBox(t.getBoundingClientRect()) });
      continue;
    }
    const range = document.createRange();
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) {
      if (r.width > 0 && r.height > 0) pieces.push({ el: e, kind: 'text', rect: emBox(r) });
    }
  }
  const controlSel = 'button, input, select, textarea, [role="slider"], [role="switch"], [tabindex="0"], .fc-preset, ' +
    '.fc-listening, .fc-track';
  for (const e of document.querySelectorAll(controlSel)) {
    if (!shown(e)) continue;
    const r = e.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) pieces.push({ el: e, kind: 'control', rect: r });
  }
  for (const p of pieces) {
    const r = p.rect;
    if (r.left < -EPS || r.top < -EPS || r.right > vw + EPS || r.bottom > vh + EPS) {
      faults.push(`${p.kind} ${describe(p.el)} at ${box(r)} lies outside the window ${vw}x${vh}`);
      continue;
    }
    for (let a = p.el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      if (!clips(a)) continue;
      const c = a.getBoundingClientRect();
      // The scrolling pictures move their history out at the left edge of their own surface, marks and all.
      const left = a instanceof SVGSVGElement && p.el instanceof SVGElement ? -Infinity : c.left - EPS;
      if (r.left < left || r.top < c.top - EPS || r.right > c.right + EPS || r.bottom > c.bottom + EPS) {
        faults.push(`${p.kind} ${describe(p.el)} at ${box(r)} is cut by ${describe(a).split(' "')[0]} at ${box(c)}`);
        break;
      }
    }
  }
  // Overlaps: pieces that are not one inside the other.
  for (let i = 0; i < pieces.length; i++) {
    for (let j = i + 1; j < pieces.length; j++) {
      const p = pieces[i];
      const q = pieces[j];
      if (p.el === q.el || p.el.contains(q.el) || q.el.contains(p.el)) continue;
      const w = Math.min(p.rect.right, q.rect.right) - Math.max(p.rect.left, q.rect.left);
      const h = Math.min(p.rect.bottom, q.rect.bottom) - Math.max(p.rect.top, q.rect.top);
      if (w > EPS && h > EPS) {
        faults.push(`${p.kind} ${describe(p.el)} at ${box(p.rect)} overlaps ${q.kind} ${describe(q.el)} at ${box(q.rect)}`);
      }
    }
  }
  // Fonts: the bundled family first in every text's stack.
  for (const p of pieces) {
    if (p.kind !== 'text') continue;
    const family = getComputedStyle(p.el).fontFamily.split(',')[0].trim().replace(/^["']|["']$/g, '');
    if (family !== fontName) faults.push(`text ${describe(p.el)} is set in "${getComputedStyle(p.el).fontFamily}"`);
  }
  return [...new Set(faults)];
}

// Runs in the page: every element scrolled away from its origin (a window that scrolled shows a blank strip).
function scrolledAway() {
  const out = [];
  for (const e of [document.scrollingElement, ...document.querySelectorAll('body, body *')]) {
    if (e && (e.scrollLeft !== 0 || e.scrollTop !== 0) && !e.closest('.fc-card')) {
      out.push(`${e.tagName.toLowerCase()}${e.id ? '#' + e.id : ''} scrolled to ${e.scrollLeft},${e.scrollTop}`);
    }
  }
  return out;
}

// The texts whose glyphs the browser drew from a font other than the bundled files (a system font, or a fallback
// for a character the bundled font lacks), through the DevTools protocol's record of the fonts used per node.
async function foreignFonts(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    await page.evaluate(() => {
      let k = 0;
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const e = n.parentElement;
        if (!n.textContent.trim() || !e || ['SCRIPT', 'STYLE'].includes(e.tagName)) continue;
        if (!e.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
        e.dataset.fontProbe = String(k++);
      }
    });
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: '[data-font-probe]' });
    const out = [];
    for (const nodeId of nodeIds) {
      // A live picture may have dropped the node meanwhile.
      const got = await cdp.send('CSS.getPlatformFontsForNode', { nodeId }).catch(() => null);
      if (!got) continue;
      const { fonts } = got;
      const foreign = fonts.filter((f) => !f.isCustomFont);
      if (!foreign.length) continue;
      const { outerHTML } = await cdp.send('DOM.getOuterHTML', { nodeId }).catch(() => ({ outerHTML: '(gone)' }));
      out.push(`${outerHTML.slice(0, 80)} drawn in ${foreign.map((f) => `${f.familyName} (${f.glyphCount} glyphs)`).join(', ')}`);
    }
    await page.evaluate(() => document.querySelectorAll('[data-font-probe]').forEach((e) => {
      delete e.dataset.fontProbe;
    }));
    return out;
  } finally {
    await cdp.detach();
  }
}

// Runs in the page: focuses each visible control in turn and reports the ones whose focus scrolled something.
function focusScrolls() {
  const out = [];
  const sel = 'button, input, select, textarea, [tabindex="0"]';
  for (const e of document.querySelectorAll(sel)) {
    if (!e.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    e.focus({ preventScroll: false });
    const moved = [document.scrollingElement, ...document.querySelectorAll('body, body *')]
      .filter((a) => a && (a.scrollLeft !== 0 || a.scrollTop !== 0) && !a.closest('.fc-card'));
    if (moved.length) {
      const id = e.id ? '#' + e.id : '.' + String(e.getAttribute('class')).split(' ')[0];
      out.push(`focus on ${e.tagName.toLowerCase()}${id} scrolls ${moved.map((a) => `${a.tagName.toLowerCase()}${a.id ? '#' + a.id : ''} to ${a.scrollLeft},${a.scrollTop}`).join(', ')}`);
      moved.forEach((a) => { a.scrollLeft = 0; a.scrollTop = 0; });
    }
    e.blur();
  }
  return out;
}

const pages = familyPages();
const missing = [HOST, ...pages.map((p) => path.join(OUT, `${p.product}.vst3`))].filter((p) => !fs.existsSync(p));
const SKIP = missing.length ? `not built: ${missing.join(', ')} (build the linux preset first)` : false;

let browser;
test.before(async () => {
  if (SKIP) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
});

// Several pages at once: each waits mostly on its plug-in.
test.describe('every page at its design size and the smallest and largest a host sets, fed by its plug-in',
  { concurrency: 3 }, () => {
    for (const p of pages) {
      test(p.name, { skip: SKIP }, async () => {
        const index = assemblePage(`${p.name}-family`, path.join(REPO, 'web', p.name));
        const [, w0, h0] = p.sizes[0];
        // The audio and the page's clock move only as the test plays, so every size is looked at in the same state.
        const host = await openPage(browser, index, { width: w0, height: h0, clock: 'manual' });
        const { page } = host;
        const bridge = await connectBridge(host, HOST, path.join(OUT, `${p.product}.vst3`), [], { paced: true });
        const faults = [];
        try {
          // The plug-in's start (parameters, presets) and a second and a half of the voice in the picture.
          await bridge.until('meter frames', (s) => s.some((x) => /^SCMFD\(/.test(x)), 0, 20000);
          await bridge.play(1500);
          for (const [label, w, h] of p.sizes) {
            await page.setViewportSize({ width: w, height: h });
            await bridge.settled();
            await host.frames(3);
            const at = `${p.name} at ${label} ${w}x${h}:`;
            const scale = await page.evaluate(() => window.NuvelClean.scale);
            assert.ok(Math.abs(scale - w / 720) < 1e-6, `${at} scale ${scale}`);
            await page.screenshot({ path: path.join(SHOTS, `${p.name}-${label}.png`) });
            for (const f of await page.evaluate(layoutFaults, BUNDLED_FONT)) faults.push(`${at} ${f}`);
            for (const f of await page.evaluate(scrolledAway)) faults.push(`${at} ${f}`);
            // The fonts a text is drawn in do not change with the scale: read once.
            if (label === 'design') for (const f of await foreignFonts(page)) faults.push(`${at} ${f}`);
            for (const f of await page.evaluate(focusScrolls)) faults.push(`${at} ${f}`);
          }
        } finally {
          await bridge.close();
          await host.close();
        }
        assert.deepEqual(faults, []);
        assert.deepEqual(host.errors, []);
      });
    }
  });
