// The settings view: reader settings saved and read back, the password change, the firmware upload.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { esp32Image, file } = require("./lib/fixtures");
const { PASSWORD, eventually, expectText, expectToast, panelSuite, requestsTo, text } = require("./lib/panel");

const suite = panelSuite();

async function settingsPage(options) {
  const page = await suite.signedInPage("#settings", options);
  await eventually(async () => assert.notEqual(await text(page, "#reader-server-time"), "Carregando horário sincronizado…"));
  return page;
}

async function pickers(page) {
  return page.evaluate(() => Object.fromEntries(["store-opening-time", "store-closing-time", "reader-led-color",
    "product-bg-color", "price-bg-color"].map((id) => [id, document.getElementById(id).value]).concat([
    ["rainbow", document.getElementById("reader-led-rainbow").checked],
    ["ledDisabled", document.getElementById("reader-led-color").disabled],
  ])));
}

test("stored reader settings show in the pickers, legacy names and upper case included", async () => {
  const cases = [
    { stored: "yellow", led: "#ffb400", rainbow: false },
    { stored: "#00FF7F", led: "#00ff7f", rainbow: false },
    { stored: "rainbow", led: "#00ff7f", rainbow: true }, // the picker keeps its previous colour
  ];
  const page = await settingsPage();
  for (const c of cases) {
    await suite.api.call("PUT", "/api/v1/reader/config", {
      store_opening_time: "07:30", store_closing_time: "21:00", illumination_led_color: c.stored,
      product_background_color: "#ABCDEF", price_background_color: "",
    });
    await page.click('[data-nav-target="dashboard"]');
    await page.click('[data-nav-target="settings"]');
    await eventually(async () => assert.deepEqual(await pickers(page), {
      "store-opening-time": "07:30", "store-closing-time": "21:00", "reader-led-color": c.led,
      "product-bg-color": "#abcdef", "price-bg-color": "#ffffff", rainbow: c.rainbow, ledDisabled: c.rainbow,
    }), { timeout: 8000 });
  }
  assert.match(await text(page, "#reader-server-time"), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}/);
  assert.match(await text(page, "#reader-server-timezone"), /^Fuso horário: ./);
});

test("reader settings are saved, read back, and refused with the server's message", async () => {
  const page = await settingsPage();
  await page.fill("#store-opening-time", "08:15");
  await page.fill("#store-closing-time", "22:45");
  await page.locator("#product-bg-color").evaluate((input) => { input.value = "#112233"; });
  await page.check("#reader-led-rainbow");
  assert.equal(await page.isDisabled("#reader-led-color"), true);
  await page.click("#save-reader-settings");
  await expectToast(page, "Configurações locais salvas no servidor.");
  const saved = await suite.api.call("GET", "/api/v1/reader/config");
  assert.deepEqual([saved.store_opening_time, saved.store_closing_time, saved.illumination_led_color, saved.product_background_color.toLowerCase()],
    ["08:15", "22:45", "rainbow", "#112233"]);

  await page.uncheck("#reader-led-rainbow");
  await page.locator("#reader-led-color").evaluate((input) => { input.value = "#ff0000"; });
  // The first save's toast may still show the same text: wait for this save's own answer.
  const saving = page.waitForResponse((response) => response.request().method() === "PUT" && response.url().endsWith("/api/v1/reader/config"));
  await page.click("#save-reader-settings");
  await saving;
  await expectToast(page, "Configurações locais salvas no servidor.");
  assert.equal((await suite.api.call("GET", "/api/v1/reader/config")).illumination_led_color.toLowerCase(), "#ff0000");

  // A reload shows what the server holds.
  await page.reload();
  await eventually(async () => assert.equal((await pickers(page))["store-opening-time"], "08:15"));
  assert.equal((await pickers(page))["reader-led-color"], "#ff0000");

  // The browser's own check would stop an empty time; the server's refusal still reaches the error line.
  await page.route("**/api/v1/reader/config", (route) => route.request().method() === "PUT"
    ? route.fulfill({ status: 400, contentType: "application/json", body: '{"error":"informe um horario de abertura valido no formato HH:MM"}' })
    : route.continue());
  await page.click("#save-reader-settings");
  await expectText(page, "#reader-settings-error", "informe um horario de abertura valido no formato HH:MM");
  assert.equal(await page.isEnabled("#save-reader-settings"), true);
  await screenshot(page, "settings");
});

test("the password change: a mismatch stays in the browser, a wrong password shows the server's message", async () => {
  const page = await settingsPage();
  const changes = requestsTo(page, "PUT", "/api/admin/password");
  await page.fill("#current-password", PASSWORD);
  await page.fill("#new-password", "nova-senha-1");
  await page.fill("#confirm-password", "nova-senha-2");
  await page.click("#save-password");
  await expectText(page, "#password-error", "A confirmação da nova senha não confere.");
  assert.equal(changes.length, 0);

  await page.fill("#current-password", "errada");
  await page.fill("#confirm-password", "nova-senha-1");
  await page.click("#save-password");
  await expectText(page, "#password-error", "senha atual incorreta");

  await page.fill("#current-password", PASSWORD);
  await page.click("#save-password");
  await expectToast(page, "Senha alterada. Entre novamente com a nova senha se o navegador solicitar.");
  assert.equal(await page.inputValue("#new-password"), "");
  // The session in use stays valid; the new password signs in.
  await page.click('[data-nav-target="products"]');
  await expectText(page, "#product-summary", "0 produtos encontrados");
  suite.api.password = "nova-senha-1";
  suite.api.session = null;
  await suite.api.call("GET", "/api/dashboard");
});

test("a firmware image is chosen, kept across visits, uploaded with progress and published", async () => {
  const page = await settingsPage();
  await expectText(page, "#firmware-info", "Nenhum arquivo selecionado.");
  assert.equal(await page.isDisabled("#firmware-publish"), true);

  await page.setInputFiles("#firmware-file", file("leitor.bin", Buffer.from("not an image")));
  await expectText(page, "#firmware-info", "leitor.bin");
  await page.click("#firmware-publish");
  await eventually(async () => assert.notEqual(await text(page, "#firmware-error"), ""));
  assert.equal(await page.isEnabled("#firmware-publish"), true);

  await page.setInputFiles("#firmware-file", file("leitor-1.2.0.bin", esp32Image()));
  await expectText(page, "#firmware-error", "");
  // Entering the view again keeps the chosen file's name.
  await page.click('[data-nav-target="terminals"]');
  await page.click('[data-nav-target="settings"]');
  await expectText(page, "#firmware-info", "leitor-1.2.0.bin");

  const progress = [];
  await page.exposeFunction("noteProgress", (value) => progress.push(value));
  await page.evaluate(() => new MutationObserver(() => window.noteProgress(document.getElementById("firmware-info").textContent))
    .observe(document.getElementById("firmware-info"), { childList: true, characterData: true, subtree: true }));
  await page.click("#firmware-publish");
  await expectToast(page, "Arquivo validado com sucesso.");
  await expectText(page, "#firmware-info", "Arquivo validado! As leitoras serão atualizadas automaticamente.");
  assert.ok(progress.some((line) => /^Enviando leitor-1\.2\.0\.bin… \d+%$/.test(line)), JSON.stringify(progress));
  assert.equal(await page.isDisabled("#firmware-publish"), true);
  assert.equal((await suite.api.call("GET", "/api/admin/firmware")).available, true);

  await page.reload();
  await expectText(page, "#firmware-info", "Atualização pronta. As leitoras serão atualizadas automaticamente.");
});

test("the settings view at 390 px", async () => {
  const page = await settingsPage({ viewport: { width: 390, height: 844 } });
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  await screenshot(page, "settings-390");
});

test("Sincronizado stands only beside a time read from the server", async () => {
  const page = await suite.signedInPage("#dashboard");
  let held = null;
  await page.route("**/api/v1/reader/config", (route) => {
    held = route;
  });
  await page.click('[data-nav-target="settings"]');
  await eventually(() => assert.ok(held));
  assert.equal(await text(page, "#reader-server-time"), "Carregando horário sincronizado…");
  assert.equal(await page.isVisible("#reader-server-synced"), false);
  await held.continue();
  await eventually(async () => assert.match(await text(page, "#reader-server-time"), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}/));
  assert.equal(await page.isVisible("#reader-server-synced"), true);

  // A later reading that fails takes the claim away from the old time.
  await page.unroute("**/api/v1/reader/config");
  await page.route("**/api/v1/reader/config", (route) =>
    route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "falha de leitura" }) }));
  await page.click('[data-nav-target="dashboard"]');
  await page.click('[data-nav-target="settings"]');
  await expectToast(page, "Não foi possível carregar as configurações locais do servidor: falha de leitura", { error: true });
  assert.equal(await page.isVisible("#reader-server-synced"), false);
});
