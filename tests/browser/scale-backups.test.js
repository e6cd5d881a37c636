// Scale labels, the search without accents, and the backup copies in the settings view.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { eventually, expectText, expectToast, panelSuite, text } = require("./lib/panel");

const suite = panelSuite();

test("the scale layout shows an example label as it is chosen, and is saved", async () => {
  const page = await suite.signedInPage("#settings");
  await eventually(async () => assert.match(await text(page, "#scale-example"), /^Desligado/));
  // Each example is 13 digits with a valid check digit, the code and value where the layout puts them.
  const cases = [
    { layout: "price-5", example: "2001230012342", value: "R$ 12,34" },
    { layout: "price-4", example: "2012300012346", value: "R$ 12,34" },
    { layout: "weight-6", example: "2000123007502", value: "0,750 kg" },
  ];
  for (const c of cases) {
    await page.selectOption("#scale-layout", c.layout);
    const shown = await text(page, "#scale-example");
    assert.ok(shown.startsWith(`Exemplo: ${c.example} `), shown);
    assert.ok(shown.includes(c.value), shown);
  }
  await page.click("#save-scale");
  await expectToast(page, "Formato da etiqueta de balança salvo.");
  assert.deepEqual(await suite.api.call("GET", "/api/settings/scale"), { layout: "weight-6" });
});

test("a search that finds nothing as typed is repeated without accents, and says so", async () => {
  await suite.api.createProduct({ barcode: "7890000000111", name: "Açúcar refinado 1 kg", price: 4.99 });
  const page = await suite.signedInPage("#products");
  await page.fill("#search", "acucar");
  // The product shows before the search too (it is the whole catalogue): wait for the note itself.
  await eventually(async () => assert.equal(await page.isVisible("#search-accents-note"), true));
  await expectText(page, "#product-rows .product-name", "Açúcar refinado 1 kg");
  assert.equal(await text(page, "#search-accents-note"), "Mostrando resultados sem considerar acentos");
  await page.fill("#search", "Açúcar");
  await expectText(page, "#product-rows .product-name", "Açúcar refinado 1 kg");
  await eventually(async () => assert.equal(await page.isVisible("#search-accents-note"), false));
});

test("backups are listed and one is restored after a confirmation naming its date", async () => {
  // Today's copy, written when the server started, holds the catalogue before this product.
  await eventually(async () => assert.ok((await suite.api.call("GET", "/api/backups")).length >= 1));
  await suite.api.createProduct({ barcode: "7890000000999", name: "Depois da copia", price: 1 });
  const page = await suite.signedInPage("#settings");
  await eventually(async () => assert.ok((await page.locator("#backup-rows tr").count()) >= 1));
  assert.match(await text(page, "#backup-rows tr:first-child td:nth-child(2)"), /\d+ (KB|MB)$/);
  assert.ok(await page.locator("#backup-rows tr:first-child a[download]").getAttribute("href"));
  await page.click("#backup-rows tr:first-child button[data-backup]");
  assert.match(await text(page, "#confirm-message"), /^Restaurar a cópia de \d{2}\/\d{2}\/\d{4}/);
  await page.click("#confirm-ok");
  await expectToast(page, "Cópia restaurada. Recarregando o painel…");
  await eventually(async () => {
    const names = (await suite.api.call("GET", "/api/backups")).map((copy) => copy.name);
    assert.ok(names.some((name) => /^tessalvine-before-restore-\d{4}-\d{2}-\d{2}-\d{6}\.db$/.test(name)), names.join());
  });
  const found = await suite.api.call("GET", "/api/products?q=Depois");
  assert.equal(found.total, 0);
});
