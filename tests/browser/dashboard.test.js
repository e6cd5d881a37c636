// The dashboard (cards, top 10, not-found list), navigation between views and the narrow layout.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { eventually, expectOpen, expectText, expectToast, panelSuite, text } = require("./lib/panel");

const suite = panelSuite();

async function visible(page, ids) {
  const shown = {};
  for (const id of ids) shown[id] = await page.isVisible(`#${id}`);
  return shown;
}

test("cards and the top 10 follow the catalogue and the terminals' lookups", async () => {
  await suite.api.createProduct({ barcode: "7894900011517", name: "Refrigerante cola 2 l", price: 9.99 });
  await suite.api.createProduct({ barcode: "7891910000197", name: "Açúcar refinado 1 kg", price: 4.79 });
  for (const barcode of ["7894900011517", "7894900011517", "7891910000197"]) {
    assert.equal(await suite.api.lookup(barcode), 200);
  }
  const page = await suite.signedInPage();
  await expectText(page, "#product-count", "2");
  await expectText(page, "#lookup-count", "3");
  await expectText(page, "#recent-list li:nth-child(1) .rank-tile", "1º");
  await expectText(page, "#recent-list li:nth-child(1) .top-name", "Refrigerante cola 2 l");
  await expectText(page, "#recent-list li:nth-child(1) .top-count", "2 consultas");
  await expectText(page, "#recent-list li:nth-child(2) .top-count", "1 consulta");
  assert.match(await text(page, "#recent-list li:nth-child(2) .top-meta"), /^7891910000197 · R\$\s4,79$/);
  assert.equal(await page.isVisible("#empty-history"), false);
  await screenshot(page, "dashboard");
});

test("not-found barcodes: Cadastrar opens a new product with the barcode, Dispensar removes it", async () => {
  for (const barcode of ["7890000099991", "7890000099991", "7890000099984"]) {
    assert.equal(await suite.api.lookup(barcode), 404);
  }
  const page = await suite.signedInPage();
  await expectText(page, "#not-found-count", "2");
  const row = (barcode) => page.locator("#not-found-rows tr").filter({ hasText: barcode });
  await expectText(page, "#not-found-rows tr:first-child code", "7890000099984");
  assert.equal(await row("7890000099991").locator("td").nth(1).textContent(), "2");

  await row("7890000099991").locator('[data-missed-action="register"]').click();
  await expectOpen(page, "product-dialog");
  await expectText(page, "#dialog-title", "Novo produto");
  assert.equal(await page.inputValue("#product-barcode"), "7890000099991");
  assert.equal(await page.isEditable("#product-barcode"), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "product-name");
  await page.fill("#product-name", "Pão de forma");
  await page.locator("#product-price").pressSequentially("899");
  await page.click("#product-form button[type=submit]");
  await expectToast(page, "Produto cadastrado com sucesso.");
  // Registering the barcode takes it off the list.
  await expectText(page, "#not-found-count", "1");
  assert.equal((await suite.api.product("7890000099991")).price, 8.99);

  await row("7890000099984").locator('[data-missed-action="dismiss"]').click();
  await expectText(page, "#not-found-count", "0");
  assert.equal(await page.isVisible("#empty-not-found"), true);
  assert.equal(await page.locator("#not-found-rows tr").count(), 0);
});

test("views switch by the menu and by the address fragment", async () => {
  const blocks = ["dashboard-stats", "products", "history", "not-found-panel", "terminals-page", "import-page", "reader-settings-page"];
  const page = await suite.signedInPage("#import");
  await expectText(page, "#breadcrumb-current", "Importação de dados");
  assert.deepEqual(await visible(page, blocks), {
    "dashboard-stats": false, products: false, history: false, "not-found-panel": false,
    "terminals-page": false, "import-page": true, "reader-settings-page": false,
  });
  assert.equal(await page.getAttribute('[data-nav-target="import"]', "aria-current"), "page");

  await page.click('[data-nav-target="products"]');
  await expectText(page, "#page-title", "Produtos");
  assert.equal(new URL(page.url()).hash, "#products");
  assert.deepEqual(await visible(page, blocks), {
    "dashboard-stats": false, products: true, history: false, "not-found-panel": false,
    "terminals-page": false, "import-page": false, "reader-settings-page": false,
  });
  assert.equal(await page.getAttribute('[data-nav-target="import"]', "aria-current"), null);
  assert.match(await page.getAttribute('[data-nav-target="products"]', "class"), /\bactive\b/);

  await page.click('[data-nav-target="history"]');
  await expectText(page, "#page-eyebrow", "ATIVIDADE");
  assert.deepEqual(Object.entries(await visible(page, blocks)).filter(([, shown]) => shown).map(([id]) => id), ["history"]);

  await page.click('[data-nav-target="settings"]');
  await expectText(page, "#breadcrumb-current", "Configurações");
  assert.equal(await page.isVisible("#reader-settings-page"), true);
  assert.equal(await page.isVisible("#dashboard"), false);

  const other = await suite.signedInPage("#nao-existe");
  await expectText(other, "#breadcrumb-current", "Visão geral");
  assert.deepEqual(await visible(other, ["dashboard-stats", "products", "history", "not-found-panel"]), {
    "dashboard-stats": true, products: false, history: true, "not-found-panel": true,
  });
  assert.equal(await other.getAttribute('[data-nav-target="dashboard"]', "aria-current"), "page");
});

test("at 720 px the menu becomes a row above the content and the status is hidden", async () => {
  const page = await suite.signedInPage("#products", { viewport: { width: 720, height: 900 } });
  await eventually(async () => assert.match(await text(page, "#product-summary"), /produto/));
  const layout = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const links = [...document.querySelectorAll(".nav-link")].map((link) => link.getBoundingClientRect());
    return {
      sidebarWidth: box(".sidebar").width,
      sidebarPosition: getComputedStyle(document.querySelector(".sidebar")).position,
      mainTop: box(".main").top,
      sidebarBottom: box(".sidebar").bottom,
      firstRowLinks: links.filter((link) => link.top === links[0].top).length,
      linkHeight: links[0].height,
      pageWidth: document.documentElement.scrollWidth,
    };
  });
  assert.equal(layout.sidebarPosition, "static");
  assert.equal(layout.sidebarWidth, 720);
  assert.ok(layout.mainTop >= layout.sidebarBottom, "content starts below the menu");
  assert.ok(layout.firstRowLinks > 1, "links share a row");
  assert.equal(layout.linkHeight, 36);
  assert.equal(layout.pageWidth, 720, "nothing overflows the page sideways");
  assert.equal(await page.isVisible("#server-status"), false);
  assert.equal(await page.isVisible("#current-date"), false);
  await screenshot(page, "products-720");

  await page.click('[data-nav-target="dashboard"]');
  const columns = await page.locator("#dashboard-stats").evaluate((grid) => getComputedStyle(grid).gridTemplateColumns);
  assert.equal(columns.split(" ").length, 1);
  await screenshot(page, "dashboard-720");
});

test("at 390 px prices and barcodes are never cut or covered", async () => {
  await suite.api.createProduct({ barcode: "17896000000016", name: "Biscoito recheado de chocolate com avelã 140 g", price: 1234.99 });
  for (let i = 0; i < 12; i++) assert.equal(await suite.api.lookup("17896000000016"), 200);
  assert.equal(await suite.api.lookup("7896000123456789"), 404);
  const page = await suite.signedInPage("#dashboard", { viewport: { width: 390, height: 844 } });
  await expectText(page, "#not-found-rows tr:first-child code", "7896000123456789");
  await eventually(async () => assert.ok(await page.locator("#recent-list li").count() > 0));

  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const whole = (el) => el.scrollWidth <= el.clientWidth && box(el).right <= document.documentElement.clientWidth;
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const prices = [...document.querySelectorAll("#recent-list .top-meta, #recent-list .top-price, #recent-list .top-barcode")];
    const rows = [...document.querySelectorAll("#not-found-rows tr")].map((row) => {
      const code = box(row.querySelector("code"));
      return {
        whole: whole(row.querySelector("code")),
        covered: [...row.querySelectorAll("button")].some((button) => overlaps(code, box(button))),
      };
    });
    return {
      page: document.documentElement.scrollWidth,
      topMeta: prices.every((el) => whole(el) && box(el).right <= box(el.closest("li")).right),
      rows,
    };
  });
  assert.equal(layout.page, 390);
  assert.equal(layout.topMeta, true, "top 10 barcodes and prices whole");
  assert.ok(layout.rows.length > 0);
  assert.deepEqual(layout.rows, layout.rows.map(() => ({ whole: true, covered: false })));
  assert.match(await text(page, "#recent-list li:first-child .top-meta"), /^17896000000016 · R\$\s1\.234,99$/);
  await screenshot(page, "dashboard-390");
});

test("between 721 and 1080 px the top 10 keeps two columns inside the page, on the dashboard and alone", async () => {
  for (let i = 0; i < 10; i++) {
    const barcode = `78970000000${String(i).padStart(2, "0")}`;
    await suite.api.createProduct({ barcode, name: `Biscoito recheado sabor chocolate com avelã e castanhas pacote família ${i + 1}`, price: 12.5 });
    for (let n = 0; n <= i; n++) assert.equal(await suite.api.lookup(barcode), 200);
  }
  const page = await suite.signedInPage("#dashboard", { viewport: { width: 721, height: 900 } });
  await eventually(async () => assert.equal(await page.locator("#recent-list li").count(), 10));
  for (const width of [721, 900, 1080]) {
    await page.setViewportSize({ width, height: 900 });
    for (const view of ["dashboard", "history"]) {
      await page.click(`[data-nav-target="${view}"]`);
      const layout = await page.evaluate(() => {
        const list = document.getElementById("recent-list").getBoundingClientRect();
        const items = [...document.querySelectorAll("#recent-list li")].map((li) => li.getBoundingClientRect());
        return {
          page: document.documentElement.scrollWidth,
          inside: items.every((item) => item.left >= list.left && item.right <= list.right + 0.5),
          columns: new Set(items.map((item) => Math.round(item.left))).size,
        };
      });
      assert.deepEqual(layout, { page: width, inside: true, columns: 2 }, `${view} at ${width} px`);
    }
  }
  await screenshot(page, "history-900");
});

test("the reader card is green only while the server answers and a terminal communicates", async () => {
  const card = async (page) => ({
    value: await text(page, "#reader-state"),
    caption: await text(page, "#reader-state-caption"),
    green: await page.locator("#reader-state").evaluate((el) => el.classList.contains("reader-ready")),
  });
  const expectCard = (page, expected, options) => eventually(async () => assert.deepEqual(await card(page), expected), options);
  const terminalCall = () => fetch(new URL("/api/v1/price?barcode=1", suite.server.url), {
    headers: { "User-Agent": "ESP32HTTPClient", "X-Terminal-ID": "caixa-1", "X-Terminal-Name": "Caixa 1" },
  }).then((response) => response.arrayBuffer());

  const page = await suite.signedInPage("#dashboard");
  await expectCard(page, { value: "Ausente", caption: "nenhum terminal", green: false });

  await terminalCall();
  await page.reload();
  await expectCard(page, { value: "Pronto", caption: "API disponível", green: true });

  execFileSync("sqlite3", ["-cmd", ".timeout 5000", suite.server.dataFile,
    "UPDATE terminals SET last_seen = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-600 seconds')"]);
  await page.reload();
  await expectCard(page, { value: "Inativo", caption: "sem comunicação", green: false });

  await terminalCall();
  await page.reload();
  await expectCard(page, { value: "Pronto", caption: "API disponível", green: true });
  // The server out of reach: the next health check turns the card.
  await page.route("**/*", (route) => route.abort());
  await expectCard(page, { value: "Offline", caption: "servidor offline", green: false }, { timeout: 12000 });
});
