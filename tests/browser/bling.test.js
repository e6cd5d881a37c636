// The Bling card against a fake Bling: the configuration, the authorisation round trip through Bling's
// page and the server's callback, the import with its progress down to the catalogue, and a new
// schedule kept from its preview.
"use strict";
const assert = require("node:assert/strict");
const { after, test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { FakeBlingProcess } = require("./lib/fake-bling");
const { eventually, expectText, expectToast, isOpen, panelSuite, text } = require("./lib/panel");

// Few products, so that the paced requests (one listing, then one detail per product at Bling's three a
// second) take a few seconds: long enough for the panel's polls to show the count growing.
const ACTIVE = 10;
const INACTIVE = 2;

// The fake's authorisation page sends the browser to the link registered for the application, which is
// the server's callback: the server's port is chosen first, then the fake started, then the server.
let fake;
const suite = panelSuite({
  env: async (server) => {
    fake = new FakeBlingProcess({
      redirectURI: `http://127.0.0.1:${await server.reservePort()}/api/bling/callback`,
      products: ACTIVE,
      inactive: INACTIVE,
    });
    await fake.start();
    return { TESSALVINE_BLING_API_URL: fake.origin, TESSALVINE_BLING_WEB_URL: fake.origin };
  },
});
after(() => fake?.stop());

// The fake's products as the catalogue should hold them (barcodes from the GTIN of the detail record).
const expectedProducts = Array.from({ length: ACTIVE }, (_, i) => ({
  barcode: `789${String(i + 1).padStart(10, "0")}`,
  name: `Produto ${i + 1}`,
  price: ((i + 1) % 1000) + 0.99,
  unit: "UN",
}));

// An address with the authorisation code and state, which change each time, blanked out.
function withoutSecrets(url) {
  return `${url.origin}${url.pathname}${url.search}`.replace(/code=[^&]*/, "code=…").replace(/state=[^&]*/, "state=…");
}

test("the Bling card connects through Bling's authorisation page and imports the active products", async () => {
  const page = await suite.signedInPage("#import");
  await expectText(page, "#breadcrumb-current", "Importação de dados");
  await page.click('[data-import-source="bling"]');
  await expectText(page, "#bling-status", "Não conectado.");
  assert.equal(await page.inputValue("#bling-redirect"), `${suite.server.url}api/bling/callback`);
  assert.equal(await text(page, "#bling-save"), "Salvar e conectar");
  assert.equal(await page.isVisible("#bling-run"), false);

  // Bling's page sends the browser back either way: with a mistyped secret the code it hands over does
  // not turn into tokens and the panel says so; with the right one the account is connected.
  const attempts = [
    { secret: "secret-errado", back: "erro", toast: "Não foi possível conectar ao Bling. Tente novamente.", error: true,
      status: "Não conectado.", connected: false },
    { secret: "secret-1", back: "ok", toast: "Conta do Bling conectada. Já é possível importar os produtos.", error: false,
      status: "Conectado ao Bling.", connected: true },
  ];
  for (const attempt of attempts) {
    const navigations = [];
    const collect = (request) => {
      if (request.isNavigationRequest() && request.frame() === page.mainFrame()) navigations.push(new URL(request.url()));
    };
    page.on("request", collect);
    await page.fill("#bling-client-id", "client-1");
    await page.fill("#bling-client-secret", attempt.secret);
    await page.click("#bling-save");
    await expectToast(page, attempt.toast, { error: attempt.error });
    page.off("request", collect);
    assert.deepEqual(navigations.map(withoutSecrets), [
      `${fake.origin}/Api/v3/oauth/authorize?client_id=client-1&response_type=code&state=…`,
      `${suite.server.url}api/bling/callback?code=…&state=…`,
      `${suite.server.url}?bling=${attempt.back}`,
    ], attempt.back);
    // The return is taken from the address once, so a reload does not repeat the message.
    assert.equal(page.url(), `${suite.server.url}#import`);
    await expectText(page, "#bling-status", attempt.status);
    assert.equal(await page.isVisible("#bling-import-source"), true);
    assert.equal(await page.isVisible("#bling-run"), attempt.connected, attempt.back);
    assert.equal(await page.inputValue("#bling-client-secret"), "••••••••••••", "the saved secret is masked");
  }
  assert.equal(await text(page, "#bling-save"), "Salvar configuração");
  assert.equal(await page.isVisible("#bling-schedule"), true);

  await page.click("#bling-run");
  await eventually(async () => {
    assert.equal(await page.isVisible("#bling-progress"), true);
    assert.equal(await page.isDisabled("#bling-run"), true);
    assert.match(await text(page, "#bling-status"), /^Importando… [1-9]\d* produtos lidos$/);
  });
  await screenshot(page, "bling-importing");

  // The import is a dry run until the owner confirms its preview; the inactive products are read but
  // neither counted nor imported.
  await eventually(async () => assert.equal(await isOpen(page, "import-preview-dialog"), true), { timeout: 30000 });
  assert.equal((await suite.api.call("GET", "/api/products?page_size=100")).total, 0);
  await page.click("#import-preview-confirm");
  await expectText(page, "#bling-status", `Concluído: ${ACTIVE} produtos incluídos ou atualizados.`, { timeout: 30000 });
  await expectToast(page, `Bling: ${ACTIVE} produtos importados.`);
  assert.equal(await page.isVisible("#bling-progress"), false);
  assert.equal(await page.isDisabled("#bling-run"), false);
  assert.equal(await text(page, "#bling-error"), "");
  await screenshot(page, "bling-imported");

  const catalogue = await suite.api.call("GET", "/api/products?page_size=100");
  assert.equal(catalogue.total, ACTIVE);
  assert.deepEqual(
    catalogue.items.map(({ barcode, name, price, unit }) => ({ barcode, name, price, unit }))
      .sort((a, b) => a.barcode.localeCompare(b.barcode)),
    expectedProducts);

  // A new schedule shows what its run would change, read by the same dry run, and is saved only when the
  // owner keeps it; nothing is imported either way.
  const runs = (await suite.api.call("GET", "/api/import/runs")).runs.length;
  for (const keep of [false, true]) {
    await page.click("#bling-schedule");
    await eventually(async () => assert.equal(await isOpen(page, "schedule-dialog"), true));
    await page.fill("#schedule-time", "07:30");
    await page.click("#schedule-form button[type=submit]");
    await eventually(async () => assert.equal(await isOpen(page, "import-preview-dialog"), true), { timeout: 30000 });
    assert.equal(await isOpen(page, "schedule-dialog"), false);
    assert.equal(await text(page, "#import-preview-heading"), "Agendar importação");
    assert.equal(await text(page, "#import-preview-confirm"), "Manter agendamento");
    assert.equal((await suite.api.call("GET", "/api/import/schedules")).bling, undefined);
    await page.click(keep ? "#import-preview-confirm" : "#import-preview-dialog [data-preview-cancel]");
    await expectToast(page, keep ? "Agendamento salvo." : "Agendamento não salvo.");
  }
  assert.equal((await suite.api.call("GET", "/api/import/schedules")).bling.schedule.time, "07:30");
  assert.equal((await suite.api.call("GET", "/api/import/runs")).runs.length, runs);
  assert.match(await text(page, "#bling-schedule-summary"), /07:30/);
  assert.deepEqual(page.scriptErrors, []);
});
