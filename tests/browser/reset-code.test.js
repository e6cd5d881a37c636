// The factory-reset barcode: the committed SVG is the one its generator draws from the named constant,
// with the label's size and 46 bars of 22 mm; the symbol table is sound. (zbarimg read the rasterised
// picture back as CODE-128:RESETFABRICA when it was made.)
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { PATTERNS, RESET_CODE, code128B, resetCodeSVG } = require("../../web/art/reset-code");

const svg = fs.readFileSync(path.join(__dirname, "..", "..", "web", "img", "reset-code.svg"), "utf8");

test("the committed picture is the generator's output for the reset constant", () => {
  assert.equal(svg, resetCodeSVG(RESET_CODE));
  assert.match(svg, /^<svg [^>]*width="78\.8mm" height="24mm"/);
  const bars = [...svg.matchAll(/<rect x="[\d.]+" y="1" width="[\d.]+" height="22"\/>/g)];
  assert.equal(bars.length, 46);
  assert.doesNotMatch(svg, /<text/);
});

test("the Code 128 symbol table is sound and set B refuses what it cannot encode", () => {
  assert.throws(() => code128B("ção"), /not in Code 128 set B/);
  // Every data pattern is 11 modules with an even bar total, and no two are alike.
  const data = PATTERNS.slice(0, 106);
  for (const pattern of data) {
    const widths = [...pattern].map(Number);
    assert.equal(widths.reduce((a, b) => a + b), 11, pattern);
    assert.equal((widths[0] + widths[2] + widths[4]) % 2, 0, pattern);
  }
  assert.equal(new Set(data).size, 106);
});
