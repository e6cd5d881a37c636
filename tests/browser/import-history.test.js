// The import history in the import view: a run's counts and price changes, and its undo, which leaves a
// product edited after the run alone and says so; and the "Preços alterados" view with its source filter.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { eventually, expectOpen, expectText, expectToast, panelSuite, text } = require("./lib/panel");

const suite = panelSuite();

test("an import is undone from the history, a product edited after it kept and listed", async () => {
  await suite.api.importProducts([
    { barcode: "7891000000011", name: "Café", price: 10 },
    { barcode: "7891000000028", name: "Leite", price: 5 },
  ]);
  await suite.api.importProducts([
    { barcode: "7891000000011", name: "Café", price: 12 },
    { barcode: "7891000000028", name: "Leite", price: 4 },
    { barcode: "7891000000035", name: "Arroz", price: 20 },
  ]);
  await suite.api.call("PUT", "/api/products/7891000000028", { name: "Leite", price: 4.5 });
  const [latest] = (await suite.api.call("GET", "/api/import/runs")).runs;

  const page = await suite.signedInPage("#import");
  const run = page.locator(`[data-run="${latest.id}"]`);
  await eventually(async () => assert.match(await run.textContent(), /1 novos · 1 com preço maior · 1 com preço menor/));
  assert.match(await text(page, "#import-history-bound"), /últimos 30 dias/);

  await run.locator("[data-run-show]").click();
  await eventually(async () => assert.deepEqual(
    await run.locator(".preview-table tbody tr").evaluateAll((rows) => rows.map((row) => row.cells[1].textContent)),
    ["7891000000011", "7891000000028"]));

  await run.locator("[data-run-undo]").click();
  await expectOpen(page, "confirm-dialog");
  await page.click("#confirm-ok");
  await expectToast(page, "Importação desfeita.");
  await eventually(async () => {
    const result = await text(page, "#import-run-result");
    assert.match(result, /1 produto restaurado, 1 produto excluído/);
    assert.match(result, /7891000000028 · Leite/);
  });
  await eventually(async () => assert.equal(await run.locator("[data-run-undo]").count(), 0));
  assert.match(await run.textContent(), /Desfeita em/);

  assert.equal((await suite.api.product("7891000000011")).price, 10);
  assert.equal((await suite.api.product("7891000000028")).price, 4.5);
  assert.equal(await suite.api.product("7891000000035"), undefined);
});

test("the repriced products of today, by source, and their history", async () => {
  await suite.api.createProduct({ barcode: "7892000000010", name: "Sabão", price: 3 });
  await suite.api.call("PUT", "/api/products/7892000000010", { name: "Sabão", price: 3.5 });
  await suite.api.importProducts([{ barcode: "7892000000027", name: "Sal", price: 2 }]);

  const page = await suite.signedInPage("#price-changes");
  await expectText(page, "#breadcrumb-current", "Preços alterados");
  const soap = page.locator('[data-repriced="7892000000010"]');
  await eventually(async () => assert.match(await soap.textContent(), /R\$\s3,50/));
  assert.match(await soap.textContent(), /Edição manual/);

  await page.selectOption("#price-changes-source", "bulk");
  await eventually(async () => assert.equal(await soap.count(), 0));
  assert.equal(await page.locator('[data-repriced="7892000000027"]').count(), 1);

  await page.goto(new URL("/#products", suite.server.url).href);
  await page.fill("#search", "Sabão");
  await page.click('[data-action="history"][data-barcode="7892000000010"]');
  await expectOpen(page, "product-history-dialog");
  await eventually(async () => assert.equal(await page.locator("#product-history-rows tr").count(), 2));
  assert.match(await text(page, "#product-history-rows tr:first-child"), /Preço R\$\s3,00 → R\$\s3,50/);
});
