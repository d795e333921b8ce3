/* NUVEL page kit, clean style: the window frame, dials, switches and choices, info popovers, meters and
 * displays, and the preset pill and card. Extends the page global NuvelClean.
 * Every text that comes from outside the page (preset and pack names, pack info and authors) is inserted as
 * text, never as markup. */
(function (root) {
  'use strict';
  var R = root.NuvelRack;
  var C = root.NuvelClean = root.NuvelClean || {};
  var SVG_NS = 'http://www.w3.org/2000/svg';

  // ---- Small helpers ----
  function clamp01(n) {
    return n < 0 ? 0 : n > 1 ? 1 : n;
  }
  // The page's clock for holds and stale times: monotonic, unlike the wall clock.
  function now() {
    return root.performance && root.performance.now ? root.performance.now() : Date.now();
  }
  C.now = now;
  function setAttrs(e, attrs) {
    if (!attrs) return e;
    Object.keys(attrs).forEach(function (k) {
      var v = attrs[k];
      if (v === undefined || v === null || v === false) return;
      if (k === 'text') e.textContent = String(v);
      else if (k === 'class') e.setAttribute('class', v);
      else e.setAttribute(k, v === true ? '' : String(v));
    });
    return e;
  }
  function h(tag, attrs, parent) {
    var e = setAttrs(root.document.createElement(tag), attrs);
    if (parent) parent.appendChild(e);
    return e;
  }
  function s(tag, attrs, parent) {
    var e = setAttrs(root.document.createElementNS(SVG_NS, tag), attrs);
    if (parent) parent.appendChild(e);
    return e;
  }
  function setText(e, text) {
    text = String(text);
    if (e.textContent !== text) e.textContent = text;
  }
  function capitals(text) {
    return String(text == null ? '' : text).toUpperCase();
  }
  function sentenceCase(text) {
    text = String(text == null ? '' : text);
    return text.charAt(0) + text.slice(1).toLowerCase();
  }
  function infoOf(info, title) {
    if (info == null || info === '') return null;
    if (typeof info === 'string') return { title: title || '', text: info };
    return info;
  }
  function nextTick(fn) {
    root.setTimeout(fn, 0);
  }
  function raf(fn) {
    return root.requestAnimationFrame ? root.requestAnimationFrame(fn) : root.setTimeout(fn, 16);
  }
  function cancelRaf(id) {
    if (root.cancelAnimationFrame) root.cancelAnimationFrame(id);
    else root.clearTimeout(id);
  }
  function chevron(parent, up) {
    var svg = s('svg', { class: 'fc-chevron', width: 10, height: 10, viewBox: '0 0 10 10', 'aria-hidden': 'true' },
      parent);
    var path = s('path', { d: up ? 'M2 6.5 L5 3.5 L8 6.5' : 'M2 3.5 L5 6.5 L8 3.5', fill: 'none',
      stroke: 'currentColor', 'stroke-width': 1.6, 'stroke-linecap': 'round', 'stroke-linejoin': 'round' }, svg);
    return { el: svg, set: function (isUp) { path.setAttribute('d', isUp ? 'M2 6.5 L5 3.5 L8 6.5' : 'M2 3.5 L5 6.5 L8 3.5'); } };
  }
  // Design px position of an element relative to the window element.
  function designRect(win, e) {
    var a = win.el.getBoundingClientRect();
    var r = e.getBoundingClientRect();
    var sc = C.scale || 1;
    return { top: (r.top - a.top) / sc, left: (r.left - a.left) / sc, width: r.width / sc, height: r.height / sc,
      bottom: (r.bottom - a.top) / sc, right: (r.right - a.left) / sc };
  }
  function winWidth(win) {
    return win.el.offsetWidth || win.dims.w;
  }
  function winHeight(win) {
    return win.el.offsetHeight || win.designH();
  }

  C.sentenceCase = sentenceCase;
  C._dom = { h: h, s: s, setText: setText, capitals: capitals, designRect: designRect, raf: raf, cancelRaf: cancelRaf };

  // ---- Layout records and the pure sizing rules ----
  C.DESIGN = { w: 720, h: 420, hAdvanced: 520, minScale: 0.7, maxScale: 2.0 };
  C.DESIGN_TALL = { w: 720, h: 470, hAdvanced: 570, minScale: 0.7, maxScale: 2.0 };
  C.DESIGN_BIG = { w: 720, h: 540, hAdvanced: 640, minScale: 0.7, maxScale: 2.0 };
  C.ADV_PAGE = 8;
  C.ADV_COLS = 4;
  C.ADV_ROWS = 2;
  C.FILL_SLACK = 3;
  C.CARD_BOTTOM_GAP = 16;
  C.FADE_PX = 28;

  C.sizeForWidth = function (w, view, dims) {
    dims = dims || C.DESIGN;
    var lo = Math.round(C.DESIGN.w * C.DESIGN.minScale);
    var hi = Math.round(C.DESIGN.w * C.DESIGN.maxScale);
    var W = Math.min(hi, Math.max(lo, Math.round(w)));
    var H = view === 'page' && dims.hPage ? dims.hPage
      : view === true || view === 'advanced' ? dims.hAdvanced : dims.h;
    return { w: W, h: Math.round(W * H / dims.w) };
  };

  C.layoutOfShape = function (w, h, dims) {
    dims = dims || C.DESIGN;
    if (!(w > 0)) return 'simple';
    var views = [['simple', dims.h], ['advanced', dims.hAdvanced]];
    if (dims.hPage) views.push(['page', dims.hPage]);
    // |h / w - H / 720| compared as |720 h - H w|, so an exact tie stays exact.
    var best = views[0][0];
    var bestD = Infinity;
    views.forEach(function (v) {
      var d = Math.abs(dims.w * h - v[1] * w);
      if (d < bestD) {
        bestD = d;
        best = v[0];
      }
    });
    return best;
  };
  C.isAdvancedShape = function (w, h, dims) {
    return C.layoutOfShape(w, h, dims) === 'advanced';
  };
  C.snap = function (n, steps) {
    if (steps > 1) return Math.round(clamp01(n) * (steps - 1)) / (steps - 1);
    return clamp01(n);
  };
  C.advChoiceSlots = function (labels) {
    var need = 6;
    (labels || []).forEach(function (l) { need += 6.4 * Array.from(String(l)).length + 26; });
    return need > 150 ? 2 : 1;
  };
  // Advanced grid placement: 4 slots a row, 2 rows a page; a control never splits across rows, and an item
  // with shareSlot takes the previous control's cell.
  C.advLayout = function (items) {
    var page = 0;
    var row = 0;
    var col = 0;
    var prev = null;
    var places = (items || []).map(function (it) {
      var labels = it.choice ? (Array.isArray(it.choice) ? it.choice : it.options) : null;
      var slots = it.slots || (labels ? C.advChoiceSlots(labels) : 1);
      if (it.shareSlot && prev) return (prev = Object.assign({}, prev, { slots: prev.slots }));
      if (col + slots > C.ADV_COLS) {
        row += 1;
        col = 0;
      }
      if (row >= C.ADV_ROWS) {
        page += 1;
        row = 0;
        col = 0;
      }
      prev = { page: page, row: row, col: col, slots: slots };
      col += slots;
      return prev;
    });
    return { places: places, pages: page + 1 };
  };

  // ---- Info popover: one open at a time ----
  var Pop = {
    el: null,
    button: null,
    win: null,
    info: null,
    open: function (win, button, info, opts) {
      Pop.close();
      opts = opts || {};
      info = info || {};
      var pop = h('div', { class: 'fc-pop' + (opts.cls ? ' ' + opts.cls : ''), role: 'dialog' });
      if (opts.width) pop.style.width = (opts.width - 32) + 'px';
      if (info.title) h('div', { class: 'fc-pop-title', text: info.title }, pop);
      var bodyEl = h('div', { class: 'fc-pop-text' }, pop);
      if (typeof info.build === 'function') info.build(bodyEl);
      else if (info.text) bodyEl.textContent = String(info.text);
      if (typeof info.footer === 'function') {
        var f = info.footer();
        if (f && f.text) {
          var line = h('div', { class: 'fc-pop-footer', text: f.text + ' \u2014 ' }, pop);
          var link = h('button', { type: 'button', class: 'fc-link', id: f.id, text: f.label }, line);
          link.addEventListener('click', function () {
            Pop.close();
            if (f.onAction) f.onAction();
          });
        }
      }
      var inCard = !!(button && button.closest && button.closest('.fc-card'));
      if (inCard) pop.classList.add('fc-pop-over-card');
      win.el.appendChild(pop);
      Pop.el = pop;
      Pop.button = button;
      Pop.win = win;
      Pop.info = info;
      if (button) {
        button.classList.add('fc-on');
        button.setAttribute('aria-expanded', 'true');
      }
      if (opts.place) opts.place(pop);
      else Pop.place(win, button, pop, info.at, opts.width || 268);
      root.document.addEventListener('pointerdown', Pop._outside, true);
      root.document.addEventListener('keydown', Pop._key, true);
      return pop;
    },
    place: function (win, button, pop, at, width) {
      if (at) {
        pop.style.top = at.top + 'px';
        pop.style.left = at.left + 'px';
        return;
      }
      var W = winWidth(win);
      var H = winHeight(win);
      var b = designRect(win, button);
      var ph = pop.offsetHeight;
      var top = b.bottom + 8;
      if (top + ph > H - 8) top = Math.max(8, b.top - 8 - ph);
      var left = b.left + b.width / 2 - width / 2;
      left = Math.max(12, Math.min(W - 12 - width, left));
      pop.style.top = top + 'px';
      pop.style.left = left + 'px';
    },
    isOpenFor: function (button) {
      return Pop.el !== null && Pop.button === button;
    },
    close: function () {
      if (!Pop.el) return;
      var pop = Pop.el;
      var button = Pop.button;
      var info = Pop.info;
      Pop.el = Pop.button = Pop.win = Pop.info = null;
      root.document.removeEventListener('pointerdown', Pop._outside, true);
      root.document.removeEventListener('keydown', Pop._key, true);
      if (pop.parentNode) pop.parentNode.removeChild(pop);
      if (button) {
        button.classList.remove('fc-on');
        button.setAttribute('aria-expanded', 'false');
      }
      if (info && typeof info.onClose === 'function') info.onClose();
    },
    _outside: function (e) {
      if (!Pop.el) return;
      if (Pop.el.contains(e.target)) return;
      if (Pop.button && Pop.button.contains(e.target)) return;
      Pop.close();
    },
    _key: function (e) {
      if (e.key === 'Escape' && Pop.el) {
        e.stopPropagation();
        e.preventDefault();
        Pop.close();
      }
    }
  };
  C.Pop = Pop;

  // An 18 px round "i" button whose click opens its popover, or closes it when it is the open one.
  C.infoButton = function (win, parent, info, label, dark) {
    var b = h('button', { type: 'button', class: 'fc-info' + (dark ? ' fc-info-dark' : ''), text: 'i',
      'aria-label': label || 'More information', 'aria-expanded': 'false' }, parent);
    b.info = infoOf(info);
    b.addEventListener('click', function (e) {
      e.stopPropagation();
      if (Pop.isOpenFor(b)) {
        Pop.close();
        return;
      }
      Pop.open(win || C.app, b, b.info);
    });
    return b;
  };
  function infoBtn(parent, info, label, title, dark) {
    var i = infoOf(info, title);
    if (!i) return null;
    if (!i.title && title) i = Object.assign({}, i, { title: title });
    return C.infoButton(C.app, parent, i, label, dark);
  }

  // ---- Dials ----
  C.DIALS = {
    big: { box: 136, c: 68, rIn: 52.6, rOut: 57.4, steps: 61, lamp: 1.05, glow: 4.5, blur: 2.6, bloom: 7.4,
      well: { d: 120, at: 8 }, knob: { d: 100, at: 18 }, num: 26 },
    small: { box: 64, c: 32, rIn: 23.8, rOut: 26.2, steps: 37, lamp: 0.7, glow: 2.6, blur: 1.4, bloom: 4.9,
      well: { d: 56, at: 4 }, knob: { d: 44, at: 10 }, num: 12 },
    bar: { box: 34, c: 17, rIn: 11.0, rOut: 12.5, steps: 25, lamp: 0.42, glow: 1.5, blur: 0.8, bloom: 2.6,
      well: { d: 28, at: 3 }, knob: { d: 20, at: 7 }, num: 8.5 }
  };
  C.LED = { lit: '#F0603A', head: '#FF8A5E', unlit: '#CBCED4' };

  C.litCount = function (v, n) {
    return Math.round(clamp01(v) * (n - 1)) + 1;
  };
  function polar(c, r, deg) {
    var a = deg * Math.PI / 180;
    return { x: c + r * Math.cos(a), y: c + r * Math.sin(a) };
  }
  // Angle 135° + 270° i / (n - 1), clockwise from the right in screen coordinates.
  C.ledLayout = function (g) {
    var out = [];
    var rMid = (g.rIn + g.rOut) / 2;
    for (var i = 0; i < g.steps; i++) {
      var deg = 135 + 270 * i / (g.steps - 1);
      out.push({ angle: deg, inner: polar(g.c, g.rIn, deg), outer: polar(g.c, g.rOut, deg),
        glow: polar(g.c, rMid, deg) });
    }
    return out;
  };
  C.bloomArc = function (g, lit) {
    var rMid = (g.rIn + g.rOut) / 2;
    var sweep = 270 * (lit - 1) / (g.steps - 1);
    var a = polar(g.c, rMid, 135);
    var b = polar(g.c, rMid, 135 + sweep);
    var f = function (v) { return v.toFixed(2); };
    return 'M ' + f(a.x) + ' ' + f(a.y) + ' A ' + f(rMid) + ' ' + f(rMid) + ' 0 ' + (sweep > 180 ? 1 : 0) +
      ' 1 ' + f(b.x) + ' ' + f(b.y);
  };
  C.dragUnits = function (start, dy, fine) {
    return Math.min(100, Math.max(0, start - dy * (fine ? 0.1 : 0.5)));
  };
  C.parseTyped = function (text) {
    var t = String(text == null ? '' : text).replace(',', '.');
    var m = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+))/.exec(t);
    if (!m) return null;
    var v = parseFloat(m[1]);
    if (!isFinite(v)) return null;
    return Math.min(100, Math.max(0, v));
  };
  C.isCustom = function (entries, tol) {
    if (tol === undefined) tol = 0.001;
    return (entries || []).some(function (e) {
      return Math.abs(e.wanted - e.actual) > tol * Math.max(1e-9, e.range);
    });
  };

  var dialCount = 0;

  function Dial(o) {
    o = o || {};
    this.o = o;
    this.size = C.DIALS[o.size] ? o.size : 'big';
    this.g = C.DIALS[this.size];
    this.name = o.name || '';
    this.format = o.format || null;
    this.idx = o.idx;
    this.steps = 0;
    this.norm = 0;
    this.lit = 0;
    this.editing = false;
    this.dim = false;
    this.text = '';
    this.bound = new Set();
    this.n = ++dialCount;
    this._build();
    if (o.idx !== undefined && o.idx !== null) this.rebind(o.idx, {});
    else this.update(0);
  }

  Dial.prototype._build = function () {
    var o = this.o;
    var g = this.g;
    var self = this;
    var unit = this.el = h('div', { class: 'fc-unit fc-unit-' + this.size + (o.cls ? ' ' + o.cls : '') });
    var dial = this.dialEl = h('div', { class: 'fc-dial fc-dial-' + this.size, id: o.id, tabindex: 0,
      role: 'slider', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-label': this.name });
    if (this.size === 'bar') {
      h('span', { class: 'fc-bar-name', text: this.name }, unit);
      unit.appendChild(dial);
    } else {
      unit.appendChild(dial);
    }
    // The ring of lamps, the bloom behind the lit section and the glow at its head.
    h('div', { class: 'fc-well' }, dial);
    var svg = s('svg', { class: 'fc-ring', width: g.box, height: g.box, viewBox: '0 0 ' + g.box + ' ' + g.box,
      'aria-hidden': 'true' }, dial);
    var fid = 'fc-glow-' + this.n;
    var defs = s('defs', null, svg);
    var filter = s('filter', { id: fid, filterUnits: 'userSpaceOnUse', x: -g.box, y: -g.box, width: 3 * g.box,
      height: 3 * g.box }, defs);
    s('feGaussianBlur', { stdDeviation: g.blur }, filter);
    this.bloomEl = s('path', { class: 'fc-ring-bloom', d: '', fill: 'none', stroke: '#FF6A3D', 'stroke-opacity': 0.45,
      'stroke-width': g.bloom, 'stroke-linecap': 'round', filter: 'url(#' + fid + ')' }, svg);
    this.glowEl = s('circle', { class: 'fc-ring-glow', r: g.glow, fill: '#FF7A4D', 'fill-opacity': 0.85,
      filter: 'url(#' + fid + ')' }, svg);
    var lampsG = s('g', { class: 'fc-lamps' }, svg);
    this.lamps = C.ledLayout(g).map(function (p) {
      var pair = { lamps: [], lenses: [] };
      [p.inner, p.outer].forEach(function (q) {
        pair.lamps.push(s('circle', { cx: q.x.toFixed(2), cy: q.y.toFixed(2), r: g.lamp, fill: C.LED.unlit }, lampsG));
        pair.lenses.push(s('circle', { cx: (q.x - 0.25 * g.lamp).toFixed(3), cy: (q.y - 0.30 * g.lamp).toFixed(3),
          r: (0.40 * g.lamp).toFixed(3), fill: '#FFFFFF', 'fill-opacity': 0.7 }, lampsG));
      });
      pair.glow = p.glow;
      return pair;
    });
    var knob = this.knobEl = h('div', { class: 'fc-knob' }, dial);
    this.numEl = h('span', { class: 'fc-num', text: '0' }, knob);

    var info = infoOf(o.info, o.name);
    if (this.size === 'big') {
      var text = h('div', { class: 'fc-dial-text' }, unit);
      var head = h('div', { class: 'fc-dial-head' }, text);
      h('span', { class: 'fc-dial-name', text: capitals(this.name) }, head);
      this.infoEl = info ? C.infoButton(C.app, head, info, 'What ' + this.name + ' does') : null;
      if (o.scale) h('div', { class: 'fc-dial-scale', text: o.scale }, text);
    } else if (this.size === 'small') {
      var head2 = h('div', { class: 'fc-dial-head' }, unit);
      h('span', { class: 'fc-dial-name', text: o.main ? capitals(this.name) : this.name }, head2);
      this.infoEl = info ? C.infoButton(C.app, head2, info, (o.main ? 'What ' + this.name + ' does' : 'About ' + this.name)) : null;
      this.lineEl = h('div', { class: 'fc-dial-line' }, unit);
      this.lineIsValue = !o.main || !!o.reading;
      if (!this.lineIsValue) this.lineEl.textContent = o.scale || '';
    }

    dial.addEventListener('pointerdown', function (e) { self._down(e); });
    dial.addEventListener('pointermove', function (e) { self._move(e); });
    dial.addEventListener('pointerup', function (e) { self._up(e, true); });
    dial.addEventListener('pointercancel', function (e) { self._up(e, false); });
    dial.addEventListener('dblclick', function (e) { self._dbl(e); });
    dial.addEventListener('wheel', function (e) { self._wheel(e); }, { passive: false });
    dial.addEventListener('keydown', function (e) { self._key(e); });
  };

  Dial.prototype._param = function () {
    return R.param(this.idx);
  };
  Dial.prototype.real = function (n) {
    var p = this._param();
    return p ? R.math.toValue(p, n === undefined ? this.norm : n) : (n === undefined ? this.norm : n);
  };
  Dial.prototype.units = function () {
    return Math.round(clamp01(this.norm) * 100);
  };
  Dial.prototype._drawRing = function () {
    var lit = this.lit;
    var g = this.g;
    this.lamps.forEach(function (pair, i) {
      var fill = i < lit - 1 ? C.LED.lit : i === lit - 1 ? C.LED.head : C.LED.unlit;
      var on = i < lit;
      pair.lamps.forEach(function (l) { l.setAttribute('fill', fill); });
      pair.lenses.forEach(function (l) {
        l.setAttribute('r', ((on ? 0.42 : 0.40) * g.lamp).toFixed(3));
        l.setAttribute('fill-opacity', on ? 0.55 : 0.7);
      });
    });
    this.bloomEl.setAttribute('d', C.bloomArc(g, lit));
    var head = this.lamps[lit - 1].glow;
    this.glowEl.setAttribute('cx', head.x.toFixed(2));
    this.glowEl.setAttribute('cy', head.y.toFixed(2));
  };
  Dial.prototype.update = function (n) {
    if (typeof n !== 'number' || n !== n) n = 0; // nothing to show yet, or not a number: no lamp to index
    this.norm = n;
    var p = this._param();
    this.steps = p ? R.math.steps(p) : 0;
    var u = Math.round(clamp01(n) * 100);
    if (!this.editing) setText(this.numEl, u);
    var lit = C.litCount(n, this.g.steps);
    if (lit !== this.lit) {
      this.lit = lit;
      this._drawRing();
    }
    var real = this.real(n);
    var text = this.format ? String(this.format(real, n)) : String(u);
    this.text = text;
    if (this.lineEl && this.lineIsValue) setText(this.lineEl, text);
    var d = this.dialEl;
    d.setAttribute('aria-valuenow', u);
    d.setAttribute('aria-valuetext', text);
    d.setAttribute('data-value', String(real));
    d.setAttribute('data-units', String(u));
    d.setAttribute('data-lit', String(lit));
  };
  Dial.prototype._changed = function (n) {
    this.update(n);
  };
  Dial.prototype.rebind = function (idx, opts) {
    var self = this;
    this.idx = idx;
    if (opts && Object.prototype.hasOwnProperty.call(opts, 'format')) this.format = opts.format || null;
    if (!this.bound.has(idx)) {
      this.bound.add(idx);
      R.onParam(idx, function (n) { if (self.idx === idx) self._changed(n); });
    }
    this._changed(R.value(idx));
  };
  Dial.prototype.set = function (n) {
    var p = this._param();
    n = p && R.math.isDiscrete(p) ? C.snap(n, R.math.steps(p)) : clamp01(n);
    if (this.o.onEdit) this.o.onEdit(n);
    else R.setFromUI(this.idx, n);
  };
  Dial.prototype.begin = function () {
    if (this.o.onBegin) this.o.onBegin();
    else R.beginGesture(this.idx);
  };
  Dial.prototype.end = function () {
    if (this.o.onEnd) this.o.onEnd();
    else R.endGesture(this.idx);
  };
  Dial.prototype.gesture = function (n) {
    this.begin();
    this.set(n);
    this.end();
  };
  Dial.prototype.nudge = function (dir, fine) {
    var step = this.steps > 1 ? 1 / (this.steps - 1) : fine ? 0.001 : 0.01;
    this.gesture(this.norm + dir * step);
  };
  Dial.prototype.resetNorm = function () {
    if (this.o.resetNorm) return this.o.resetNorm();
    var ref = C.app && C.app.presetRef ? C.app.presetRef(this.idx) : undefined;
    if (ref !== undefined) return ref;
    var p = this._param();
    return p ? R.math.toNormalized(p, p['default']) : 0;
  };
  Dial.prototype.setInfo = function (text) {
    if (this.infoEl && this.infoEl.info) this.infoEl.info = Object.assign({}, this.infoEl.info, { text: text });
  };
  Dial.prototype.setDim = function (dim) {
    this.dim = !!dim;
    this.el.classList.toggle('fc-dim', this.dim);
    this.dialEl.setAttribute('aria-disabled', this.dim ? 'true' : 'false');
  };

  Dial.prototype._down = function (e) {
    if (e.button !== 0 || this.editing || this.dim) return;
    e.preventDefault();
    this.dialEl.focus({ preventScroll: true });
    try {
      this.dialEl.setPointerCapture(e.pointerId);
    } catch (err) { /* a synthetic event: the drag works without capture */ }
    this.drag = { id: e.pointerId, y: e.clientY, start: this.norm * 100,
      onNumber: this.numEl.contains(e.target), moved: false };
    this.dialEl.classList.add('fc-active');
    this.begin();
  };
  Dial.prototype._move = function (e) {
    var d = this.drag;
    if (!d || e.pointerId !== d.id) return;
    var dy = (e.clientY - d.y) / (R.scale || 1);
    if (!d.moved && Math.abs(dy) < 2) return;
    d.moved = true;
    this.set(C.dragUnits(d.start, dy, e.shiftKey) / 100);
  };
  Dial.prototype._up = function (e, released) {
    var d = this.drag;
    if (!d || e.pointerId !== d.id) return;
    this.drag = null;
    this.dialEl.classList.remove('fc-active');
    this.end();
    if (released && d.onNumber && !d.moved) this.editNumber();
  };
  Dial.prototype._dbl = function (e) {
    if (this.dim) return;
    e.preventDefault();
    if (this.editing) this.cancelEdit();
    this.gesture(this.resetNorm());
  };
  Dial.prototype._wheel = function (e) {
    e.preventDefault();
    if (this.editing || this.dim) return;
    var dir = e.deltaY > 0 ? -1 : e.deltaY === 0 && e.deltaX < 0 ? -1 : 1;
    this.nudge(dir, e.shiftKey);
  };
  Dial.prototype._key = function (e) {
    if (this.editing || this.dim || e.target !== this.dialEl) return;
    var big = this.steps > 1 ? 1 / (this.steps - 1) : 0.1;
    switch (e.key) {
      case 'ArrowUp': case 'ArrowRight': this.nudge(1, e.shiftKey); break;
      case 'ArrowDown': case 'ArrowLeft': this.nudge(-1, e.shiftKey); break;
      case 'PageUp': this.gesture(this.norm + big); break;
      case 'PageDown': this.gesture(this.norm - big); break;
      case 'Home': this.gesture(0); break;
      case 'End': this.gesture(1); break;
      case 'Enter': this.editNumber(); break;
      default: return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  Dial.prototype.editNumber = function () {
    if (this.editing || this.dim) return;
    var self = this;
    this.editing = true;
    var input = this.inputEl = h('input', { type: 'text', class: 'fc-num-input', inputmode: 'decimal',
      spellcheck: 'false', autocomplete: 'off', 'aria-label': this.name + ' (0 to 100)' });
    input.value = String(this.units());
    this.numEl.style.display = 'none';
    this.knobEl.appendChild(input);
    input.addEventListener('keydown', function (e) {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        self._commit();
        self.dialEl.focus({ preventScroll: true });
      } else if (e.key === 'Escape') {
        e.preventDefault();
        self.cancelEdit();
        self.dialEl.focus({ preventScroll: true });
      }
    });
    ['pointerdown', 'pointermove', 'pointerup', 'wheel'].forEach(function (t) {
      input.addEventListener(t, function (e) { e.stopPropagation(); });
    });
    input.addEventListener('blur', function () { self._commit(); });
    input.focus({ preventScroll: true });
    input.select();
  };
  Dial.prototype._finishEdit = function () {
    if (!this.editing) return null;
    this.editing = false;
    var input = this.inputEl;
    this.inputEl = null;
    var text = input.value;
    if (input.parentNode) input.parentNode.removeChild(input);
    this.numEl.style.display = '';
    setText(this.numEl, this.units());
    return text;
  };
  Dial.prototype._commit = function () {
    var text = this._finishEdit();
    if (text === null) return;
    var v = C.parseTyped(text);
    if (v === null) return;
    this.gesture(v / 100);
  };
  Dial.prototype.cancelEdit = function () {
    this._finishEdit();
  };

  // A macro dial: a real parameter that drives others, by the page (no linkBit) or by the plug-in (linkBit).
  function Macro(o) {
    o = o || {};
    this.driveFn = typeof o.drive === 'function' ? o.drive : function () { return []; };
    this.linkBit = o.linkBit === undefined || o.linkBit === null ? undefined : o.linkBit;
    this.drivenIdx = [];
    Dial.call(this, o);
    var self = this;
    var p = this._param();
    this.drivenIdx = this.drive(p ? R.math.toValue(p, 0) : 0).map(function (e) { return e.idx; });
    this.drivenIdx.forEach(function (i) { R.onParam(i, function () { self.check(); }); });
    this.check();
  }
  Macro.prototype = Object.create(Dial.prototype);
  Macro.prototype.constructor = Macro;
  Macro.prototype.drive = function (real) {
    return this.driveFn(real) || [];
  };
  Macro.prototype._changed = function (n) {
    this.update(n);
    if (this.drivenIdx) this.check();
  };
  Macro.prototype.begin = function () {
    if (this.o.onBegin || this.linkBit !== undefined) return Dial.prototype.begin.call(this);
    R.beginGesture(this.idx);
    this.drivenIdx.forEach(function (i) { R.beginGesture(i); });
  };
  Macro.prototype.end = function () {
    if (this.o.onEnd || this.linkBit !== undefined) return Dial.prototype.end.call(this);
    R.endGesture(this.idx);
    this.drivenIdx.forEach(function (i) { R.endGesture(i); });
  };
  Macro.prototype.set = function (n) {
    if (this.o.onEdit || this.linkBit !== undefined) return Dial.prototype.set.call(this, n);
    var p = this._param();
    n = p && R.math.isDiscrete(p) ? C.snap(n, R.math.steps(p)) : clamp01(n);
    R.setFromUI(this.idx, n);
    this.drive(this.real(n)).forEach(function (e) {
      var q = R.param(e.idx);
      if (q) R.setFromUI(e.idx, R.math.toNormalized(q, e.value));
    });
  };
  Macro.prototype._dbl = function (e) {
    if (this.dim) return;
    if (this.linkBit === undefined) return Dial.prototype._dbl.call(this, e);
    e.preventDefault();
    if (this.editing) this.cancelEdit();
    R.sendJSON(R.PRESET_MSG_TAG || 7001, { cmd: 'macroHome', idx: this.idx });
  };
  Macro.prototype.check = function () {
    var win = C.app;
    var custom;
    if (this.linkBit !== undefined && win && win.links !== undefined) {
      custom = (win.links & (1 << this.linkBit)) ? '0' : '1';
    } else {
      var entries = this.drive(this.real()).map(function (e) {
        var q = R.param(e.idx);
        return { wanted: e.value, actual: R.valueReal(e.idx), range: q ? q.max - q.min : 0 };
      });
      custom = C.isCustom(entries) ? '1' : '0';
    }
    this.dialEl.setAttribute('data-custom', custom);
  };

  C.Dial = Dial;
  C.Macro = Macro;

  // ---- Switches, choices, band buttons, chips ----
  function Switch(o) {
    o = o || {};
    var self = this;
    this.o = o;
    this.on = false;
    this.bound = new Set();
    var el = this.el = h('button', { type: 'button', id: o.id, role: 'switch', 'aria-checked': 'false',
      'aria-label': o.label, class: 'fc-switch' + (o.small ? ' fc-switch-small' : '') });
    h('span', { class: 'fc-switch-lamp' }, el);
    h('span', { class: 'fc-switch-knob' }, el);
    el.setAttribute('data-on', '0');
    el.addEventListener('click', function () {
      if (self.o.onToggle) self.o.onToggle(!self.on);
      else if (self.idx !== undefined) R.gesture(self.idx, self.on ? 0 : 1);
    });
    el.addEventListener('dblclick', function (e) { e.preventDefault(); });
    if (o.idx !== undefined && o.idx !== null) this.rebind(o.idx);
  }
  Switch.prototype.update = function (n) {
    this.on = n >= 0.5;
    this.el.classList.toggle('fc-on', this.on);
    this.el.setAttribute('aria-checked', this.on ? 'true' : 'false');
    this.el.setAttribute('data-on', this.on ? '1' : '0');
  };
  Switch.prototype.rebind = function (idx) {
    var self = this;
    this.idx = idx;
    if (!this.bound.has(idx)) {
      this.bound.add(idx);
      R.onParam(idx, function (n) { if (self.idx === idx) self.update(n); });
    }
    this.update(R.value(idx));
  };
  C.Switch = Switch;

  // The shared low-latency switch: no parameter; shows what each "presets" message reports.
  function AllSwitch(win, row) {
    var self = this;
    this.on = false;
    this.el = row;
    h('span', { class: 'fc-latency-name', text: 'All NUVEL plugins' }, row);
    this.sw = new Switch({ id: 'fc-latency-all', label: 'Low latency in all NUVEL plugins', small: true,
      onToggle: function () { R.sendJSON(R.PRESET_MSG_TAG || 7001, { cmd: 'lowLatencyAll', on: !self.on }); } });
    row.appendChild(this.sw.el);
    var b = C.infoButton(win, row, { title: 'All NUVEL plugins',
      text: 'Turn this on while recording so you hear no delay; turn it off when mixing for the best quality.' },
      'About low latency in all NUVEL plugins');
    b.id = 'fc-info-latency-all';
    R.alsoOnJSONMessage('presets', function (m) {
      if (typeof m.lowLatencyAll === 'boolean') self.set(m.lowLatencyAll);
    });
  }
  AllSwitch.prototype.set = function (on) {
    this.on = !!on;
    this.sw.update(this.on ? 1 : 0);
  };
  C.AllSwitch = AllSwitch;

  function nameHead(parent, name, info, label, cls) {
    var head = h('div', { class: cls || 'fc-block-head' }, parent);
    h('span', { class: 'fc-block-name', text: capitals(name) }, head);
    var b = infoBtn(head, info, label, name);
    return { el: head, info: b };
  }

  function SwitchBlock(o) {
    o = o || {};
    this.o = o;
    var el = this.el = h('div', { class: 'fc-switch-block' + (o.cls ? ' ' + o.cls : ''), id: o.id });
    this.head = nameHead(el, o.name || '', o.info, 'What ' + (o.name || '') + ' does');
    this.sw = new Switch({ idx: o.idx, id: o.id ? o.id + '-switch' : undefined, label: o.label || o.name,
      small: o.small, onToggle: o.onToggle });
    el.appendChild(this.sw.el);
    this.lineEl = h('div', { class: 'fc-block-line', text: o.text || '' }, el);
  }
  SwitchBlock.prototype.update = function (n) { this.sw.update(n); };
  SwitchBlock.prototype.rebind = function (idx) { this.sw.rebind(idx); };
  C.SwitchBlock = SwitchBlock;

  function optionValue(p, values, i) {
    if (Array.isArray(values)) return values[i];
    return (p ? p.min : 0) + i;
  }
  function optionIndex(p, values, n) {
    if (!p) return -1;
    var real = Math.round(R.math.toValue(p, n));
    return Array.isArray(values) ? values.indexOf(real) : real - p.min;
  }

  function ChoiceTrack(o) {
    o = o || {};
    var self = this;
    this.o = o;
    this.idx = o.idx;
    this.options = (o.options || []).map(String);
    var el = this.el = h('div', { class: 'fc-track' + (o.kind === 'key' ? ' fc-track-keys' : ''), id: o.id,
      role: 'group', 'aria-label': o.label });
    this.buttons = this.options.map(function (label, i) {
      var aria = o.aria && o.aria[i];
      var b = h('button', { type: 'button', class: o.kind === 'key' ? 'fc-key' : 'fc-seg', text: label,
        'aria-label': aria || label, 'aria-pressed': 'false', 'data-index': i }, el);
      b.addEventListener('click', function () {
        var p = R.param(self.idx);
        if (!p) return;
        R.gesture(self.idx, R.math.toNormalized(p, optionValue(p, o.values, i)));
      });
      return b;
    });
    if (o.idx !== undefined && o.idx !== null) R.onParam(o.idx, function (n) { self.update(n); });
  }
  ChoiceTrack.prototype.update = function (n) {
    var p = R.param(this.idx);
    var pos = optionIndex(p, this.o.values, n);
    if (!(pos >= 0 && pos < this.buttons.length)) pos = -1;
    this.buttons.forEach(function (b, i) {
      b.classList.toggle('on', i === pos);
      b.setAttribute('aria-pressed', i === pos ? 'true' : 'false');
    });
    this.el.setAttribute('data-value', String(pos));
    this.pos = pos;
  };
  ChoiceTrack.prototype.setDim = function (dim) {
    this.el.classList.toggle('fc-dim', !!dim);
  };
  C.ChoiceTrack = ChoiceTrack;

  function ChoiceBlock(o) {
    o = o || {};
    this.o = o;
    var el = this.el = h('div', { class: 'fc-choice-block' + (o.cls ? ' ' + o.cls : ''), id: o.id });
    this.head = nameHead(el, o.name || '', o.info, 'What ' + sentenceCase(o.name || '') + ' does');
    this.track = new ChoiceTrack({ idx: o.idx, id: o.id ? o.id + '-track' : undefined, options: o.options,
      values: o.values, kind: o.kind, label: o.label || o.name, aria: o.aria });
    el.appendChild(this.track.el);
    this.lineEl = h('div', { class: 'fc-block-line', text: o.text || '' }, el);
  }
  ChoiceBlock.prototype.update = function (n) { this.track.update(n); };
  ChoiceBlock.prototype.setDim = function (d) { this.track.setDim(d); };
  C.ChoiceBlock = ChoiceBlock;

  // More than five choices: a pill that opens a list.
  function ChoicePill(o) {
    o = o || {};
    var self = this;
    this.o = o;
    this.idx = o.idx;
    this.bound = new Set();
    this.options = (o.options || []).map(String);
    this.pos = -1;
    var name = o.name || '';
    var el = this.el = h('div', { class: 'fc-choice-pill' + (o.main ? ' fc-main' : '') + (o.cls ? ' ' + o.cls : ''),
      id: o.id });
    var head = h('div', { class: 'fc-block-head' }, el);
    var shown = o.main ? capitals(name) : name.charAt(0).toUpperCase() + name.slice(1);
    h('span', { class: 'fc-block-name', text: shown }, head);
    this.infoEl = infoBtn(head, o.info, o.main ? 'What ' + sentenceCase(name) + ' does' : 'About ' + name, name);
    var pill = this.pillEl = h('button', { type: 'button', class: 'fc-pill', 'aria-haspopup': 'listbox',
      'aria-expanded': 'false', 'aria-label': o.label || name + ': choose' }, el);
    this.valueEl = h('span', { class: 'fc-pill-text', text: '\u2014' }, pill);
    chevron(pill, false);
    this.lineEl = h('div', { class: 'fc-block-line', text: o.text || '' }, el);
    pill.addEventListener('click', function (e) {
      e.stopPropagation();
      self.toggle();
    });
    if (o.idx !== undefined && o.idx !== null) this.rebind(o.idx);
  }
  ChoicePill.prototype.rebind = function (idx) {
    var self = this;
    this.idx = idx;
    if (!this.bound.has(idx)) {
      this.bound.add(idx);
      R.onParam(idx, function (n) { if (self.idx === idx) self.update(n); });
    }
    this.update(R.value(idx));
  };
  ChoicePill.prototype.update = function (n) {
    var p = R.param(this.idx);
    var pos = optionIndex(p, this.o.values, n);
    if (!(pos >= 0 && pos < this.options.length)) pos = -1;
    this.pos = pos;
    setText(this.valueEl, pos >= 0 ? this.options[pos] : '\u2014');
    this.el.setAttribute('data-value', String(pos));
    if (this.rows) {
      this.rows.forEach(function (r, i) {
        r.classList.toggle('fc-current', i === pos);
        r.setAttribute('aria-selected', i === pos ? 'true' : 'false');
      });
    }
  };
  ChoicePill.prototype.toggle = function () {
    var self = this;
    if (Pop.isOpenFor(this.pillEl)) {
      Pop.close();
      return;
    }
    var win = C.app;
    Pop.open(win, this.pillEl, {
      title: this.o.name || '',
      build: function (body) {
        var list = h('div', { class: 'fc-pop-list', role: 'listbox' }, body);
        self.rows = self.options.map(function (label, i) {
          var r = h('button', { type: 'button', class: 'fc-row' + (i === self.pos ? ' fc-current' : ''),
            role: 'option', 'aria-selected': i === self.pos ? 'true' : 'false', text: label }, list);
          r.addEventListener('click', function () {
            var p = R.param(self.idx);
            if (p) R.gesture(self.idx, R.math.toNormalized(p, optionValue(p, self.o.values, i)));
            Pop.close();
          });
          return r;
        });
      },
      onClose: function () { self.rows = null; }
    }, { width: 180, cls: 'fc-pop-choices' });
  };
  ChoicePill.prototype.setText = function (text) {
    setText(this.lineEl, text == null ? '' : text);
  };
  C.ChoicePill = ChoicePill;

  function BandButtons(o) {
    o = o || {};
    var self = this;
    this.o = o;
    this.count = o.count || 0;
    this.what = o.what || 'Band';
    var el = this.el = h('div', { class: 'fc-bands', id: o.id, role: 'group', 'aria-label': o.label || this.what });
    this.buttons = [];
    for (var i = 0; i < this.count; i++) {
      (function (i) {
        var b = h('button', { type: 'button', class: 'fc-band', text: String(i + 1),
          'aria-label': 'Band ' + (i + 1), 'data-index': i }, el);
        b.addEventListener('click', function () { if (self.o.onChoose) self.o.onChoose(i); });
        b.addEventListener('dblclick', function () { if (self.o.onToggle) self.o.onToggle(i); });
        self.buttons.push(b);
      })(i);
    }
  }
  BandButtons.prototype.set = function (states) {
    var what = this.what;
    this.buttons.forEach(function (b, i) {
      var st = (states && states[i]) || {};
      b.classList.toggle('fc-on', !!st.on);
      b.classList.toggle('fc-chosen', !!st.chosen);
      b.classList.toggle('fc-free', !!st.free);
      var label;
      if (st.free) {
        setText(b, '+');
        label = 'Add a ' + what.toLowerCase();
      } else {
        setText(b, String(i + 1));
        label = what + ' ' + (i + 1) + (st.chosen ? ' (chosen)' : '') + (st.on ? '' : ', off');
      }
      b.setAttribute('aria-label', label);
      b.setAttribute('data-state', st.free ? 'free' : st.chosen ? 'chosen' : st.on ? 'on' : 'off');
    });
  };
  C.BandButtons = BandButtons;

  function Chips(parent, o) {
    o = o || {};
    this.o = o;
    this.items = [];
    this.chips = [];
    this.el = h('div', { class: 'fc-chips', id: o.id }, parent);
  }
  Chips.prototype.set = function (items, lit) {
    var self = this;
    items = items || [];
    this.items = items;
    items.forEach(function (item, i) {
      var c = self.chips[i];
      if (!c) {
        var b = h('button', { type: 'button', class: 'fc-chip' }, self.el);
        c = { el: b, name: h('span', { class: 'fc-chip-name' }, b), why: h('span', { class: 'fc-chip-why' }, b) };
        b.addEventListener('click', function () {
          if (self.o.onPick) self.o.onPick(self.items[i], i);
        });
        self.chips[i] = c;
      }
      setText(c.name, item.name == null ? '' : item.name);
      setText(c.why, item.why == null ? '' : item.why);
      if (item.aria) c.el.setAttribute('aria-label', item.aria);
      else c.el.removeAttribute('aria-label');
      c.el.classList.toggle('fc-on', i === lit);
    });
    while (this.chips.length > items.length) {
      var gone = this.chips.pop();
      if (gone.el.parentNode) gone.el.parentNode.removeChild(gone.el);
    }
  };
  C.Chips = Chips;

  function Readout(o) {
    o = o || {};
    var self = this;
    this.o = o;
    this.width = o.width || 196;
    var el = this.el = h('div', { class: 'fc-readout', id: o.id });
    el.style.width = this.width + 'px';
    nameHead(el, o.name || '', o.info, 'About ' + sentenceCase(o.name || ''));
    this.valueEl = h('div', { class: 'fc-readout-value', text: '\u2014' }, el);
    this.lineEl = h('button', { type: 'button', class: 'fc-readout-line', text: 'listening\u2026', tabindex: -1 }, el);
    this.lineEl.addEventListener('click', function () {
      if (self.asLink && self.o.onLink) self.o.onLink();
    });
    this.needFit = true;
  }
  Readout.prototype.set = function (value, line, asLink) {
    if (value !== undefined && value !== null && this.valueEl.textContent !== String(value)) {
      this.valueEl.textContent = String(value);
      this.needFit = true;
    }
    if (line !== undefined && line !== null) setText(this.lineEl, line);
    this.asLink = !!asLink;
    this.lineEl.classList.toggle('fc-link', this.asLink);
    this.lineEl.tabIndex = this.asLink ? 0 : -1;
    if (this.needFit) this._fit();
  };
  Readout.prototype._fit = function () {
    var v = this.valueEl;
    var room = this.el.clientWidth;
    if (!room) return; // hidden: retried on the next set
    v.style.fontSize = '34px';
    var need = v.scrollWidth;
    if (need > room) v.style.fontSize = (Math.floor(34 * room / need * 2) / 2) + 'px';
    this.needFit = false;
  };
  C.Readout = Readout;

  // ---- Meters and displays ----
  // A meter message: frameMs, count, flags, then count frames of five floats (little-endian). Frames the
  // payload does not hold are not read.
  C.parseMeter = function (buffer) {
    var view = new DataView(buffer);
    var floats = Math.floor(buffer.byteLength / 4);
    var f = function (i) { return view.getFloat32(i * 4, true); };
    var frameMs = floats > 0 ? f(0) : 0;
    var count = floats > 1 ? Math.trunc(f(1)) : 0;
    if (!(count > 0)) count = 0;
    count = Math.min(count, Math.max(0, Math.floor((floats - 3) / 5)));
    var frames = [];
    for (var i = 0; i < count; i++) {
      var b = 3 + 5 * i;
      frames.push({ gr: f(b), inRms: f(b + 1), outRms: f(b + 2), inPeak: f(b + 3), outPeak: f(b + 4) });
    }
    return { frameMs: frameMs, playing: floats > 2 && f(2) >= 0.5, frames: frames };
  };

  // A message of little-endian floats: their count, and float i (undefined past the end).
  C.floatsOf = function (buffer) {
    var count = Math.floor(((buffer && buffer.byteLength) || 0) / 4);
    var dv = count ? new DataView(buffer) : null;
    return { count: count, at: function (i) { return i < count ? dv.getFloat32(4 * i, true) : undefined; } };
  };
  // The meter message of the space and modulation plug-ins: [frame ms, n, then n records of `size` floats]. Null
  // without a frame length; records the payload does not hold are not read. at(i, k): value k of record i.
  C.meterRecords = function (buffer, size) {
    var f = C.floatsOf(buffer);
    var ms = f.at(0);
    if (f.count < 2 || !(ms > 0 && ms < 1000)) return null;
    var n = Math.trunc(f.at(1));
    n = n > 0 ? Math.min(n, Math.floor((f.count - 2) / size)) : 0;
    return { ms: ms, n: n, at: function (i, k) { return f.at(2 + size * i + k); } };
  };

  C.WAVE = { width: 672, step: 3, mid: 72, half: 50, floor: -48, seconds: 4 };
  C.waveHeight = function (db) {
    var t = clamp01((db + 48) / 48);
    return 50 * t * t;
  };

  function WaveHistory(seconds) {
    this.seconds = seconds || 4;
    this.n = C.WAVE.width / C.WAVE.step + 1;
    this.colMs = this.seconds * 1000 / (this.n - 1);
    this['in'] = new Float64Array(this.n);
    this.out = new Float64Array(this.n);
    this.head = 0;
    this.ms = 0;
    this.columns = 0;
  }
  WaveHistory.prototype.push = function (inH, outH, ms) {
    if (inH > this['in'][this.head]) this['in'][this.head] = inH;
    if (outH > this.out[this.head]) this.out[this.head] = outH;
    this.ms += ms;
    while (this.ms >= this.colMs) {
      this.ms -= this.colMs;
      this.head = (this.head + 1) % this.n;
      this['in'][this.head] = 0;
      this.out[this.head] = 0;
      this.columns++;
    }
  };
  WaveHistory.prototype.points = function (which) {
    var arr = which === 'out' ? this.out : this['in'];
    var n = this.n;
    var mid = C.WAVE.mid;
    var shift = this.ms / this.colMs * C.WAVE.step;
    var xs = [];
    var hs = [];
    for (var k = 0; k < n; k++) {
      xs.push(Math.min(C.WAVE.width, C.WAVE.step * k + C.WAVE.step - shift));
      hs.push(arr[(this.head + 1 + k) % n]);
    }
    var pts = ['0,' + mid];
    for (var i = 0; i < n; i++) pts.push(xs[i].toFixed(1) + ',' + (mid - hs[i]).toFixed(1));
    for (var j = n - 1; j >= 0; j--) pts.push(xs[j].toFixed(1) + ',' + (mid + hs[j]).toFixed(1));
    pts.push('0,' + mid);
    return pts.join(' ');
  };
  C.WaveHistory = WaveHistory;

  // Redraw pacing: the next animation frame or a 200 ms timer, whichever comes first, so a web view that
  // reports itself hidden still redraws about five times a second.
  function Pacer(draw) {
    this.draw = draw;
    this.dirty = false;
    this.rafId = null;
    this.timerId = null;
  }
  Pacer.prototype.kick = function () {
    var self = this;
    this.dirty = true;
    if (this.rafId !== null || this.timerId !== null) return;
    var fire = function () {
      if (self.rafId !== null) cancelRaf(self.rafId);
      if (self.timerId !== null) root.clearTimeout(self.timerId);
      self.rafId = self.timerId = null;
      self.render();
    };
    this.rafId = raf(fire);
    this.timerId = root.setTimeout(fire, 200);
  };
  Pacer.prototype.render = function () {
    if (!this.dirty) return;
    this.dirty = false;
    this.draw();
  };
  C.Pacer = Pacer;

  // The default picture: the before / after waveform of the last four seconds.
  function Scope(display) {
    var self = this;
    this.on = true;
    this.history = new WaveHistory(C.WAVE.seconds);
    var svg = this.svg = s('svg', { class: 'fc-wave fc-picture', width: 672, height: 144, viewBox: '0 0 672 144',
      'aria-hidden': 'true' }, display);
    var defs = s('defs', null, svg);
    var f = s('filter', { id: 'fc-bloom', x: '-5%', y: '-30%', width: '110%', height: '160%' }, defs);
    s('feGaussianBlur', { stdDeviation: 4 }, f);
    s('line', { x1: 0, y1: 72, x2: 672, y2: 72, stroke: '#26282D', 'stroke-width': 1 }, svg);
    this.inEl = s('polygon', { id: 'fc-wave-in', fill: '#3C3F46', points: '' }, svg);
    this.bloomEl = s('polygon', { id: 'fc-wave-bloom', fill: '#FF6A3D', 'fill-opacity': 0.55,
      filter: 'url(#fc-bloom)', points: '' }, svg);
    this.outEl = s('polygon', { id: 'fc-wave-out', fill: '#E85A30', points: '' }, svg);
    this.pacer = new Pacer(function () { self.draw(); });
    this.pacer.dirty = true;
    this.render();
  }
  Scope.prototype.push = function (inPeakDb, outPeakDb, ms, scrolling, on) {
    if (!scrolling) return;
    this.history.push(C.waveHeight(inPeakDb), on === false ? 0 : C.waveHeight(outPeakDb), ms);
    this.kick();
  };
  Scope.prototype.setOn = function (on) {
    this.on = !!on;
    this.kick();
  };
  Scope.prototype.kick = function () { this.pacer.kick(); };
  Scope.prototype.render = function () { this.pacer.render(); };
  Scope.prototype.draw = function () {
    var inPts = this.history.points('in');
    var outPts = this.history.points('out');
    this.inEl.setAttribute('points', inPts);
    this.outEl.setAttribute('points', outPts);
    this.bloomEl.setAttribute('points', outPts);
    this.svg.setAttribute('data-columns', String(this.history.columns));
  };
  C.Scope = Scope;

  // The length of an idle-tick frame: 33 ms for the first, then the time since the previous one, at most 200 ms.
  function frameGapMs(previousMs, nowMs) {
    if (previousMs === null || previousMs === undefined || !isFinite(previousMs)) return 33;
    return Math.min(200, Math.max(0, nowMs - previousMs));
  }
  C.frameGapMs = frameGapMs;

  function StatusPicker(o) {
    o = o || {};
    this.bands = o.bands || [];
    this.idle = o.idle !== undefined ? o.idle : 'Waiting for audio';
    this.clip = o.clip;
    this.hold = o.hold !== undefined ? o.hold : 400;
    this.hyst = o.hyst !== undefined ? o.hyst : 0.5;
    this.state = 'idle';
    this.since = -Infinity;
  }
  StatusPicker.prototype.band = function (v) {
    var b = this.bands;
    if (!b.length) return 'idle';
    var i = this.state;
    if (typeof i === 'number' && i >= 0 && i < b.length) {
      var lower = i > 0 ? b[i - 1][0] : -Infinity;
      if (lower - this.hyst <= v && v < b[i][0] + this.hyst) return i;
    }
    for (var k = 0; k < b.length; k++) if (v < b[k][0]) return k;
    return b.length - 1;
  };
  StatusPicker.prototype.update = function (v, signal, t, clipping) {
    var wanted = clipping && this.clip ? 'clip' : signal ? this.band(v) : 'idle';
    if (wanted !== this.state && t - this.since >= this.hold) {
      this.state = wanted;
      this.since = t;
    }
    return this.text();
  };
  StatusPicker.prototype.text = function () {
    if (this.state === 'idle') return this.idle;
    if (this.state === 'clip') return this.clip;
    var sentence = this.bands[this.state] ? this.bands[this.state][1] : '';
    return typeof sentence === 'function' ? sentence() : sentence;
  };
  C.StatusPicker = StatusPicker;

  function Follower(fall) {
    this.fall = fall !== undefined ? fall : 20;
    this.v = 0;
  }
  Follower.prototype.push = function (db, ms) {
    if (db > this.v) this.v = db;
    else this.v = Math.max(db, this.v - this.fall * ms / 1000);
    return this.v;
  };
  Follower.prototype.reset = function () { this.v = 0; };
  C.Follower = Follower;

  function StatusLine(display, o) {
    o = o || {};
    var self = this;
    this.picker = new StatusPicker({ bands: o.bands, idle: o.idle, clip: o.clip, hold: o.holdMs,
      hyst: o.hysteresis });
    this.offText = o.off !== undefined ? o.off : 'Off \u2014 you\'re hearing your original vocal';
    this.always = !!o.always;
    this.follower = new Follower(o.fallDbPerS !== undefined ? o.fallDbPerS : 24);
    this.stale = o.staleMs !== undefined ? o.staleMs : 600;
    this.clipHold = o.clipHoldMs !== undefined ? o.clipHoldMs : 1500;
    this.clipUntil = -Infinity;
    this.last = -Infinity;
    this.lastSignal = -Infinity;
    this.signal = false;
    this.active = true;
    this.db = 0;
    this.link = null;
    this.offer = null;
    this.el = h('div', { id: 'fc-status', class: 'fc-status' }, display);
    this.textEl = h('span', { class: 'fc-status-text' }, this.el);
    this.extraEl = h('span', { class: 'fc-status-extra' }, this.el);
    this.shown = null;
    this.shownKey = null;
    this.timer = root.setInterval(function () { self._tick(); }, 100);
    this.render();
  }
  StatusLine.prototype.push = function (value, ms, signal, clipping) {
    var t = now();
    this.last = t;
    if (signal !== false) this.lastSignal = t;
    this.signal = t - this.lastSignal <= this.stale;
    if (clipping && this.active) this.clipUntil = t + this.clipHold;
    var v = this.active && this.signal ? Math.max(0, value) : 0;
    this.db = this.follower.push(v, ms);
  };
  StatusLine.prototype._tick = function () {
    var t = now();
    if (t - this.last > this.stale && (this.signal || this.db !== 0)) {
      this.signal = false;
      this.follower.reset();
      this.db = 0;
    }
    this.render();
  };
  StatusLine.prototype.flush = function () { this.render(); };
  // One picture frame as the status line's audio, for pages whose frames come on the plug-in's idle tick rather
  // than as timed meter records: its length is the time since the previous frame.
  StatusLine.prototype.pushFrame = function (value, signal) {
    var t = now();
    var ms = frameGapMs(this.lastFrame, t);
    this.lastFrame = t;
    this.push(value, ms, signal, false);
    this.render();
  };
  StatusLine.prototype.setActive = function (on) {
    this.active = !!on;
    if (!this.active) {
      this.follower.reset();
      this.db = 0;
      this.clipUntil = -Infinity;
    }
    this.render();
  };
  StatusLine.prototype.setLink = function (link) {
    this.link = link || null;
    this.shownKey = null;
    this.render();
  };
  StatusLine.prototype.setOffer = function (offer) {
    if (offer && !offer.actions && offer.action) {
      offer = { text: offer.text, actions: [{ label: offer.action, onAction: offer.onAction }] };
    }
    this.offer = offer || null;
    this.shownKey = null;
    this.render();
  };
  StatusLine.prototype.render = function () {
    var t = now();
    var state;
    var text;
    var self = this;
    if (this.offer && this.active) {
      state = 'offer';
      var key = 'offer:' + this.offer.text + ':' + (this.offer.actions || []).map(function (a) { return a.label; }).join('|');
      if (this.shownKey !== key) {
        this.shownKey = key;
        this.textEl.textContent = String(this.offer.text) + ' \u2014 ';
        this.extraEl.textContent = '';
        (this.offer.actions || []).forEach(function (a, i) {
          if (i > 0) h('span', { class: 'fc-status-sep', text: ' \u00b7 ' }, self.extraEl);
          var b = h('button', { type: 'button', class: 'fc-status-action' + (a.quiet ? ' fc-quiet' : ''),
            id: a.id || (i === 0 ? 'fc-status-action' : 'fc-status-action-' + (i + 1)), text: a.label }, self.extraEl);
          b.addEventListener('click', function () { if (a.onAction) a.onAction(); });
        });
        this.shown = null;
      }
      text = this.offer.text;
    } else {
      if (!this.active) {
        state = 'off';
        text = this.offText;
      } else {
        text = this.picker.update(this.db, this.always || this.signal, t, t < this.clipUntil);
        state = String(this.picker.state);
      }
      var link = this.active ? this.link : null;
      var key2 = 'text:' + (link ? link.label + ':' + (link.id || '') : '');
      if (this.shownKey !== key2) {
        this.shownKey = key2;
        this.extraEl.textContent = '';
        if (link) {
          h('span', { class: 'fc-status-sep', text: ' \u00b7 ' }, this.extraEl);
          var lb = h('button', { type: 'button', class: 'fc-status-link', id: link.id, text: link.label }, this.extraEl);
          lb.addEventListener('click', function () { if (link.onAction) link.onAction(); });
        }
        this.shown = null;
      }
      if (this.shown !== text) {
        this.shown = text;
        this.textEl.textContent = String(text);
      }
    }
    this.state = state;
    this.el.classList.toggle('fc-off', state === 'off');
    this.el.classList.toggle('fc-idle', state === 'idle');
    this.el.setAttribute('data-state', state);
    this.el.setAttribute('data-gr', this.db.toFixed(2));
    this.el.setAttribute('data-text', String(text));
  };
  C.StatusLine = StatusLine;

  // The offer pill over the glass.
  function DisplayOffer(win) {
    this.win = win;
    this.state = '';
    this.el = h('div', { id: 'fc-offer', class: 'fc-offer', 'data-state': '', 'data-text': '' }, win.display);
    this.timers = [];
  }
  DisplayOffer.prototype._clearTimers = function () {
    this.timers.forEach(function (t) { root.clearTimeout(t); });
    this.timers = [];
  };
  DisplayOffer.prototype._width = function () {
    var win = this.win;
    var dw = win.display.clientWidth || 672;
    var legendRight = 0;
    var infoRoom = 0;
    var dr = win.display.getBoundingClientRect();
    var sc = C.scale || 1;
    var legend = win.display.querySelector('.fc-legend');
    if (legend) legendRight = (legend.getBoundingClientRect().right - dr.left) / sc;
    var info = root.document.getElementById('fc-info-window');
    if (info && win.display.contains(info)) infoRoom = (dr.right - info.getBoundingClientRect().left) / sc;
    return Math.max(160, dw - 2 * (Math.max(legendRight, infoRoom) + 8));
  };
  DisplayOffer.prototype._show = function (state, text, sub, fade) {
    var el = this.el;
    el.textContent = '';
    el.style.maxWidth = this._width() + 'px';
    el.setAttribute('data-state', state);
    el.setAttribute('data-text', sub ? text + ' \u00b7 ' + sub : text);
    this.state = state;
    this.text = text;
    el.classList.add('fc-shown');
    if (fade) {
      el.classList.add('fc-fading-in');
      el.style.opacity = '0';
      var self = this;
      raf(function () {
        el.style.transition = 'opacity 150ms';
        el.style.opacity = '1';
        self.timers.push(root.setTimeout(function () { el.style.transition = ''; el.classList.remove('fc-fading-in'); }, 160));
      });
    } else {
      el.style.transition = '';
      el.style.opacity = '1';
    }
  };
  DisplayOffer.prototype.offer = function (o) {
    o = o || {};
    if (this.state === 'offer' && this.text === o.text) return;
    this._clearTimers();
    var hidden = root.document.visibilityState === 'hidden';
    var fade = !(o.now || this.state === 'offer' || hidden);
    this._show('offer', o.text || '', o.sub, fade);
    var el = this.el;
    h('span', { class: 'fc-offer-dot' }, el);
    h('span', { class: 'fc-offer-text', text: o.text || '' }, el);
    if (o.sub) {
      h('span', { class: 'fc-offer-sep', text: ' \u00b7 ' }, el);
      h('span', { class: 'fc-offer-sub', text: o.sub }, el);
    }
    if (o.action) {
      var a = h('button', { type: 'button', id: 'fc-offer-action', class: 'fc-offer-action', text: o.action.label,
        'aria-label': o.action.aria }, el);
      a.addEventListener('click', function () { if (o.action.onAction) o.action.onAction(); });
    }
    var closeInfo = o.close || {};
    var c = h('button', { type: 'button', id: 'fc-offer-close', class: 'fc-offer-close', text: '\u00d7',
      'aria-label': closeInfo.aria || 'Not now' }, el);
    var self = this;
    c.addEventListener('click', function () {
      self.clear();
      if (closeInfo.onClose) closeInfo.onClose();
    });
  };
  DisplayOffer.prototype.confirm = function (o) {
    o = o || {};
    var self = this;
    this._clearTimers();
    this._show('confirm', o.text || '', o.sub, false);
    var el = this.el;
    h('span', { class: 'fc-offer-check', text: '\u2713' }, el);
    h('span', { class: 'fc-offer-text', text: o.text || '' }, el);
    if (o.sub) {
      h('span', { class: 'fc-offer-sep', text: ' \u00b7 ' }, el);
      h('span', { class: 'fc-offer-sub', text: o.sub }, el);
    }
    if (o.undo) {
      var u = h('button', { type: 'button', id: 'fc-offer-undo', class: 'fc-offer-undo', text: o.undo.label,
        'aria-label': o.undo.aria }, el);
      u.addEventListener('click', function () { if (o.undo.onAction) o.undo.onAction(); });
    }
    this.timers.push(root.setTimeout(function () {
      el.style.transition = 'opacity 200ms';
      el.style.opacity = '0';
      self.timers.push(root.setTimeout(function () { self.clear(); }, 200));
    }, o.ms !== undefined ? o.ms : 5000));
  };
  DisplayOffer.prototype.hide = function () {
    if (this.state === 'offer') this.clear();
  };
  DisplayOffer.prototype.clear = function () {
    this._clearTimers();
    var el = this.el;
    el.textContent = '';
    el.classList.remove('fc-shown', 'fc-fading-in');
    el.style.transition = '';
    el.style.opacity = '';
    el.setAttribute('data-state', '');
    el.setAttribute('data-text', '');
    this.state = '';
    this.text = '';
  };
  C.DisplayOffer = DisplayOffer;

  function ListeningPill(host) {
    var el = this.el = h('div', { id: 'fc-listening', class: 'fc-listening' }, host);
    this.lamp = h('span', { class: 'fc-listening-lamp' }, el);
    var lines = h('span', { class: 'fc-listening-lines' }, el);
    this.l1 = h('span', { class: 'fc-listening-1' }, lines);
    this.l2 = h('span', { class: 'fc-listening-2' }, lines);
    this.set('Listening', 'play the beat', true);
  }
  ListeningPill.prototype.set = function (a, b, lit) {
    if (a !== undefined && a !== null) {
      setText(this.l1, a);
      this.el.setAttribute('data-line1', String(a));
    }
    if (b !== undefined && b !== null) {
      setText(this.l2, b);
      this.el.setAttribute('data-line2', String(b));
    }
    this.lamp.classList.toggle('fc-unlit', lit === false);
  };
  C.ListeningPill = ListeningPill;

  // ---- Preset groups and steps (pure) ----
  function defaultSameName(a, b) {
    return R.presets ? R.presets.sameName(a, b) : a === b;
  }
  function defaultGroups(names) {
    return C.groups ? C.groups(names) : { line: (names || []).map(function (n, i) { return { name: n, index: i }; }),
      chains: [], other: [] };
  }

  C.presetGroup = function (state, current, groups, sameName) {
    groups = groups || defaultGroups;
    sameName = sameName || defaultSameName;
    if (!current || current.kind === 'none' || !state) return null;
    var factory = state.factory || [];
    var user = state.user || [];
    if (current.kind === 'factory') {
      var g = groups(factory);
      var order = [['line', 'NUVEL presets'], ['chains', 'Chains'], ['other', 'Studio chain']];
      for (var k = 0; k < order.length; k++) {
        var list = g[order[k][0]] || [];
        for (var i = 0; i < list.length; i++) {
          if (list[i].index === current.index) {
            return { label: order[k][1], at: i, items: list.map(function (e) {
              return { kind: 'factory', index: e.index, name: e.name };
            }) };
          }
        }
      }
      return null;
    }
    if (current.kind === 'user') {
      if (current.index < 0) {
        var packs = state.packs || [];
        for (var p = 0; p < packs.length; p++) {
          var names = Array.isArray(packs[p].presets) ? packs[p].presets : [];
          var at = names.indexOf(current.name);
          if (at >= 0) {
            var folder = packs[p].folder;
            return { label: String(packs[p].name), at: at, items: names.map(function (n) {
              return { kind: 'pack', pack: folder, name: n };
            }) };
          }
        }
      }
      var pos = current.index >= 0 ? current.index : -1;
      if (pos < 0) {
        for (var u = 0; u < user.length; u++) {
          if (sameName(user[u], current.name)) {
            pos = u;
            break;
          }
        }
      }
      if (pos < 0 || pos >= user.length) return null;
      return { label: 'My presets', at: pos, items: user.map(function (n, i) {
        return { kind: 'user', index: i, name: n };
      }) };
    }
    return null;
  };

  C.presetStep = function (state, current, dir, groups, sameName) {
    groups = groups || defaultGroups;
    var g = C.presetGroup(state, current, groups, sameName);
    if (g && g.items.length) {
      var n = g.items.length;
      return g.items[((g.at + dir) % n + n) % n];
    }
    var line = groups((state && state.factory) || []).line || [];
    if (!line.length) return null;
    var e = dir > 0 ? line[0] : line[line.length - 1];
    return { kind: 'factory', index: e.index, name: e.name };
  };

  // ---- The card manager ----
  var Popup = {
    el: null,
    win: null,
    onKey: null,
    onClose: null,
    _armed: false,
    open: function (win, element) {
      Popup.close();
      Pop.close();
      Popup.el = element;
      Popup.win = win;
      Popup._armed = false;
      win.el.appendChild(element);
      element.addEventListener('pointerdown', Popup._inside);
      root.document.addEventListener('pointerdown', Popup._outside, true);
      root.document.addEventListener('keydown', Popup._key, false);
      nextTick(function () { Popup._armed = true; });
    },
    close: function () {
      if (!Popup.el) return;
      var el = Popup.el;
      var onClose = Popup.onClose;
      el.removeEventListener('pointerdown', Popup._inside);
      root.document.removeEventListener('pointerdown', Popup._outside, true);
      root.document.removeEventListener('keydown', Popup._key, false);
      Popup.el = Popup.win = null;
      Popup.onKey = null;
      Popup.onClose = null;
      if (Pop.el && Pop.button && el.contains(Pop.button)) Pop.close();
      if (el.parentNode) el.parentNode.removeChild(el);
      if (onClose) onClose();
    },
    isOpen: function () { return Popup.el !== null; },
    _inside: function (e) { e.stopPropagation(); },
    _outside: function (e) {
      if (!Popup.el || !Popup._armed) return;
      if (Popup.el.contains(e.target)) return;
      if (Pop.el && Pop.el.contains(e.target)) return;
      Popup.closedBy = e;
      Popup.close();
    },
    _key: function (e) {
      if (!Popup.el) return;
      if (e.key === 'Escape') {
        if (!Popup._armed) return;
        e.preventDefault();
        Popup.close();
        return;
      }
      if (Popup.onKey) Popup.onKey(e);
    }
  };
  C.Popup = Popup;
  if (!R.Popup) R.Popup = Popup;

  var CARD_TITLES = { main: 'NUVEL PRESETS', user: 'MY PRESETS', packs: 'COMMUNITY PACKS', studio: 'STUDIO CHAIN',
    save: 'SAVE CURRENT', replace: 'SAVE CURRENT', 'delete': 'MY PRESETS' };
  var CARD_BACK = { user: 'main', packs: 'main', studio: 'packs', pack: 'packs', save: 'main', replace: 'main',
    'delete': 'user' };
  var REBUILT = { main: 1, user: 1, packs: 1, studio: 1, pack: 1 };

  function PresetPill(win, parent) {
    var self = this;
    this.win = win;
    this.state = { factory: [], user: [], packs: [], current: null, dir: '', lowLatencyAll: undefined };
    this.seq = 0;
    this.pending = new Map();
    this.ref = null;
    this.view = null;
    var el = this.el = h('div', { id: 'fc-preset', class: 'fc-preset' }, parent);
    this.prevEl = h('button', { type: 'button', class: 'fc-preset-step fc-preset-prev', text: '\u2039',
      'aria-label': 'Previous preset' }, el);
    var mid = h('div', { class: 'fc-preset-mid' }, el);
    this.nameBtn = h('button', { type: 'button', class: 'fc-preset-name', 'aria-label': 'Open the preset list',
      'aria-haspopup': 'dialog', 'aria-expanded': 'false' }, mid);
    this.nameEl = h('span', { class: 'fc-preset-text', text: '\u2014' }, this.nameBtn);
    this.editedEl = h('span', { class: 'fc-preset-edited', text: ' \u00b7 edited' }, this.nameBtn);
    this.editedEl.hidden = true;
    this.subEl = h('span', { class: 'fc-preset-sub', text: '' }, mid);
    this.nextEl = h('button', { type: 'button', class: 'fc-preset-step fc-preset-next', text: '\u203a',
      'aria-label': 'Next preset' }, el);
    this._pressButton(this.prevEl, function () { self.step(-1); });
    this._pressButton(this.nextEl, function () { self.step(1); });
    var wasOpen = false;
    var armed = false;
    this.nameBtn.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      wasOpen = self.view !== null || Popup.closedBy === e;
      armed = true;
    });
    this.nameBtn.addEventListener('pointerleave', function () { armed = false; });
    this.nameBtn.addEventListener('pointerup', function (e) {
      if (e.button !== 0 || !armed) return;
      armed = false;
      if (wasOpen) Popup.close();
      else self.openList();
    });
    this.nameBtn.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        self.openList();
      }
    });
    this.nameBtn.addEventListener('click', function (e) { e.preventDefault(); });
    this.render();
    R.presetSelector = this;
    R.onJSONMessage('presets', function (m) { self.receive(m); });
    R.afterParamsInfo(function () {
      self.send({ cmd: 'refresh' });
      self.send({ cmd: 'packs' });
    });
  }

  // ‹ and ›: act on the release of a primary press that started on them, and on Enter or Space.
  PresetPill.prototype._pressButton = function (b, act) {
    var armed = false;
    b.addEventListener('pointerdown', function (e) { armed = e.button === 0; });
    b.addEventListener('pointerleave', function () { armed = false; });
    b.addEventListener('pointerup', function (e) {
      if (e.button !== 0 || !armed) return;
      armed = false;
      act();
    });
    b.addEventListener('keydown', function (e) {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        act();
      }
    });
  };

  PresetPill.prototype.send = function (command, onResult) {
    this.seq += 1;
    command.seq = this.seq;
    if (typeof onResult === 'function') this.pending.set(this.seq, onResult);
    R.sendJSON(R.PRESET_MSG_TAG || 7001, command);
    return this.seq;
  };

  function textList(v) {
    return Array.isArray(v) ? v.map(function (x) { return typeof x === 'string' ? x : String(x); }) : [];
  }
  function packList(v) {
    return v.filter(function (p) { return p && typeof p === 'object'; }).map(function (p) {
      return { folder: String(p.folder == null ? '' : p.folder), name: String(p.name == null ? '' : p.name),
        author: String(p.author == null ? '' : p.author), info: String(p.info == null ? '' : p.info),
        presets: textList(p.presets) };
    });
  }

  PresetPill.prototype.receive = function (m) {
    var st = this.state;
    st.factory = textList(m.factory);
    st.user = textList(m.user);
    var c = m.current;
    st.current = c && typeof c === 'object' ? {
      name: typeof c.name === 'string' ? c.name : '',
      kind: c.kind === 'factory' || c.kind === 'user' ? c.kind : 'none',
      index: typeof c.index === 'number' && c.index % 1 === 0 ? c.index : -1,
      modified: c.modified === true
    } : null;
    st.dir = typeof m.dir === 'string' ? m.dir : '';
    if (Array.isArray(m.packs)) st.packs = packList(m.packs);
    if (typeof m.lowLatencyAll === 'boolean') st.lowLatencyAll = m.lowLatencyAll;
    if (st.current && !st.current.modified) {
      var ref = [];
      for (var i = 0; i < R.paramCount(); i++) ref.push(R.value(i));
      this.ref = ref;
    }
    var result = m.result && typeof m.result === 'object' ? m.result : null;
    if (result) {
      this.el.setAttribute('data-result', JSON.stringify(result));
      var cb = this.pending.get(result.seq);
      if (cb) {
        this.pending['delete'](result.seq);
        cb(result, m);
      }
    }
    this.render();
    if (this.view && REBUILT[this.view.name]) this.show(this.view.name === 'pack' ? { pack: this.view.folder } : this.view.name,
      this.view.message);
  };

  PresetPill.prototype.group = function () {
    return C.presetGroup(this.state, this.state.current);
  };

  PresetPill.prototype.render = function () {
    var st = this.state;
    var cur = st.current;
    var P = R.presets;
    setText(this.nameEl, P ? P.displayName(cur) : (cur && cur.name) || '\u2014');
    this.editedEl.hidden = !(cur && cur.modified);
    var g = this.group();
    var sub = '';
    if (g) sub = g.label + ' \u00b7 ' + (g.at + 1) + ' of ' + g.items.length;
    else if (cur) sub = 'Not saved';
    setText(this.subEl, sub);
    var el = this.el;
    el.setAttribute('data-name', cur ? cur.name : '');
    el.setAttribute('data-kind', cur ? cur.kind : 'none');
    el.setAttribute('data-index', String(cur ? cur.index : -1));
    el.setAttribute('data-modified', cur && cur.modified ? '1' : '0');
    el.setAttribute('data-factory', String(st.factory.length));
    el.setAttribute('data-user', String(st.user.length));
  };

  PresetPill.prototype.load = function (kind, index) {
    if (kind === 'factory') {
      this.send({ cmd: 'load', kind: 'factory', index: index });
    } else if (kind === 'user') {
      var name = this.state.user[index];
      if (name === undefined) return;
      this.send({ cmd: 'load', kind: 'user', name: name });
    }
  };
  PresetPill.prototype.loadPack = function (folder, name) {
    this.send({ cmd: 'load', kind: 'pack', pack: folder, name: name });
  };
  PresetPill.prototype._loadItem = function (item) {
    if (!item) return;
    if (item.kind === 'pack') this.loadPack(item.pack, item.name);
    else this.load(item.kind, item.index);
  };
  PresetPill.prototype.step = function (dir) {
    this._loadItem(C.presetStep(this.state, this.state.current, dir));
  };
  PresetPill.prototype.save = function (name, overwrite, onResult) {
    return this.send({ cmd: 'save', name: name, overwrite: !!overwrite }, onResult);
  };
  PresetPill.prototype.remove = function (name, onResult) {
    return this.send({ cmd: 'delete', name: name }, onResult);
  };
  PresetPill.prototype.importPack = function () {
    var self = this;
    return this.send({ cmd: 'import' }, function (r) {
      if (r.ok && r.pack !== undefined && r.pack !== null) {
        self.show({ pack: String(r.pack) });
      } else if (!r.ok && r.error !== 'cancelled') {
        self.show('packs', 'Could not import: ' + (r.error || 'error'));
      }
    });
  };
  PresetPill.prototype.openList = function () {
    this.show('main');
  };

  PresetPill.prototype.submitSaveAs = function (text) {
    var self = this;
    var name = R.presets.sanitizeName(text);
    if (!name) {
      this.show('save', { name: '', note: 'Type a name first.' });
      return;
    }
    if (R.presets.findUser(this.state.user, name) >= 0) {
      this.show('replace', { name: name });
      return;
    }
    this.save(name, false, function (r) {
      if (r.ok) Popup.close();
      else if (r.error === 'exists') self.show('replace', { name: name });
      else self.show('save', { name: name, note: 'Could not save: ' + (r.error || 'error'), error: true });
    });
  };

  // ---- The preset card ----
  PresetPill.prototype.show = function (view, message) {
    var self = this;
    var name = typeof view === 'string' ? view : view && view.pack !== undefined ? 'pack' : 'main';
    var folder = name === 'pack' ? String(view.pack) : undefined;
    var same = !!(this.view && this.view.name === name && this.view.folder === folder);
    if (!this.card) this._openCard();
    var keep = same && this.bodyEl ? this.bodyEl.scrollTop : 0;
    this.view = { name: name, folder: folder, message: message };
    this.hi = -1;
    var card = this.card;
    card.textContent = '';
    card.setAttribute('data-view', name);
    var head = h('div', { class: 'fc-card-head' }, card);
    var title = CARD_TITLES[name] || '';
    var pack = null;
    if (name === 'pack') {
      pack = this._pack(folder);
      if (!pack) {
        this.show('packs');
        return;
      }
      title = capitals(pack.name);
    }
    if (name === 'main') {
      h('span', { class: 'fc-card-title', text: title }, head);
    } else {
      var back = h('button', { type: 'button', class: 'fc-card-back', text: '\u2039\u00a0\u00a0' + title,
        'aria-label': 'Back' }, head);
      back.addEventListener('click', function () { self.show(CARD_BACK[name] || 'main'); });
    }
    if (name === 'main' || name === 'user') {
      var act = h('button', { type: 'button', class: 'fc-card-action', text: 'Save current\u2026' }, head);
      act.addEventListener('click', function () { self.show('save'); });
    } else if (name === 'packs') {
      var imp = h('button', { type: 'button', class: 'fc-card-action fc-card-import', text: 'Import pack\u2026' }, head);
      imp.addEventListener('click', function () { self.importPack(); });
    }
    var wrap = h('div', { class: 'fc-card-wrap' }, card);
    var body = this.bodyEl = h('div', { class: 'fc-card-body' }, wrap);
    this.scrollBar = h('div', { class: 'fc-scroll', 'aria-hidden': 'true' }, wrap);
    this.thumb = h('div', { class: 'fc-scroll-thumb' }, this.scrollBar);
    this.fade = h('div', { class: 'fc-card-fade', 'aria-hidden': 'true' }, wrap);
    this.fade.style.height = C.FADE_PX + 'px';
    this['_view_' + name](body, message, pack);
    this._setupScroller();
    body.scrollTop = keep;
    this.fit();
    this._updateScroller();
    raf(function () { self._updateScroller(); });
  };

  PresetPill.prototype._openCard = function () {
    var self = this;
    var card = this.card = h('div', { id: 'fr-preset-popup', class: 'fc-card', role: 'dialog',
      'aria-label': 'Presets', tabindex: -1 });
    Popup.open(this.win, card);
    Popup.onClose = function () {
      self.card = null;
      self.view = null;
      self.bodyEl = null;
      self.nameBtn.setAttribute('aria-expanded', 'false');
      root.removeEventListener('resize', self._refit);
    };
    Popup.onKey = function (e) { self._key(e); };
    this._refit = function () {
      self.fit();
      self._updateScroller();
    };
    root.addEventListener('resize', this._refit);
    this.nameBtn.setAttribute('aria-expanded', 'true');
    nextTick(function () {
      if (self.card && !self.card.contains(root.document.activeElement)) self.card.focus({ preventScroll: true });
    });
  };

  PresetPill.prototype._pack = function (folder) {
    var packs = this.state.packs || [];
    for (var i = 0; i < packs.length; i++) if (packs[i].folder === folder) return packs[i];
    return null;
  };

  PresetPill.prototype._row = function (parent, item, label, hint, lit) {
    var self = this;
    var r = h('button', { type: 'button', class: 'fc-row' + (hint ? ' fc-row-hint' : '') + (lit ? ' fc-current' : ''),
      'data-kind': item.kind }, parent);
    if (item.index !== undefined) r.setAttribute('data-index', String(item.index));
    if (item.pack !== undefined) r.setAttribute('data-pack', item.pack);
    r.setAttribute('data-name', item.name);
    if (lit) h('span', { class: 'fc-dot', 'aria-hidden': 'true' }, r);
    var t = h('span', { class: 'fc-row-text' }, r);
    h('span', { class: 'fc-row-name', text: label }, t);
    if (hint) h('span', { class: 'fc-row-sub', text: hint }, t);
    r.addEventListener('click', function () {
      self._loadItem(item);
      Popup.close();
    });
    return r;
  };
  PresetPill.prototype._grid = function (parent, items, isLit) {
    var self = this;
    var grid = h('div', { class: 'fc-grid' }, parent);
    grid.style.gridTemplateRows = 'repeat(' + Math.max(1, Math.ceil(items.length / 2)) + ', 26px)';
    items.forEach(function (item, i) { self._row(grid, item, item.name, '', isLit(item, i)); });
    return grid;
  };
  PresetPill.prototype._folder = function (parent, label, meta, open, extra) {
    var f = h('div', { class: 'fc-folder', role: 'button', tabindex: 0 }, parent);
    h('span', { class: 'fc-folder-name', text: label }, f);
    if (extra) extra(f);
    h('span', { class: 'fc-folder-meta', text: meta }, f);
    f.addEventListener('click', open);
    f.addEventListener('keydown', function (e) {
      if (e.target !== f) return;
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        e.stopPropagation();
        open();
      }
    });
    return f;
  };
  PresetPill.prototype._litFactory = function () {
    var cur = this.state.current;
    return function (item) { return !!cur && cur.kind === 'factory' && cur.index === item.index; };
  };
  PresetPill.prototype._litIn = function (kind, folder) {
    var g = this.group();
    return function (item, i) {
      return !!g && g.items.length > 0 && g.items[0].kind === kind && (kind !== 'pack' || g.items[0].pack === folder) &&
        g.at === i;
    };
  };

  PresetPill.prototype._view_main = function (body) {
    var self = this;
    var st = this.state;
    var g = C.groups(st.factory);
    var lit = this._litFactory();
    var hasHints = g.line.some(function (e) { return C.hintOf(e.name) !== ''; });
    if (hasHints) {
      var list = h('div', { class: 'fc-list' }, body);
      g.line.forEach(function (e) {
        var item = { kind: 'factory', index: e.index, name: e.name };
        self._row(list, item, e.name, C.hintOf(e.name), lit(item));
      });
    } else {
      this._grid(body, g.line.map(function (e) { return { kind: 'factory', index: e.index, name: e.name }; }), lit);
    }
    if (g.chains.length) {
      h('div', { class: 'fc-divider' }, body);
      h('div', { class: 'fc-card-heading', text: 'CHAINS' }, body);
      g.chains.forEach(function (e) {
        var item = { kind: 'factory', index: e.index, name: e.name };
        var line = h('div', { class: 'fc-chain-row' }, body);
        self._row(line, item, e.name, '', lit(item));
        var chain = C.chainOf(e.name);
        var b = h('button', { type: 'button', class: 'fc-info', text: 'i', 'aria-label': 'The whole chain',
          'aria-expanded': 'false' }, line);
        b.addEventListener('click', function (ev) {
          ev.stopPropagation();
          if (Pop.isOpenFor(b)) {
            Pop.close();
            return;
          }
          Pop.open(self.win, b, { title: chain.name, text: C.chainInfo(chain) }, {
            width: 300,
            place: function (pop) { self._placeAbove(pop, b, 300); }
          });
        });
      });
    }
    h('div', { class: 'fc-divider' }, body);
    this._folder(body, 'My presets', st.user.length + ' \u203a', function () { self.show('user'); });
    this._folder(body, 'Community packs', '\u203a', function () { self.show('packs'); }, function (f) {
      var imp = h('button', { type: 'button', class: 'fc-card-import', text: 'Import pack\u2026' }, f);
      imp.addEventListener('click', function (e) {
        e.stopPropagation();
        self.importPack();
      });
      imp.addEventListener('keydown', function (e) { e.stopPropagation(); });
    });
  };
  PresetPill.prototype._placeAbove = function (pop, button, width) {
    var win = this.win;
    var c = designRect(win, this.card);
    var b = designRect(win, button);
    var ph = pop.offsetHeight;
    var top = b.top - 8 - ph;
    if (top < 8) top = b.bottom + 8;
    pop.style.left = (c.right - width) + 'px';
    pop.style.top = top + 'px';
  };

  PresetPill.prototype._view_user = function (body) {
    var self = this;
    var st = this.state;
    if (!st.user.length) {
      h('div', { class: 'fc-card-note', text: 'Nothing saved yet. Use Save current\u2026 to keep your own settings.' }, body);
      return;
    }
    var lit = this._litIn('user');
    var list = h('div', { class: 'fc-list' }, body);
    st.user.forEach(function (name, i) {
      var line = h('div', { class: 'fc-user-row' }, list);
      self._row(line, { kind: 'user', index: i, name: name }, name, '', lit(null, i));
      var del = h('button', { type: 'button', class: 'fc-del', text: '\u00d7', 'aria-label': 'Delete ' + name }, line);
      del.addEventListener('click', function (e) {
        e.stopPropagation();
        self.show('delete', { name: name });
      });
    });
  };

  PresetPill.prototype._view_packs = function (body, message) {
    var self = this;
    var st = this.state;
    if (message) h('div', { class: 'fc-card-msg', text: message }, body);
    var other = C.groups(st.factory).other;
    if (other.length) {
      this._folder(body, 'Studio chain', other.length + ' \u203a', function () { self.show('studio'); }, function (f) {
        h('span', { class: 'fc-folder-by', text: ' \u00b7 NUVEL' }, f);
      });
    }
    st.packs.forEach(function (p) {
      self._folder(body, p.name, p.presets.length + ' \u203a', function () { self.show({ pack: p.folder }); },
        function (f) { if (p.author) h('span', { class: 'fc-folder-by', text: ' \u00b7 ' + p.author }, f); });
    });
    if (!other.length && !st.packs.length) {
      h('div', { class: 'fc-card-note', text: 'No packs yet. Import pack\u2026 adds a pack folder, a .zip or a .nuvelpack.' }, body);
    }
  };

  PresetPill.prototype._view_studio = function (body) {
    h('div', { class: 'fc-card-note', text: 'Each step of a pro vocal chain, as recorded.' }, body);
    var other = C.groups(this.state.factory).other;
    this._grid(body, other.map(function (e) { return { kind: 'factory', index: e.index, name: e.name }; }),
      this._litFactory());
  };

  PresetPill.prototype._view_pack = function (body, message, pack) {
    if (pack.author) h('div', { class: 'fc-card-by', text: 'By ' + pack.author }, body);
    if (pack.info) h('div', { class: 'fc-card-note', text: pack.info }, body);
    if (!pack.presets.length) {
      h('div', { class: 'fc-card-note', text: 'This pack has no presets for this plugin.' }, body);
      return;
    }
    this._grid(body, pack.presets.map(function (n) { return { kind: 'pack', pack: pack.folder, name: n }; }),
      this._litIn('pack', pack.folder));
  };

  PresetPill.prototype._view_save = function (body, message) {
    var self = this;
    message = message || {};
    var cur = this.state.current;
    var value = message.name !== undefined ? message.name : cur && cur.kind === 'user' ? cur.name : '';
    var row = h('div', { class: 'fc-save-row' }, body);
    var input = h('input', { type: 'text', id: 'fr-preset-input', class: 'fc-input', spellcheck: 'false',
      autocomplete: 'off', placeholder: 'Name it, e.g. My verse vocal', 'aria-label': 'Preset name' }, row);
    input.value = value;
    var b = h('button', { type: 'button', class: 'fc-btn fc-btn-primary', text: 'Save' }, row);
    b.addEventListener('click', function () { self.submitSaveAs(input.value); });
    input.addEventListener('keydown', function (e) {
      if (e.key === 'Enter') {
        e.preventDefault();
        self.submitSaveAs(input.value);
      }
    });
    if (message.note) h('div', { class: 'fc-card-msg' + (message.error ? ' fc-error' : ''), text: message.note }, body);
    h('div', { class: 'fc-card-note', text: 'Saved presets are in My presets.' }, body);
    nextTick(function () {
      if (input.isConnected) {
        input.focus({ preventScroll: true });
        input.select();
      }
    });
  };

  PresetPill.prototype._view_replace = function (body, message) {
    var self = this;
    var name = (message && message.name) || '';
    h('div', { class: 'fc-card-text', text: 'You already have \u201c' + name + '\u201d. Replace it?' }, body);
    var row = h('div', { class: 'fc-btn-row' }, body);
    var yes = h('button', { type: 'button', class: 'fc-btn fc-btn-primary', text: 'Replace' }, row);
    var no = h('button', { type: 'button', class: 'fc-btn', text: 'Cancel' }, row);
    yes.addEventListener('click', function () {
      self.save(name, true, function (r) {
        if (r.ok) Popup.close();
        else self.show('save', { name: name, note: 'Could not save: ' + (r.error || 'error'), error: true });
      });
    });
    no.addEventListener('click', function () { self.show('save', { name: name }); });
  };

  PresetPill.prototype._view_delete = function (body, message) {
    var self = this;
    var name = (message && message.name) || '';
    h('div', { class: 'fc-card-text', text: 'Delete \u201c' + name + '\u201d? This cannot be undone.' }, body);
    var row = h('div', { class: 'fc-btn-row' }, body);
    var yes = h('button', { type: 'button', class: 'fc-btn fc-btn-danger', text: 'Delete' }, row);
    var no = h('button', { type: 'button', class: 'fc-btn', text: 'Cancel' }, row);
    yes.addEventListener('click', function () {
      self.remove(name, function () { if (self.card) self.show('user'); });
    });
    no.addEventListener('click', function () { self.show('user'); });
  };

  PresetPill.prototype.fit = function () {
    if (!this.card) return;
    var H = this.win.el.offsetHeight || this.win.designH();
    this.card.style.maxHeight = Math.max(120, H - 52 - C.CARD_BOTTOM_GAP) + 'px';
  };

  PresetPill.prototype._setupScroller = function () {
    var self = this;
    var body = this.bodyEl;
    body.addEventListener('scroll', function () {
      self._updateScroller();
      if (Pop.el && Pop.button && body.contains(Pop.button)) Pop.close();
    });
    var drag = null;
    this.thumb.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      try {
        self.thumb.setPointerCapture(e.pointerId);
      } catch (err) { /* synthetic event */ }
      drag = { id: e.pointerId, y: e.clientY, top: body.scrollTop };
    });
    this.thumb.addEventListener('pointermove', function (e) {
      if (!drag || e.pointerId !== drag.id) return;
      var visible = body.clientHeight;
      var total = body.scrollHeight;
      var thumbH = Math.max(24, visible * visible / Math.max(1, total));
      var dy = (e.clientY - drag.y) / (C.scale || 1);
      body.scrollTop = drag.top + dy * (total - visible) / Math.max(1, visible - thumbH);
    });
    var end = function () { drag = null; };
    this.thumb.addEventListener('pointerup', end);
    this.thumb.addEventListener('pointercancel', end);
  };
  PresetPill.prototype._updateScroller = function () {
    var body = this.bodyEl;
    if (!body || !this.card) return;
    var visible = body.clientHeight;
    var total = body.scrollHeight;
    var max = total - visible;
    var can = max > 1;
    this.scrollBar.style.display = can ? '' : 'none';
    this.scrollBar.style.top = body.offsetTop + 'px';
    this.scrollBar.style.height = visible + 'px';
    if (can) {
      var thumbH = Math.max(24, visible * visible / total);
      this.thumb.style.height = thumbH + 'px';
      this.thumb.style.top = (body.scrollTop / max * (visible - thumbH)) + 'px';
    }
    this.fade.style.display = can && body.scrollTop < max - 1 ? '' : 'none';
  };

  PresetPill.prototype._key = function (e) {
    var t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA')) return;
    if (!this.bodyEl) return;
    var rows = Array.prototype.slice.call(this.bodyEl.querySelectorAll('.fc-row, .fc-folder'));
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!rows.length) return;
      var down = e.key === 'ArrowDown';
      var i;
      if (this.hi < 0 || this.hi >= rows.length) {
        var lit = rows.findIndex(function (r) { return r.classList.contains('fc-current'); });
        i = lit >= 0 ? lit : down ? 0 : rows.length - 1;
      } else {
        i = Math.max(0, Math.min(rows.length - 1, this.hi + (down ? 1 : -1)));
      }
      this.hi = i;
      rows.forEach(function (r, k) { r.classList.toggle('fc-hi', k === i); });
      this._reveal(rows[i]);
      rows[i].focus({ preventScroll: true });
    } else if (e.key === 'Enter') {
      var row = this.hi >= 0 && this.hi < rows.length ? rows[this.hi] : null;
      var focused = root.document.activeElement;
      if (!row && focused && rows.indexOf(focused) >= 0) {
        if (focused.classList.contains('fc-folder')) return; // handles its own Enter
        row = focused;
      }
      if (!row) return;
      e.preventDefault();
      row.click();
    }
  };
  PresetPill.prototype._reveal = function (row) {
    var body = this.bodyEl;
    var sc = C.scale || 1;
    var b = body.getBoundingClientRect();
    var r = row.getBoundingClientRect();
    var top = (r.top - b.top) / sc;
    var bottom = (r.bottom - b.top) / sc;
    var visible = body.clientHeight;
    if (top < 4) body.scrollTop += top - 4;
    else if (bottom > visible - C.FADE_PX) body.scrollTop += bottom - (visible - C.FADE_PX);
  };

  C.PresetPill = PresetPill;

  // ---- The window frame ----
  function brandMark(parent) {
    var svg = s('svg', { class: 'fc-mark', width: 21, height: 21, viewBox: '0 0 56 56', role: 'img',
      'aria-label': 'NUVEL' }, parent);
    var defs = s('defs', null, svg);
    var dot = s('radialGradient', { id: 'fc-mark-dot', cx: '35%', cy: '30%', r: '75%' }, defs);
    s('stop', { offset: '0%', 'stop-color': '#6b6e75' }, dot);
    s('stop', { offset: '100%', 'stop-color': '#0e0f11' }, dot);
    var core = s('radialGradient', { id: 'fc-mark-core', cx: '38%', cy: '32%', r: '75%' }, defs);
    s('stop', { offset: '0%', 'stop-color': '#ffb08f' }, core);
    s('stop', { offset: '55%', 'stop-color': '#E85A30' }, core);
    s('stop', { offset: '100%', 'stop-color': '#a83412' }, core);
    var glow = s('filter', { id: 'fc-mark-glow', x: '-100%', y: '-100%', width: '300%', height: '300%' }, defs);
    s('feGaussianBlur', { stdDeviation: 3 }, glow);
    for (var i = 0; i < 6; i++) {
      var a = (-90 + 60 * i) * Math.PI / 180;
      var x = 28 + 16 * Math.cos(a);
      var y = 28 + 16 * Math.sin(a);
      s('circle', { cx: x.toFixed(2), cy: y.toFixed(2), r: 5, fill: 'url(#fc-mark-dot)' }, svg);
      s('circle', { cx: (x - 1.6).toFixed(2), cy: (y - 1.8).toFixed(2), r: 1.3, fill: '#ffffff', 'fill-opacity': 0.7 }, svg);
    }
    s('circle', { cx: 28, cy: 28, r: 8, fill: '#ff7a4d', 'fill-opacity': 0.55, filter: 'url(#fc-mark-glow)' }, svg);
    s('circle', { cx: 28, cy: 28, r: 5.5, fill: 'url(#fc-mark-core)' }, svg);
    return svg;
  }

  function Win(opts) {
    this.opts = opts;
    this.dials = [];
    this.view = 'simple';
    this.advancedOpen = false;
    this.pageOpen = false;
    this.on = true;
    this.advItems = [];
    this.advPagesCount = 1;
    this.lastSignal = -Infinity;
  }
  Win.prototype.designH = function () {
    if (this.advancedOpen) return this.dims.hAdvanced;
    if (this.pageOpen) return this.dims.hPage || 540;
    return this.dims.h;
  };

  Win.prototype.apply = function () {
    var W = root.innerWidth;
    var H = root.innerHeight;
    var dh = this.designH();
    var sc = Math.min(W / this.dims.w, H / dh);
    if (!(sc > 0) || !isFinite(sc)) return;
    C.scale = R.scale = sc;
    var el = this.el;
    el.style.transformOrigin = '0 0';
    el.style.transform = 'scale(' + sc + ')';
    var ww = W / sc;
    var hh = H / sc;
    el.style.width = (ww > this.dims.w && ww - this.dims.w <= C.FILL_SLACK ? ww : this.dims.w) + 'px';
    el.style.height = (hh > dh && hh - dh <= C.FILL_SLACK ? hh : dh) + 'px';
    el.setAttribute('data-scale', sc.toFixed(4));
  };

  Win.prototype.followShape = function () {
    var shape = C.layoutOfShape(root.innerWidth, root.innerHeight, this.dims);
    if (this.pendingShape) {
      if (shape === this.pendingShape.view) this._clearPending();
      return;
    }
    if (shape === this.view) return;
    if (shape === 'page' && this.pageView) this.setPage(true, false);
    else if (shape === 'advanced') this.setAdvanced(true, false);
    else if (this.pageOpen) this.setPage(false, false);
    else this.setAdvanced(false, false);
  };
  Win.prototype._clearPending = function () {
    if (this._pendingTimer) root.clearTimeout(this._pendingTimer);
    this._pendingTimer = null;
    delete this.pendingShape;
  };
  Win.prototype._sendSize = function (sz) {
    var bytes = new Uint8Array(8);
    var dv = new DataView(bytes.buffer);
    dv.setInt32(0, sz.w, true);
    dv.setInt32(4, sz.h, true);
    R.sendMessage(this.opts.resizeMsgTag, -1, bytes);
  };
  Win.prototype._hasResize = function () {
    return this.opts.resizeMsgTag !== undefined && this.opts.resizeMsgTag !== null;
  };
  Win.prototype._askSize = function () {
    var self = this;
    if (!this._hasResize() || typeof root.IPlugSendMsg !== 'function') return;
    var sz = C.sizeForWidth(root.innerWidth, this.view, this.dims);
    this._clearPending();
    this.pendingShape = { view: this.view };
    this._pendingTimer = root.setTimeout(function () { self._clearPending(); }, 1000);
    this._sendSize(sz);
  };
  Win.prototype._viewChanged = function () {
    this.view = this.advancedOpen ? 'advanced' : this.pageOpen ? 'page' : 'simple';
    this.el.classList.toggle('fc-adv-open', this.advancedOpen);
    this.el.classList.toggle('fc-page-open', this.pageOpen);
    setText(this.advLabel, this.advancedOpen ? 'Simple' : 'Advanced');
    this.advChevron.set(this.advancedOpen);
    this.advButton.setAttribute('aria-expanded', this.advancedOpen ? 'true' : 'false');
    if (this.pageEl) this.pageEl.hidden = !this.pageOpen;
    Pop.close();
    Popup.close();
  };
  Win.prototype._closePageState = function () {
    if (!this.pageOpen) return false;
    this.pageOpen = false;
    return true;
  };
  Win.prototype.setAdvanced = function (open, ask) {
    var closedPage = this._closePageState();
    this.advancedOpen = !!open;
    this._viewChanged();
    if (closedPage && this.pageView && this.pageView.o.onClose) this.pageView.o.onClose();
    if (ask) this._askSize();
    this.apply();
  };
  Win.prototype.setPage = function (open, ask) {
    if (!this.pageView) return;
    open = !!open;
    var was = this.pageOpen;
    if (open) this.advancedOpen = false;
    this.pageOpen = open;
    this._viewChanged();
    if (ask) this._askSize();
    this.apply();
    var o = this.pageView.o;
    if (open && o.onOpen) o.onOpen();
    else if (!open && was && o.onClose) o.onClose();
  };
  Win.prototype.closePage = function () {
    if (this.pageOpen) this.setPage(false, false);
  };
  Win.prototype.setLegend = function (a, b) {
    if (a !== undefined) setText(this.legendWords[0], a);
    if (b !== undefined) setText(this.legendWords[1], b);
  };
  Win.prototype.presetRef = function (idx) {
    var pill = this.presetPill;
    return pill && pill.ref ? pill.ref[idx] : undefined;
  };
  Win.prototype.windowInfo = function (info) {
    info = infoOf(info, 'The window') || {};
    var b = C.infoButton(this, this.display, { title: info.title || 'The window', text: info.text, build: info.build,
      footer: info.footer, at: info.at || { top: 92, left: 440 } }, 'How to read this window', true);
    b.id = 'fc-info-window';
    b.classList.add('fc-info-window');
    this.windowInfoEl = b;
    return b;
  };
  Win.prototype.power = function (idx) {
    var self = this;
    h('span', { class: 'fc-on-label', text: 'On' }, this.onoff);
    var sw = this.powerSwitch = new Switch({ idx: idx, id: 'fc-power', label: 'Turn the plugin on or off' });
    this.onoff.appendChild(sw.el);
    R.onParam(idx, function (n, source) {
      self.on = n >= 0.5;
      if (source !== 'init') sw.el.setAttribute('aria-label', self.on ? 'Turn the plugin off' : 'Turn the plugin on');
    });
    return sw;
  };
  Win.prototype.track = function (idx, info) {
    var row1 = h('div', { class: 'fc-latency-row' }, this.latency);
    h('span', { class: 'fc-latency-name', text: 'Low latency' }, row1);
    var sw = this.trackSwitch = new Switch({ idx: idx, id: 'fr-track', label: 'Low latency', small: true });
    row1.appendChild(sw.el);
    if (info) {
      var b = C.infoButton(this, row1, infoOf(info, 'Low latency'), 'About Low latency');
      b.id = 'fc-info-latency';
    }
    var row2 = h('div', { class: 'fc-latency-row' }, this.latency);
    this.allLowLatency = new AllSwitch(this, row2);
    return sw;
  };
  Win.prototype.macroLinks = function (tag, n) {
    var self = this;
    R.onControlValue(tag, function (v) {
      self.links = Math.round(v * (Math.pow(2, n) - 1));
      self.dials.forEach(function (d) { if (typeof d.check === 'function') d.check(); });
    });
  };
  Win.prototype.row = function (o) {
    if (o && o.gap !== undefined) this.dialsEl.style.columnGap = o.gap + 'px';
    return this.dialsEl;
  };
  Win.prototype._addDial = function (d) {
    this.dialsEl.appendChild(d.el);
    this.dials.push(d);
    return d;
  };
  Win.prototype.dial = function (o) {
    return this._addDial(new Dial(Object.assign({}, o, { size: 'big' })));
  };
  Win.prototype.macro = function (o) {
    return this._addDial(new Macro(Object.assign({}, o, { size: 'big' })));
  };
  Win.prototype.small = function (o) {
    var opts = Object.assign({}, o, { size: 'small', main: true });
    return this._addDial(o && o.drive ? new Macro(opts) : new Dial(opts));
  };
  Win.prototype.barMix = function (idx, o) {
    o = o || {};
    var d = new Dial({ idx: idx, id: 'fc-mix', size: 'bar', name: 'MIX',
      format: function (real) { return Math.round(real) + ' %'; } });
    d.el.classList.add('fc-mix');
    if (o.compact) {
      this.el.classList.add('fc-compact-bar');
      this.onoff.insertBefore(d.el, this.onoff.firstChild);
    } else {
      this.top.appendChild(d.el);
    }
    this.mixDial = d;
    return d;
  };
  Win.prototype.switchBlock = function (o) {
    var b = new SwitchBlock(o);
    this.dialsEl.appendChild(b.el);
    return b;
  };
  Win.prototype.choice = function (o) {
    var b = new ChoiceBlock(o);
    this.dialsEl.appendChild(b.el);
    return b;
  };
  Win.prototype.choicePill = function (o) {
    var b = new ChoicePill(Object.assign({}, o, { main: true }));
    b.setText('');
    this.dialsEl.appendChild(b.el);
    return b;
  };
  Win.prototype.readout = function (o) {
    var r = new Readout(o);
    this.dialsEl.appendChild(r.el);
    return r;
  };
  Win.prototype.barPill = function (o) {
    o = o || {};
    var b = h('button', { type: 'button', class: 'fc-bar-pill', id: o.id, 'aria-label': o.label });
    var t = h('span', { class: 'fc-bar-pill-text' }, b);
    chevron(b, false);
    this.onoff.insertBefore(b, this.onoff.firstChild);
    b.addEventListener('click', function () { if (o.onClick) o.onClick(b); });
    return { el: b, set: function (text) { setText(t, text == null ? '' : text); } };
  };
  Win.prototype.cornerLink = function (o) {
    o = o || {};
    var b = h('button', { type: 'button', class: 'fc-corner' + (o.accent ? ' fc-accent' : ''), id: o.id,
      text: o.label }, this.low);
    if (o.left !== undefined) b.style.left = o.left + 'px';
    b.addEventListener('click', function () { if (o.onClick) o.onClick(b); });
    return { el: b, set: function (text) { setText(b, text); } };
  };
  Win.prototype.inlineName = function (parent, cls, name, info, label) {
    var el = h('div', { class: cls }, parent);
    h('span', { class: 'fc-block-name', text: capitals(name) }, el);
    infoBtn(el, info, label || 'What ' + sentenceCase(name) + ' does', name);
    return el;
  };
  Win.prototype.topRow = function (o) {
    o = o || {};
    var el = this.topRowEl = h('div', { class: 'fc-toprow' }, this.low);
    var head = h('div', { class: 'fc-toprow-head' }, el);
    h('span', { class: 'fc-block-name', text: capitals(o.name) }, head);
    var info = infoOf(o.info, o.infoTitle || o.name);
    if (info) {
      if (o.infoFooter) info = Object.assign({}, info, { footer: o.infoFooter });
      var b = C.infoButton(this, head, info, 'What ' + sentenceCase(o.name) + ' does');
      b.id = 'fc-info-toprow';
    }
    return (o.tracks || []).map(function (t) {
      var tr = new ChoiceTrack(t);
      el.appendChild(tr.el);
      return tr;
    });
  };
  Win.prototype.splitRow = function () {
    var el = this.topRowEl = h('div', { id: 'fc-toprow', class: 'fc-splitrow' }, this.low);
    return { el: el, left: h('div', { class: 'fc-split-left' }, el), right: h('div', { class: 'fc-split-right' }, el) };
  };
  Win.prototype.advAlt = function (element, on) {
    if (on) element.removeAttribute('data-alt-hidden');
    else element.setAttribute('data-alt-hidden', '1');
    this._showAdvPage(this.advShown || 0);
  };
  Win.prototype._showAdvPage = function (p) {
    this.advShown = p;
    this.adv.setAttribute('data-page', String(p));
    Array.prototype.forEach.call(this.adv.children, function (e) {
      var pg = e.getAttribute('data-adv-page');
      if (pg === null) return;
      e.hidden = Number(pg) !== p || e.getAttribute('data-alt-hidden') === '1';
    });
    if (this.advKeys) {
      this.advKeys.forEach(function (k, i) {
        k.classList.toggle('on', i === p);
        k.setAttribute('aria-pressed', i === p ? 'true' : 'false');
      });
    }
  };
  Win.prototype.advanced = function (items) {
    var self = this;
    items = items || [];
    this.advItems = items;
    var controls = items.map(function (it) {
      var c;
      if (it.custom) {
        c = { el: it.custom };
      } else if (it['switch']) {
        c = new SwitchBlock(Object.assign({}, it, { cls: 'fc-adv-switch' + (it.cls ? ' ' + it.cls : '') }));
      } else if (it.choice) {
        c = new ChoiceBlock(Object.assign({}, it, { options: Array.isArray(it.choice) ? it.choice : it.options,
          cls: 'fc-adv-choice' + (it.cls ? ' ' + it.cls : '') }));
      } else if (it.pill) {
        c = new ChoicePill(Object.assign({}, it, { options: Array.isArray(it.pill) ? it.pill : it.options,
          cls: 'fc-adv-choice fc-adv-pill' + (it.cls ? ' ' + it.cls : ''), main: false }));
      } else {
        c = new (it.drive ? Macro : Dial)(Object.assign({}, it, { size: 'small', main: false }));
        self.dials.push(c);
      }
      self.adv.appendChild(c.el);
      return c;
    });
    var layout = C.advLayout(items);
    controls.forEach(function (c, i) {
      var place = layout.places[i];
      if (place.slots > 1) c.el.classList.add('fc-adv-wide');
      c.el.style.gridRow = String(place.row + 1);
      c.el.style.gridColumn = (place.col + 1) + ' / span ' + place.slots;
      c.el.setAttribute('data-adv-page', String(place.page));
      c.advPage = place.page;
    });
    this.advPagesCount = layout.pages;
    if (this.advPagesCount > 1) {
      var keys = h('div', { class: 'fc-track fc-track-keys fc-adv-pages', role: 'group', 'aria-label': 'Advanced pages' },
        this.low);
      this.advKeys = [];
      for (var p = 0; p < this.advPagesCount; p++) {
        (function (p) {
          var k = h('button', { type: 'button', class: 'fc-key', text: String(p + 1),
            'aria-label': 'Advanced page ' + (p + 1) }, keys);
          k.addEventListener('click', function () { self._showAdvPage(p); });
          self.advKeys.push(k);
        })(p);
      }
      this.advPage = function (p) { self._showAdvPage(p); };
    }
    this._showAdvPage(0);
    return controls;
  };

  Win.prototype.page = function (o) {
    var self = this;
    o = o || {};
    var el = this.pageEl = h('div', { id: o.id, class: 'fc-pageview' }, this.low);
    el.hidden = true;
    this.dims.hPage = o.h || 540;
    var pv = this.pageView = {
      o: o,
      el: el,
      open: function () { self.setPage(true, true); },
      close: function () { self.setPage(false, true); },
      column: function (left, width) {
        var c = h('div', { class: 'fc-page-col' }, el);
        c.style.left = left + 'px';
        if (width !== undefined) c.style.width = width + 'px';
        return c;
      },
      heading: function (parent, text, info, label) {
        var hd = h('div', { class: 'fc-page-heading' }, parent);
        h('span', { class: 'fc-block-name', text: capitals(text) }, hd);
        infoBtn(hd, info, label || 'About ' + sentenceCase(text), text);
        return hd;
      },
      step: function (parent, title, text) {
        var st = h('div', { class: 'fc-page-step' }, parent);
        h('div', { class: 'fc-page-step-title', text: title }, st);
        var t = h('div', { class: 'fc-page-step-text', text: text || '' }, st);
        return { el: st, set: function (v) { setText(t, v == null ? '' : v); } };
      },
      note: function (parent, text) {
        return h('div', { class: 'fc-page-note', text: text }, parent);
      },
      chips: function (parent, options) {
        return new Chips(parent, options);
      },
      link: function (label, left, onClick, id) {
        var b = h('button', { type: 'button', class: 'fc-page-link', id: id, text: label }, el);
        b.style.left = left + 'px';
        b.addEventListener('click', function () { if (onClick) onClick(b); });
        return b;
      }
    };
    raf(function () { self.followShape(); });
    return pv;
  };

  Win.prototype.status = function (o) {
    this.statusLine = new StatusLine(this.display, o);
    this.statusLine.setActive(this.on);
    return this.statusLine;
  };
  // A meter message to the status line and the picture. o, for pages whose status is not the gain reduction:
  // signalDb (an input RMS above it is a signal; -60), statusOf(f) (the status line's value of a frame; its gain
  // reduction) and clipOf(f) (whether the frame clips; an output peak over 0 dBFS).
  Win.prototype.feed = function (m, o) {
    var self = this;
    if (!m || !m.frames) return;
    o = o || {};
    var signalDb = o.signalDb !== undefined ? o.signalDb : -60;
    var t = now();
    m.frames.forEach(function (f) {
      var signal = f.inRms > signalDb;
      if (signal) self.lastSignal = t;
      var scrolling = !!m.playing || t - self.lastSignal <= 500;
      if (self.statusLine) {
        self.statusLine.push(o.statusOf ? o.statusOf(f) : f.gr, m.frameMs, signal,
          o.clipOf ? o.clipOf(f) : f.outPeak > 0);
      }
      if (self.picture && typeof self.picture.push === 'function') {
        self.picture.push(f.inPeak, f.outPeak, m.frameMs, scrolling, self.on, f);
      }
    });
    if (this.statusLine) this.statusLine.flush();
  };

  function addGrip(win) {
    var grip = h('div', { id: 'fr-grip', class: 'fc-grip', role: 'button', 'aria-label': 'Drag to resize' },
      root.document.body);
    var drag = null;
    grip.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      try {
        grip.setPointerCapture(e.pointerId);
      } catch (err) { /* synthetic event */ }
      drag = { id: e.pointerId, x: e.screenX, w: root.innerWidth, last: null };
    });
    var step = function (e) {
      var sz = C.sizeForWidth(drag.w + (e.screenX - drag.x), win.view, win.dims);
      if (drag.last && drag.last.w === sz.w && drag.last.h === sz.h) return;
      drag.last = sz;
      win._sendSize(sz);
    };
    grip.addEventListener('pointermove', function (e) {
      if (drag && e.pointerId === drag.id) step(e);
    });
    grip.addEventListener('pointerup', function (e) {
      if (!drag || e.pointerId !== drag.id) return;
      step(e);
      drag = null;
    });
    grip.addEventListener('pointercancel', function () { drag = null; });
    return grip;
  }

  C.mount = function (opts) {
    opts = opts || {};
    var doc = root.document;
    if (typeof C.setLine === 'function') {
      var names = Object.getOwnPropertyNames(root);
      for (var i = 0; i < names.length; i++) {
        if (!/^Nuvel[A-Za-z0-9_]+Macros$/.test(names[i])) continue;
        var g;
        try {
          g = root[names[i]];
        } catch (e) {
          continue;
        }
        if (g && Array.isArray(g.PRESET_LIST)) {
          C.setLine(g.PRESET_LIST);
          break;
        }
      }
    }
    doc.body.classList.add('fc-body');
    var win = new Win(opts);
    var el = win.el = h('div', { id: 'fc-app', class: 'fc-app' }, doc.body);
    C.app = win;
    C.scale = R.scale = 1;
    win.dims = Object.assign({}, opts.bigGlass ? C.DESIGN_BIG : opts.tall ? C.DESIGN_TALL : C.DESIGN);
    if (opts.bigGlass) el.classList.add('fc-bigglass');
    else if (opts.tall) el.classList.add('fc-tall');

    // Top bar
    var top = win.top = h('div', { id: 'fc-top', class: 'fc-top' }, el);
    var brand = h('div', { class: 'fc-brand' }, top);
    brandMark(brand);
    h('span', { class: 'fc-brand-word', text: 'NUVEL' }, brand);
    h('span', { class: 'fc-rule', 'aria-hidden': 'true' }, brand);
    h('h1', { id: 'fc-title', class: 'fc-title', text: opts.title || '' }, brand);
    win.titleInfo = C.infoButton(win, brand, { title: opts.infoTitle || opts.title || '', text: opts.info || '',
      at: { top: 48, left: 24 } }, opts.listening ? 'What this plugin does' : 'What this plugin does and how presets work');
    win.titleInfo.id = 'fc-info-title';
    var centre = h('div', { class: 'fc-centre' }, top);
    if (opts.listening || !C.PresetPill) {
      win.listening = new ListeningPill(centre);
    } else {
      win.presetPill = win.presetBar = new PresetPill(win, centre);
    }
    win.onoff = h('div', { class: 'fc-onoff' }, top);

    // Middle band and the glass
    var mid = win.mid = h('div', { id: 'fc-mid', class: 'fc-mid' }, el);
    var display = win.display = h('div', { id: 'fc-display', class: 'fc-display' }, mid);
    win.picture = win.scope = typeof opts.picture === 'function' ? opts.picture(display, win) : new Scope(display);
    ['fc-glass-grain', 'fc-vignette', 'fc-gloss', 'fc-streak', 'fc-edge'].forEach(function (c) {
      h('div', { class: 'fc-layer ' + c, 'aria-hidden': 'true' }, display);
    });
    var legend = h('div', { class: 'fc-legend' }, display);
    var words = opts.legend || ['Before', 'After'];
    win.legendWords = [0, 1].map(function (k) {
      var item = h('span', { class: 'fc-legend-item' }, legend);
      h('span', { class: 'fc-swatch ' + (k === 0 ? 'fc-swatch-before' : 'fc-swatch-after') }, item);
      return h('span', { class: 'fc-legend-word', text: words[k] !== undefined ? words[k] : k === 0 ? 'Before' : 'After' }, item);
    });

    // Lower band
    var low = win.low = h('div', { id: 'fc-low', class: 'fc-low' }, el);
    win.dialsEl = h('div', { id: 'fc-dials', class: 'fc-dials' }, low);
    win.adv = h('div', { id: 'fc-advanced', class: 'fc-advanced' }, low);
    win.latency = h('div', { id: 'fc-latency', class: 'fc-latency' }, low);
    var tog = win.advButton = h('button', { type: 'button', id: 'fc-advanced-toggle', class: 'fc-adv-toggle',
      'aria-expanded': 'false' }, low);
    win.advLabel = h('span', { class: 'fc-adv-label', text: 'Advanced' }, tog);
    win.advChevron = chevron(tog, false);
    tog.addEventListener('click', function () { win.setAdvanced(!win.advancedOpen, true); });

    win.grain = h('div', { class: 'fc-grain', 'aria-hidden': 'true' }, el);

    root.addEventListener('resize', function () {
      win.followShape();
      win.apply();
    });
    win.setAdvanced(C.isAdvancedShape(root.innerWidth, root.innerHeight, win.dims), false);
    if (win._hasResize()) win.grip = addGrip(win);
    return win;
  };
})(typeof globalThis !== 'undefined' ? globalThis : this);
