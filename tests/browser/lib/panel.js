// What the tests share: a running server with its API client and a browser, polling assertions
// (playwright-core has no expect()), and a few readings of the panel.
"use strict";
const assert = require("node:assert/strict");
const { after, before } = require("node:test");
const { Api } = require("./api");
const { launchBrowser, openPage } = require("./browser");
const { ServerProcess } = require("./server");

const PASSWORD = "segredo-da-loja";

// Retries fn until it stops throwing, then returns its value; the last failure is reported.
async function eventually(fn, { timeout = 8000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await fn();
    } catch (err) {
      if (Date.now() > deadline) throw err;
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

async function text(page, selector) {
  return ((await page.locator(selector).textContent()) ?? "").trim();
}

function expectText(page, selector, expected, options) {
  return eventually(async () => assert.equal(await text(page, selector), expected), options);
}

async function isOpen(page, dialogId) {
  return page.locator(`#${dialogId}`).evaluate((dialog) => dialog.open);
}

function expectOpen(page, dialogId, open = true) {
  return eventually(async () => assert.equal(await isOpen(page, dialogId), open, `#${dialogId} open`));
}

async function openDialogs(page) {
  return page.locator("dialog").evaluateAll((dialogs) => dialogs.filter((d) => d.open).map((d) => d.id));
}

// The toast as the user sees it: its text while it carries the class "visible".
function expectToast(page, message, { error = false } = {}) {
  return eventually(async () => {
    const toast = await page.locator("#toast").evaluate((el) => ({
      text: el.textContent,
      visible: el.classList.contains("visible"),
      error: el.classList.contains("error"),
    }));
    assert.deepEqual(toast, { text: message, visible: true, error });
  });
}

// The requests a page sends to one method and path, collected as they go out.
function requestsTo(page, method, path) {
  const seen = [];
  page.on("request", (request) => {
    if (request.method() === method && new URL(request.url()).pathname === path) seen.push(request);
  });
  return seen;
}

// Starts a server (with the administrator password already created unless setUp is false) and a
// browser for the tests of one file. The set-up tutorial opens by itself on a new installation; it is
// recorded as done first unless the suite is about it. env: the server's extra environment, or a
// function of the server not yet started that gives it, for a peer that must know the server's
// address before the server learns the peer's.
function panelSuite({ setUp = true, env, tutorialDone = true } = {}) {
  const suite = {};
  before(async () => {
    suite.server = new ServerProcess();
    suite.server.env = typeof env === "function" ? await env(suite.server) : env ?? {};
    await suite.server.start();
    suite.api = new Api(suite.server, PASSWORD);
    if (setUp) await suite.api.setUp();
    if (setUp && tutorialDone) await suite.api.call("PUT", "/api/tutorial", {});
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.dispose();
  });
  // A page already signed in (with a session cookie), opened at the given fragment.
  suite.signedInPage = async (fragment = "", options = {}) => {
    suite.api.session ??= await suite.api.sessionCookie();
    const page = await openPage(suite.browser, { ...options, cookies: [suite.api.session] });
    await page.goto(`${suite.server.url}${fragment}`);
    return page;
  };
  return suite;
}

module.exports = {
  PASSWORD,
  eventually,
  expectOpen,
  expectText,
  expectToast,
  isOpen,
  openDialogs,
  panelSuite,
  requestsTo,
  text,
};
