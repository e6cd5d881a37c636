// Debian's Chromium driven by playwright-core; no browser is ever downloaded.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const CHROMIUM = process.env.CHROMIUM_BIN || "/usr/bin/chromium";
const outputDir = path.join(__dirname, "..", "output");

// Playwright gives every launch a fresh --user-data-dir of its own (it refuses the flag in args).
function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A page in a context of its own (no cookies), collecting script errors and alert() calls so a test
// can prove that nothing from the API ran as markup.
async function openPage(browser, { viewport = { width: 1366, height: 900 }, cookies = [], deviceScaleFactor = 1 } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor, locale: "pt-BR", timezoneId: "America/Sao_Paulo" });
  if (cookies.length > 0) await context.addCookies(cookies);
  const page = await context.newPage();
  page.scriptErrors = [];
  page.alerts = [];
  page.on("pageerror", (err) => page.scriptErrors.push(err.message));
  page.on("dialog", (dialog) => {
    page.alerts.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  return page;
}

async function screenshot(page, name) {
  fs.mkdirSync(outputDir, { recursive: true });
  await page.screenshot({ path: path.join(outputDir, `${name}.png`), fullPage: true });
}

module.exports = { launchBrowser, openPage, screenshot };
