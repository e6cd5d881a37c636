// The server indicator follows the server process: offline while it is stopped, online once back.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { expectText, panelSuite } = require("./lib/panel");

const suite = panelSuite();

test("the indicator goes offline when the server stops and back online when it returns", async () => {
  const page = await suite.signedInPage();
  const indicator = page.locator("#server-status");
  await expectText(page, "#server-status", "Servidor online");
  assert.equal(await indicator.getAttribute("class"), "server-status");

  await suite.server.stop();
  await expectText(page, "#server-status", "Servidor offline", { timeout: 12000 });
  assert.equal(await indicator.getAttribute("class"), "server-status offline");

  // Same port and data: the page recovers without a reload (sessions end with the process).
  await suite.server.start();
  suite.api.session = null;
  await expectText(page, "#server-status", "Servidor online", { timeout: 12000 });
  assert.equal(await indicator.getAttribute("class"), "server-status");
});

test("a health check that takes longer than 3 s counts as offline", async () => {
  const page = await suite.signedInPage();
  await expectText(page, "#server-status", "Servidor online");
  await page.route("**/healthz", () => {
    // Never answered: the panel's own time-out must give up.
  });
  await expectText(page, "#server-status", "Servidor offline", { timeout: 12000 });
  await page.unroute("**/healthz");
  await expectText(page, "#server-status", "Servidor online", { timeout: 12000 });
});
