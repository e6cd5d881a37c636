// Sign-in flows: first password set-up, one login dialog for every request met by 401, and the
// replacement of the weak default password.
"use strict";
const assert = require("node:assert/strict");
const { after, before, test } = require("node:test");
const { Api } = require("./lib/api");
const { launchBrowser, openPage, screenshot } = require("./lib/browser");
const { PASSWORD, eventually, expectOpen, expectText, expectToast, isOpen, openDialogs, text } = require("./lib/panel");
const { ServerProcess } = require("./lib/server");

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

async function startServer(t, env) {
  const server = new ServerProcess({ env });
  await server.start();
  t.after(() => server.dispose());
  return server;
}

function requestsTo(page, method, path) {
  const seen = [];
  page.on("request", (request) => {
    if (request.method() === method && new URL(request.url()).pathname === path) seen.push(request);
  });
  return seen;
}

test("a fresh server asks for the first password, refuses a mismatch and signs in on success", async (t) => {
  const server = await startServer(t);
  const page = await openPage(browser);
  const setups = requestsTo(page, "POST", "/api/setup");
  await page.goto(server.url);

  await expectOpen(page, "first-password-dialog");
  assert.deepEqual(await openDialogs(page), ["first-password-dialog"]);
  await screenshot(page, "first-password");

  await page.fill("#first-new-password", "segredo1");
  await page.fill("#first-confirm-password", "segredo2");
  await page.click("#first-password-submit");
  await expectText(page, "#first-password-error", "As senhas não conferem.");
  assert.equal(setups.length, 0, "a mismatch is refused before anything is sent");

  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  assert.equal(await isOpen(page, "first-password-dialog"), true, "Escape does not close the set-up");

  await page.fill("#first-confirm-password", "segredo1");
  await page.click("#first-password-submit");
  await expectToast(page, "Senha criada com sucesso.");
  await expectOpen(page, "first-password-dialog", false);
  await expectText(page, "#product-summary", "0 produtos encontrados");
  await expectText(page, "#product-count", "0");

  const state = await (await fetch(new URL("/api/setup", server.url))).json();
  assert.equal(state.needs_setup, false);
  assert.deepEqual(page.scriptErrors, []);
});

test("several requests met by 401 share one login dialog, and every view fills in after Entrar", async (t) => {
  const server = await startServer(t);
  const api = new Api(server, PASSWORD);
  await api.setUp();
  await api.createProduct({ barcode: "7891000100017", name: "Arroz tipo 1 5 kg", price: 27.9 });
  await api.createProduct({ barcode: "7891000100024", name: "Feijão carioca 1 kg", price: 8.49 });
  assert.equal(await api.lookup("7891000100017"), 200);
  assert.equal(await api.lookup("0000000000001"), 404);

  const page = await openPage(browser);
  const unauthorized = [];
  page.on("response", (response) => {
    if (response.status() === 401) unauthorized.push(new URL(response.url()).pathname);
  });
  await page.goto(server.url);

  await expectOpen(page, "login-dialog");
  // The dashboard, the products page and the default-password check all meet the guard.
  await eventually(() => assert.ok(new Set(unauthorized).size >= 3, `401s: ${unauthorized}`));
  assert.deepEqual(await openDialogs(page), ["login-dialog"]);
  assert.equal(await page.inputValue("#login-username"), "kevor");
  assert.equal(await page.evaluate(() => document.activeElement.id), "login-password");

  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  assert.equal(await isOpen(page, "login-dialog"), true, "Escape does not close the login");

  await page.fill("#login-password", "senha-errada");
  await page.click("#login-submit");
  await expectText(page, "#login-error", "usuario ou senha incorretos");
  assert.equal(await page.isEnabled("#login-submit"), true);
  await screenshot(page, "login");

  await page.fill("#login-password", PASSWORD);
  await page.click("#login-submit");
  await expectOpen(page, "login-dialog", false);
  await expectText(page, "#product-count", "2");
  await expectText(page, "#lookup-count", "1");
  await expectText(page, "#recent-list li .top-name", "Arroz tipo 1 5 kg");
  await expectText(page, "#not-found-count", "1");
  await expectText(page, "#not-found-rows code", "0000000000001");
  await expectText(page, "#product-summary", "Mostrando 1–2 de 2 produtos");
  assert.equal(await page.locator("#product-rows tr").count(), 2);
  assert.equal(await page.inputValue("#login-password"), "", "the password is not kept in the page");
  assert.deepEqual(page.scriptErrors, []);
});

test("a weak default password must be replaced, and the default itself is refused", async (t) => {
  const server = await startServer(t, { TESSALVINE_ADMIN_PASSWORD: "kevor" });
  const api = new Api(server, "kevor");
  const page = await openPage(browser, { cookies: [await api.sessionCookie()] });
  const changes = requestsTo(page, "PUT", "/api/admin/password");
  await page.goto(server.url);

  await expectOpen(page, "first-password-dialog");
  await page.fill("#first-new-password", "kevor");
  await page.fill("#first-confirm-password", "kevor");
  await page.click("#first-password-submit");
  await page.keyboard.press("Escape");
  assert.equal(await isOpen(page, "first-password-dialog"), true);
  assert.equal(changes.length, 0, "the default password is refused in the browser");

  await page.fill("#first-new-password", "nova-senha-1");
  await page.fill("#first-confirm-password", "nova-senha-1");
  await page.click("#first-password-submit");
  await expectToast(page, "Senha criada com sucesso.");
  await expectOpen(page, "first-password-dialog", false);
  assert.equal(changes.length, 1);

  const state = await new Api(server, "nova-senha-1").call("GET", "/api/admin/password");
  assert.equal(state.default_password, false);
});

test("Sair ends the session on the server and brings back the login, with nothing of the catalogue left on screen", async (t) => {
  const server = await startServer(t);
  const api = new Api(server, PASSWORD);
  await api.setUp();
  await api.call("PUT", "/api/tutorial", {});
  await api.createProduct({ barcode: "7891000100031", name: "Macarrão 500 g", price: 4.99 });
  const session = await api.sessionCookie();
  const page = await openPage(browser, { viewport: { width: 390, height: 844 }, cookies: [session] });
  const logouts = requestsTo(page, "POST", "/api/logout");
  await page.goto(server.url);
  await expectText(page, "#product-count", "1");
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, "the top bar keeps Sair inside a phone's width");

  await page.click("#logout-button");
  await expectOpen(page, "login-dialog");
  assert.equal(logouts.length, 1);
  assert.equal(await text(page, "#product-count"), "—");
  assert.deepEqual(await page.context().cookies(), []);
  const old = await fetch(new URL("/api/dashboard", server.url), { headers: { Cookie: `${session.name}=${session.value}` } });
  assert.equal(old.status, 401, "the session is over on the server, not only in this browser");

  await page.fill("#login-password", PASSWORD);
  await page.click("#login-submit");
  await expectText(page, "#product-count", "1");
  assert.deepEqual(page.scriptErrors, []);
});
