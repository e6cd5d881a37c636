// The set-up tutorial: opening by itself once on a new installation, its steps and values, the live
// test that waits for the terminal's first lookup, and the picture's hotspots on the parts they name.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { openPage, screenshot } = require("./lib/browser");
const { PASSWORD, eventually, expectOpen, expectText, expectToast, isOpen, panelSuite, requestsTo, text } = require("./lib/panel");

const suite = panelSuite({ setUp: false });

// For the tests after the first: a password, and the tutorial already completed, even when run alone.
async function installed() {
  await suite.api.setUp().catch(() => {});
  await suite.api.call("PUT", "/api/tutorial", {});
}

async function step(page, eyebrow, title) {
  await expectText(page, "#tut-eyebrow", eyebrow);
  await expectText(page, "#tut-title", title);
}

async function visibleSpots(page) {
  return page.locator(".tut-spot:not([hidden])").evaluateAll((spots) => spots.map((spot) => spot.textContent));
}

async function values(page) {
  return page.locator(".tut-value").evaluateAll((fields) => fields.map((field) => ({
    label: field.querySelector(".tut-value-label").textContent,
    value: field.querySelector("strong").textContent,
    hint: field.querySelector("small")?.textContent ?? "",
  })));
}

test("from the first password to a detected lookup, then never by itself again", async () => {
  const page = await openPage(suite.browser);
  await page.goto(suite.server.url);
  await expectOpen(page, "first-password-dialog");
  await page.fill("#first-new-password", PASSWORD);
  await page.fill("#first-confirm-password", PASSWORD);
  await page.click("#first-password-submit");
  await expectToast(page, "Senha criada com sucesso.");

  // The sign-in brought the session; the tutorial opens by itself.
  await expectOpen(page, "tutorial-dialog");
  await step(page, "PASSO 1 DE 6", "Conheça o terminal");
  assert.deepEqual(await visibleSpots(page), ["1", "2", "3", "4"]);
  assert.equal(await page.isVisible("#tut-back"), false);
  assert.equal(await page.getAttribute(".tut-frame img", "alt"), "Ilustração do terminal leitor de preços");
  assert.equal(await page.locator(".tut-frame img").evaluate((img) => img.complete && img.naturalWidth), 540);
  await screenshot(page, "tutorial-step1");

  await page.click("#tut-next");
  await step(page, "PASSO 2 DE 6", "Ligue o terminal");
  assert.deepEqual(await visibleSpots(page), ["2"]);
  await page.click("#tut-next");
  await step(page, "PASSO 3 DE 6", "Conecte-se ao Wi‑Fi do terminal");
  assert.deepEqual(await values(page), [{ label: "Endereço do terminal", value: "http://192.168.4.1", hint: "" }]);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.click(".tut-copy");
  await expectText(page, ".tut-copy", "Copiado ✓");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "http://192.168.4.1");
  await expectText(page, ".tut-copy", "Copiar");
  await page.click("#tut-next");
  await step(page, "PASSO 4 DE 6", "Preencha os dados no terminal");
  const info = await suite.api.call("GET", "/api/tutorial");
  const fields = await values(page);
  assert.deepEqual(fields.map((field) => field.label), ["Servidor (IP)", "Porta", "Caminho da API", "Timeout HTTP (ms)"]);
  assert.deepEqual(fields.slice(1).map((field) => field.value), [String(new URL(suite.server.url).port), "/api/v1/price", "5000"]);
  assert.equal(fields[0].value, info.addresses[0] ?? "IP-DO-COMPUTADOR");
  assert.equal(fields[0].hint, info.addresses.length > 1
    ? `Se não funcionar, tente: ${info.addresses.slice(1).join(" · ")}` : "É o endereço deste computador na rede");
  await screenshot(page, "tutorial-step4");

  // A lookup made before step 5 is still reported there: the baseline is taken at opening. The
  // barcode is the terminal's input and shows as text.
  const unknown = "<img src=x onerror=alert(1)>";
  assert.equal(await suite.api.lookup(unknown), 404);
  await page.click("#tut-next");
  await step(page, "PASSO 5 DE 6", "Teste uma leitura");
  assert.deepEqual(await visibleSpots(page), ["3"]);
  await expectText(page, "#tut-products-note",
    "Você ainda não tem produtos cadastrados: o terminal vai responder “não encontrado” até você importar ou cadastrar produtos.");
  await expectText(page, "#tut-wait",
    `✓Consulta recebida! O terminal está se comunicando com o Vantelora. O código ${unknown} ainda não está cadastrado.`);
  assert.equal(await page.locator("#tut-wait img").count(), 0);

  // Back and forth polls again against the same baseline: a found product is reported without a code.
  await page.click("#tut-back");
  await step(page, "PASSO 4 DE 6", "Preencha os dados no terminal");
  await suite.api.createProduct({ barcode: "7890000099999", name: "Café", price: 9.9 });
  assert.equal(await suite.api.lookup("7890000099999"), 200);
  await page.click("#tut-next");
  await expectText(page, "#tut-wait", "✓Consulta recebida! O terminal está se comunicando com o Vantelora.");
  await screenshot(page, "tutorial-step5");

  await page.click("#tut-next");
  await step(page, "PASSO 6 DE 6", "Tudo pronto!");
  assert.equal(await page.isVisible("#tut-skip"), false);
  await expectText(page, "#tut-next", "Concluir");
  const completions = requestsTo(page, "PUT", "/api/tutorial");
  await page.click("#tut-next");
  await expectToast(page, "Configuração concluída. Bom trabalho!");
  await expectOpen(page, "tutorial-dialog", false);
  await eventually(async () => assert.equal(completions.length, 1));
  assert.equal((await suite.api.call("GET", "/api/tutorial")).done, true);

  await page.reload();
  await expectText(page, "#product-count", "1");
  assert.equal(await page.locator("#tutorial-dialog").count(), 0, "not built, not opened");

  // The button reopens it at step 1; Escape closes it, records it and shows no toast.
  await page.click("#tutorial-button");
  await expectOpen(page, "tutorial-dialog");
  await step(page, "PASSO 1 DE 6", "Conheça o terminal");
  await page.evaluate(() => document.getElementById("toast").classList.remove("visible"));
  const closes = requestsTo(page, "PUT", "/api/tutorial");
  await page.keyboard.press("Escape");
  await expectOpen(page, "tutorial-dialog", false);
  await eventually(async () => assert.equal(closes.length, 1));
  assert.equal(await page.locator("#toast.visible").count(), 0);

  // The last step's shortcuts complete it and go to their view.
  await page.click("#tutorial-button");
  for (let i = 0; i < 5; i++) await page.click("#tut-next");
  await page.click('[data-tut-go="settings"]');
  await expectOpen(page, "tutorial-dialog", false);
  await expectText(page, "#breadcrumb-current", "Configurações");
  assert.equal(await isOpen(page, "tutorial-dialog"), false);
  assert.deepEqual(page.alerts, []);
});

test("the tutorial at 390 px", async () => {
  await installed();
  const page = await suite.signedInPage("", { viewport: { width: 390, height: 844 } });
  await page.click("#tutorial-button");
  await expectOpen(page, "tutorial-dialog");
  // Step 4 has the longest values, step 6 the widest buttons.
  for (const moves of [3, 2]) {
    for (let i = 0; i < moves; i++) await page.click("#tut-next");
    const layout = await page.evaluate(() => {
      const dialog = document.getElementById("tutorial-dialog");
      return { page: document.documentElement.scrollWidth, dialog: dialog.getBoundingClientRect().width, fits: dialog.scrollWidth <= dialog.clientWidth };
    });
    assert.equal(layout.page, 390);
    assert.ok(layout.dialog <= 360, `dialog ${layout.dialog} px wide`);
    assert.ok(layout.fits, `step ${await text(page, "#tut-eyebrow")} does not scroll sideways`);
  }
  await screenshot(page, "tutorial-390");
});

// The picture is drawn from web/art/terminal.svg; each hotspot's centre must fall on the part it names.
test("the hotspots land on the parts of the drawing they name", async () => {
  const svg = fs.readFileSync(path.join(__dirname, "..", "..", "web", "art", "terminal.svg"), "utf8");
  await installed();
  const page = await suite.signedInPage();
  await page.click("#tutorial-button");
  await expectOpen(page, "tutorial-dialog");
  const spots = await page.locator(".tut-spot").evaluateAll((list) => list.map((spot) => ({
    key: spot.dataset.spot, x: parseFloat(spot.style.left), y: parseFloat(spot.style.top),
  })));
  assert.deepEqual(spots.map((spot) => spot.key), ["screen", "light", "reader", "strip"]);

  const drawing = await openPage(suite.browser, { viewport: { width: 540, height: 914 } });
  await drawing.setContent(`<style>body{margin:0}</style>${svg}`);
  for (const spot of spots) {
    const part = await drawing.evaluate(({ x, y }) =>
      document.elementFromPoint(x * 540 / 100, y * 914 / 100)?.closest("[data-part]")?.dataset.part ?? null, spot);
    assert.equal(part, spot.key, `hotspot ${spot.key} at ${spot.x}%, ${spot.y}%`);
  }
  await drawing.context().close();
});

test("the last step calls the terminal configured only once the test lookup arrived", async () => {
  await installed();
  const page = await suite.signedInPage();
  await page.click("#tutorial-button");
  await expectOpen(page, "tutorial-dialog");
  for (let i = 0; i < 5; i++) await page.click("#tut-next");
  await step(page, "PASSO 6 DE 6", "Falta testar uma leitura");
  assert.match(await text(page, "#tut-body"), /^O teste de leitura foi pulado/);
  assert.doesNotMatch(await text(page, "#tut-body"), /configurado/);

  await page.click("#tut-back");
  await step(page, "PASSO 5 DE 6", "Teste uma leitura");
  assert.equal(await suite.api.lookup("7890000088887"), 404);
  await eventually(async () => assert.match(await text(page, "#tut-wait"), /^✓Consulta recebida!/));
  await page.click("#tut-next");
  await step(page, "PASSO 6 DE 6", "Tudo pronto!");
  assert.match(await text(page, "#tut-body"), /^Seu terminal está configurado\. Para começar a usar:/);
});
