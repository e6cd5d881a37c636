// The products view: the product dialog and its price entry, search, paging, deletion, barcodes
// that need encoding, names that look like markup, and server refusals shown where they belong.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { eventually, expectOpen, expectText, expectToast, isOpen, panelSuite, text } = require("./lib/panel");

const suite = panelSuite();

async function productsPage() {
  const page = await suite.signedInPage("#products");
  await eventually(async () => assert.match(await text(page, "#product-summary"), /produto/));
  return page;
}

function rowOf(page, barcode) {
  return page.locator("#product-rows tr").filter({ has: page.locator(".barcode-tag", { hasText: barcode }) });
}

test("the price field fills from the right in cents, and what it shows is what is saved", async () => {
  const page = await productsPage();
  await page.click("#add-product");
  await expectOpen(page, "product-dialog");

  // typed: one key at a time; pasted: the whole text in one input event.
  const cases = [
    { typed: "123", shows: "1,23" },
    { typed: "1.234,56", shows: "1.234,56" },
    { typed: "12,9", shows: "1,29" },
    { typed: "000", shows: "" },
    { typed: "1234567890123", shows: "123.456.789,01" },
    { pasted: "R$ 12,50", shows: "12,50" },
    { pasted: "12,9", shows: "1,29" },
    { pasted: "abc", shows: "" },
  ];
  for (const c of cases) {
    await page.fill("#product-price", "");
    if (c.typed !== undefined) await page.locator("#product-price").pressSequentially(c.typed);
    else await page.fill("#product-price", c.pasted);
    assert.equal(await page.inputValue("#product-price"), c.shows, JSON.stringify(c));
  }

  await page.fill("#product-barcode", "7890000000017");
  await page.fill("#product-name", "Café torrado 500 g");
  await page.fill("#product-price", "");
  await page.locator("#product-price").pressSequentially("1.234,56");
  await page.fill("#product-unit", "  ");
  await page.click("#product-form button[type=submit]");
  await expectToast(page, "Produto cadastrado com sucesso.");
  await expectOpen(page, "product-dialog", false);

  const saved = await suite.api.product("7890000000017");
  assert.deepEqual({ ...saved, updated_at: undefined }, {
    barcode: "7890000000017", name: "Café torrado 500 g", price: 1234.56, unit: "un", updated_at: undefined,
  });
  await eventually(async () => assert.equal(await rowOf(page, "7890000000017").count(), 1));
  assert.match(await rowOf(page, "7890000000017").locator("td").nth(2).textContent(), /^R\$\s1\.234,56$/);
});

test("editing keeps the barcode, shows the stored price and saves an untouched zero price", async () => {
  await suite.api.createProduct({ barcode: "7890000000024", name: "Leite integral", price: 1234.5, unit: "l" });
  await suite.api.createProduct({ barcode: "7890000000031", name: "Sacola", price: 0, unit: "" });
  const page = await productsPage();

  await rowOf(page, "7890000000024").locator('[data-action="edit"]').click();
  await expectOpen(page, "product-dialog");
  await expectText(page, "#dialog-title", "Editar produto");
  assert.equal(await page.isDisabled("#product-barcode"), true);
  assert.equal(await page.inputValue("#product-barcode"), "7890000000024");
  assert.equal(await page.inputValue("#product-price"), "1.234,50");
  assert.equal(await page.inputValue("#product-unit"), "l");
  assert.equal(await page.evaluate(() => document.activeElement.id), "product-name");
  await page.fill("#product-name", "Leite integral 1 l");
  await page.click("#product-form button[type=submit]");
  await expectToast(page, "Produto atualizado com sucesso.");
  assert.equal((await suite.api.product("7890000000024")).name, "Leite integral 1 l");
  await expectText(page, "#product-rows tr:has-text('7890000000024') .product-name", "Leite integral 1 l");

  await rowOf(page, "7890000000031").locator('[data-action="edit"]').click();
  assert.equal(await page.inputValue("#product-price"), "0,00");
  assert.equal(await page.inputValue("#product-unit"), "un");
  await page.fill("#product-name", "Sacola retornável");
  await page.click("#product-form button[type=submit]");
  await expectToast(page, "Produto atualizado com sucesso.");
  const bag = await suite.api.product("7890000000031");
  assert.equal(bag.price, 0);
  assert.equal(bag.name, "Sacola retornável");
});

test("a refused product shows the server's message in the dialog, which stays open", async () => {
  const page = await productsPage();
  await page.click("#add-product-top");
  await expectText(page, "#dialog-title", "Novo produto");
  assert.equal(await page.inputValue("#product-unit"), "un");
  await page.fill("#product-barcode", "   ");
  await page.fill("#product-name", "Sem código");
  await page.locator("#product-price").pressSequentially("100");
  await page.click("#product-form button[type=submit]");
  await expectText(page, "#form-error", "codigo de barras obrigatorio (ate 64 caracteres)");
  assert.equal(await isOpen(page, "product-dialog"), true);

  await page.keyboard.press("Escape");
  await expectOpen(page, "product-dialog", false);
});

test("a product named like markup is shown as text everywhere", async () => {
  const name = "<img src=x onerror=alert(1)>";
  await suite.api.createProduct({ barcode: "<b>xss</b>", name, price: 1 });
  assert.equal(await suite.api.lookup("<b>xss</b>"), 200);
  const page = await suite.signedInPage("#dashboard");
  await expectText(page, "#recent-list li:first-child .top-name", name);
  await page.click('[data-nav-target="products"]');
  await page.fill("#search", "onerror");
  await expectText(page, "#product-rows .product-name", name);
  await expectText(page, "#product-rows .barcode-tag", "<b>xss</b>");
  assert.equal(await page.locator("#product-rows img, #recent-list img, #product-rows b").count(), 0);

  await page.locator('#product-rows [data-action="edit"]').click();
  assert.equal(await page.inputValue("#product-name"), name);
  await page.keyboard.press("Escape");
  assert.deepEqual(page.alerts, []);
  assert.deepEqual(page.scriptErrors, []);
});

test("search and paging: summaries, the pager and the catalogue card", async () => {
  const products = Array.from({ length: 120 }, (_, i) => ({
    barcode: `789100${String(i).padStart(7, "0")}`,
    name: `Biscoito sortido ${String(i + 1).padStart(3, "0")}`,
    price: 2 + i / 100,
    unit: "un",
  }));
  for (const product of products) await suite.api.createProduct(product);
  await suite.api.createProduct({ barcode: "7891999999990", name: "Água mineral 500 ml", price: 2.5 });
  const total = (await suite.api.call("GET", "/api/products")).total;
  const page = await productsPage();

  await page.fill("#search", "Biscoito");
  await expectText(page, "#product-summary", "Mostrando 1–50 de 120 produtos");
  await expectText(page, "#products-page", "1 / 3");
  assert.equal(await page.isDisabled("#products-prev"), true);
  // The card still counts the whole catalogue, not the matches.
  await expectText(page, "#product-count", total.toLocaleString("pt-BR"));

  await page.click("#products-next");
  await expectText(page, "#product-summary", "Mostrando 51–100 de 120 produtos");
  await page.click("#products-next");
  await expectText(page, "#product-summary", "Mostrando 101–120 de 120 produtos");
  await expectText(page, "#products-page", "3 / 3");
  assert.equal(await page.isDisabled("#products-next"), true);
  assert.equal(await page.isEnabled("#products-prev"), true);
  await screenshot(page, "products");

  // A new search starts again at page 1.
  await page.fill("#search", "sortido 11");
  await expectText(page, "#product-summary", "Mostrando 1–10 de 10 produtos");
  await expectText(page, "#products-page", "1 / 1");

  await page.fill("#search", "nada parecido");
  await expectText(page, "#product-summary", "0 produtos encontrados");
  assert.equal(await page.isVisible("#empty-products"), true);
  assert.equal(await page.isDisabled("#products-prev") && await page.isDisabled("#products-next"), true);

  await page.fill("#search", "");
  await expectText(page, "#product-summary", `Mostrando 1–50 de ${total} produtos`);
  await expectText(page, "#product-count", total.toLocaleString("pt-BR"));
});

test("deleting asks first: Escape and Cancelar keep the product, Excluir removes it", async () => {
  await suite.api.createProduct({ barcode: "7890000000048", name: "Sabão em pó", price: 15 });
  const page = await productsPage();
  await page.fill("#search", "7890000000048");
  await expectText(page, "#product-summary", "Mostrando 1–1 de 1 produto");
  const deleteButton = rowOf(page, "7890000000048").locator('[data-action="delete"]');

  await deleteButton.click();
  await expectOpen(page, "confirm-dialog");
  await expectText(page, "#confirm-title", "Confirmar exclusão");
  await expectText(page, "#confirm-message", 'Excluir "Sabão em pó" do catálogo? Esta ação não pode ser desfeita.');
  await expectText(page, "#confirm-ok", "Excluir");
  assert.equal(await page.evaluate(() => document.activeElement.id), "confirm-cancel");
  await screenshot(page, "confirm-delete");
  await page.keyboard.press("Escape");
  await expectOpen(page, "confirm-dialog", false);

  await deleteButton.click();
  await page.click("#confirm-cancel");
  await expectOpen(page, "confirm-dialog", false);
  assert.ok(await suite.api.product("7890000000048"), "still in the catalogue");

  await deleteButton.click();
  await page.click("#confirm-ok");
  await expectToast(page, "Produto excluído com sucesso.");
  await expectText(page, "#product-summary", "0 produtos encontrados");
  assert.equal(await suite.api.product("7890000000048"), undefined);
});

test("barcodes with a space or a slash travel percent-encoded and reach their product", async () => {
  await suite.api.createProduct({ barcode: "CX 12", name: "Caixa com espaço", price: 3 });
  await suite.api.createProduct({ barcode: "A/B", name: "Barra com barra", price: 4 });
  const page = await productsPage();
  const paths = [];
  page.on("request", (request) => {
    if (["PUT", "DELETE"].includes(request.method())) paths.push(new URL(request.url()).pathname);
  });
  await page.fill("#search", "CX 12");
  await expectText(page, "#product-summary", "Mostrando 1–1 de 1 produto");
  await rowOf(page, "CX 12").locator('[data-action="edit"]').click();
  await page.click("#product-form button[type=submit]");
  await expectToast(page, "Produto atualizado com sucesso.");
  assert.deepEqual(paths, ["/api/products/CX%2012"]);

  await page.fill("#search", "A/B");
  await expectText(page, "#product-summary", "Mostrando 1–1 de 1 produto");
  await rowOf(page, "A/B").locator('[data-action="delete"]').click();
  await page.click("#confirm-ok");
  // The slash travels as "%2F", which the per-product route reads as part of the barcode.
  await expectToast(page, "Produto excluído com sucesso.");
  assert.equal(paths[1], "/api/products/A%2FB");
  assert.equal(await suite.api.product("A/B"), undefined);
});

test("an older search answering late does not replace the newer one on screen", async () => {
  await suite.api.createProduct({ barcode: "7890000000055", name: "Chocolate amargo", price: 7.5 });
  await suite.api.createProduct({ barcode: "7890000000062", name: "Chocolate ao leite", price: 6.5 });
  const page = await productsPage();
  const olderSearch = (request) => new URL(request.url()).searchParams.get("q") === "Chocolate";
  // The older search's answer is held until the newer one is on screen.
  let answerOlder;
  const olderMayAnswer = new Promise((resolve) => {
    answerOlder = resolve;
  });
  await page.route((url) => url.pathname === "/api/products" && url.searchParams.get("q") === "Chocolate", async (route) => {
    await olderMayAnswer;
    await route.continue();
  });
  // The page is done with the older search once its request ends: its answer read, or the request
  // cancelled.
  const olderEnded = new Promise((resolve) => {
    const ended = (request) => {
      if (olderSearch(request)) resolve();
    };
    page.on("requestfinished", ended);
    page.on("requestfailed", ended);
  });
  await page.fill("#search", "Chocolate");
  await page.waitForRequest(olderSearch);
  // The rows fade while a search runs.
  assert.equal(await page.getAttribute("#products-table", "aria-busy"), "true");
  await page.fill("#search", "7890000000055");
  await expectText(page, "#product-summary", "Mostrando 1–1 de 1 produto");
  await eventually(async () => assert.equal(await page.getAttribute("#products-table", "aria-busy"), null));
  answerOlder();
  await olderEnded;
  assert.equal(await text(page, "#product-summary"), "Mostrando 1–1 de 1 produto");
  assert.equal(await text(page, "#product-rows .product-name"), "Chocolate amargo");
});

test("a new product with a barcode already in the catalogue is saved only after confirming the replacement", async () => {
  await suite.api.createProduct({ barcode: "7890000000079", name: "Feijão carioca 1 kg", price: 8.49 });
  // A name that contains the barcode makes the exact barcode only one of the search's matches.
  await suite.api.createProduct({ barcode: "17890000000079", name: "Kit 7890000000079", price: 1 });
  const page = await productsPage();
  const creates = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname === "/api/products") creates.push(request);
  });
  const fillNew = async () => {
    await page.click("#add-product");
    await page.fill("#product-barcode", "7890000000079");
    await page.fill("#product-name", "Feijão preto 1 kg");
    await page.locator("#product-price").pressSequentially("999");
    await page.click("#product-form button[type=submit]");
    await expectOpen(page, "confirm-dialog");
    await expectText(page, "#confirm-title", "Produto já cadastrado");
    await expectText(page, "#confirm-message",
      'O código 7890000000079 já está cadastrado para "Feijão carioca 1 kg". Substituir esse produto pelos dados informados?');
    await expectText(page, "#confirm-ok", "Substituir");
  };

  await fillNew();
  await page.click("#confirm-cancel");
  await expectOpen(page, "confirm-dialog", false);
  assert.equal(await isOpen(page, "product-dialog"), true, "the typed product stays in its dialog");
  assert.equal(creates.length, 0);
  assert.equal((await suite.api.product("7890000000079")).name, "Feijão carioca 1 kg");
  await page.keyboard.press("Escape");

  await fillNew();
  await page.click("#confirm-ok");
  await expectToast(page, "Produto atualizado com sucesso.");
  await expectOpen(page, "product-dialog", false);
  assert.equal(creates.length, 1);
  assert.deepEqual(await suite.api.product("7890000000079").then((p) => [p.name, p.price]), ["Feijão preto 1 kg", 9.99]);
});
