'use strict';
// The few document calls the kit's pictures make, recorded as plain elements with their attributes and children.
function fakeDocument() {
  const make = (tag) => ({
    tag, attrs: {}, children: [],
    setAttribute(k, v) { this.attrs[k] = String(v); },
    getAttribute(k) { return this.attrs[k]; },
    appendChild(c) { this.children.push(c); return c; },
    addEventListener() {},
    set textContent(v) { this.children = []; },
    get textContent() { return ''; }
  });
  return { createElementNS: (ns, tag) => make(tag) };
}

module.exports = { fakeDocument };
