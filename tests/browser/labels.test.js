// Shelf labels and the catalogue export from the products view: the print view's sheets, the barcodes as
// a scanner reads them off the screen (zbarimg, from zbar-tools), the printed pages, and an exported CSV
// brought back to the import view with its columns guessed.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { eventually, expectOpen, expectText, expectToast, panelSuite, text } = require("./lib/panel");

const suite = panelSuite();

// A retail code with its check digit (weights 3 and 1 from the right), and the same with a wrong one.
function withCheckDigit(digits) {
  const sum = [...digits].reverse().reduce((total, d, i) => total + Number(d) * (i % 2 === 0 ? 3 : 1), 0);
  return digits + ((10 - (sum % 10)) % 10);
}
function withWrongCheckDigit(digits) {
  const right = withCheckDigit(digits);
  return digits + ((Number(right.at(-1)) + 1) % 10);
}

// 24 products, one A4 sheet of 3 × 8: the format each barcode must be drawn in, and the price as shown.
const LABELED = [
  ...Array.from({ length: 14 }, (_, i) => ({ barcode: withCheckDigit(`789100000${String(i).padStart(3, "0")}`), format: "EAN13" })),
  ...Array.from({ length: 3 }, (_, i) => ({ barcode: withCheckDigit(`789123${i}`), format: "EAN8" })),
  ...Array.from({ length: 3 }, (_, i) => ({ barcode: withCheckDigit(`0360002914${i}`), format: "UPC" })),
  { barcode: withWrongCheckDigit("789100000999"), format: "CODE128" },
  { barcode: withWrongCheckDigit("7891239"), format: "CODE128" },
  { barcode: "CX-12/AB", format: "CODE128" },
  { barcode: "00042", format: "CODE128" },
].map((product, i) => ({
  ...product,
  name: `Etiqueta ${String(i + 1).padStart(2, "0")} pão de queijo`,
  price: i === 23 ? 1234.5 : i + 1.99,
  priceText: i === 23 ? "R$ 1.234,50" : `R$ ${i + 1},99`,
  unit: i % 2 === 0 ? "un" : "kg",
}));

// What zbarimg reads in a PNG: one line per symbol, without the symbology's name.
function decode(png) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "labels-")), "label.png");
  fs.writeFileSync(file, png);
  try {
    return execFileSync("zbarimg", ["--quiet", "--raw", file], { encoding: "utf8" }).trim().split("\n");
  } catch {
    return [];  // zbarimg exits 4 when it finds no symbol
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

// The number of pages of a PDF that Chromium printed (each page object carries "/Type /Page").
function pdfPages(pdf) {
  return (pdf.toString("latin1").match(/\/Type\s*\/Page\b(?!s)/g) ?? []).length;
}

async function productsPage(options) {
  const page = await suite.signedInPage("#products", options);
  await eventually(async () => assert.match(await text(page, "#product-summary"), /produto/));
  return page;
}

test("a search's 24 labels print on one A4 sheet, each barcode scans as its product's, each price as sold", async () => {
  await suite.api.importProducts(LABELED.map(({ barcode, name, price, unit }) => ({ barcode, name, price, unit })));
  const page = await productsPage({ deviceScaleFactor: 3 });
  const policyErrors = [];
  page.on("console", (message) => {
    if (/Content Security Policy/.test(message.text())) policyErrors.push(message.text());
  });
  await page.fill("#search", "Etiqueta");
  await expectText(page, "#product-summary", "Mostrando 1–24 de 24 produtos");
  await page.click("#print-labels");

  await eventually(async () => assert.equal(await page.isVisible("#labels-view"), true));
  assert.equal(await page.isVisible(".shell"), false);
  await expectText(page, "#labels-count", "24 etiquetas · 1 página");
  const labels = page.locator(".labels-sheet .label");
  assert.equal(await labels.count(), 24);
  await screenshot(page, "labels-a4-3x8");

  const byName = new Map(LABELED.map((product) => [product.name, product]));
  for (let i = 0; i < 24; i++) {
    const label = labels.nth(i);
    const product = byName.get(await text(label, ".label-name"));
    assert.ok(product, await text(label, ".label-name"));
    assert.equal((await text(label, ".label-price")).replace(/\s/g, " "), product.priceText);
    assert.match(await text(label, ".label-meta"), new RegExp(`^${product.unit} · \\d{2}/\\d{2}/\\d{4}$`));
    const bars = label.locator("svg.label-barcode");
    assert.equal(await bars.getAttribute("data-format"), product.format, product.barcode);
    assert.ok(await bars.locator("rect").count() > 20, "bars drawn as vector rectangles");
    // zbar gives a UPC-A as the EAN-13 it also is (a leading zero).
    const read = decode(await bars.screenshot());
    const expected = product.format === "UPC" ? [product.barcode, `0${product.barcode}`] : [product.barcode];
    assert.ok(read.some((code) => expected.includes(code)), `${product.barcode} (${product.format}) read as ${JSON.stringify(read)}`);
  }
  assert.deepEqual(policyErrors, []);

  // Printed, each layout gives its own number of pages: the sheets as A4 pages, the roll a page a label.
  for (const [layout, pages] of [["a4-3x8", 1], ["a4-2x5", 3], ["roll-60", 24]]) {
    await page.selectOption("#labels-layout", layout);
    assert.equal(await page.locator(".labels-sheet").count(), pages, layout);
    assert.equal(pdfPages(await page.pdf({ preferCSSPageSize: true, printBackground: true })), pages, layout);
  }
  await page.click("#labels-close");
  assert.equal(await page.isVisible("#labels-view"), false);
  assert.equal(await page.isVisible(".shell"), true);
  assert.deepEqual(page.scriptErrors, []);
});

test("ticked products are printed across pages of the table; with nothing ticked nor searched, a message says how", async () => {
  const page = await productsPage();
  await page.click("#print-labels");
  await expectToast(page, "Marque os produtos ou faça uma busca para imprimir etiquetas.", { error: true });

  const rows = page.locator("#product-rows tr");
  await rows.nth(0).locator(".label-tick").check();
  await rows.nth(2).locator(".label-tick").check();
  await expectText(page, "#print-labels", "Imprimir etiquetas (2)");
  // Ticks survive a search and its clearing.
  await page.fill("#search", "Etiqueta 24");
  await expectText(page, "#product-summary", "Mostrando 1–1 de 1 produto");
  await page.fill("#search", "");
  await eventually(async () => assert.equal(await page.locator("#product-rows .label-tick:checked").count(), 2));

  const tickedNames = await page.locator("#product-rows tr:has(.label-tick:checked) .product-name").allTextContents();
  await page.click("#print-labels");
  await expectText(page, "#labels-count", "2 etiquetas · 1 página");
  assert.deepEqual(await page.locator(".label .label-name").allTextContents(), tickedNames);
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#labels-view"), false);
});

test("an exported CSV goes back through the import view with every column guessed", async () => {
  const page = await productsPage();
  await page.fill("#search", "pão de queijo");
  await expectText(page, "#product-summary", "Mostrando 1–24 de 24 produtos");
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#export-csv")]);
  assert.equal(download.suggestedFilename(), "produtos.csv");
  const csv = fs.readFileSync(await download.path());
  assert.equal(csv.subarray(0, 3).toString("hex"), "efbbbf");
  assert.equal(csv.toString("utf8").split("\r\n").length, 24 + 2);

  await page.goto(`${suite.server.url}#import`);
  await page.setInputFiles("#import-file", { name: "produtos.csv", mimeType: "text/csv", buffer: csv });
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-file-name", "produtos.csv · 24 linhas");
  const guessed = {};
  for (const key of ["barcode", "name", "price", "unit"]) guessed[key] = await page.inputValue(`#map-${key}`);
  assert.deepEqual(guessed, { barcode: "0", name: "1", price: "2", unit: "3" });
  assert.deepEqual(page.scriptErrors, []);
});
