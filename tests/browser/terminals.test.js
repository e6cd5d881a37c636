// The terminals view: what each terminal reported, elapsed times from the server's clock, a terminal
// going offline while the view is open, removal, and names that look like markup.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { eventually, expectOpen, expectText, expectToast, panelSuite } = require("./lib/panel");

const suite = panelSuite();

// A terminal's call as the firmware makes it: a lookup with its identification headers.
async function terminalCall(headers) {
  const response = await fetch(new URL("/api/v1/price?barcode=1", suite.server.url), {
    headers: { "User-Agent": "ESP32HTTPClient", ...headers },
  });
  await response.arrayBuffer();
}

// Moves a terminal's last contact back in the database the running server uses.
function lastSeenAgo(id, seconds) {
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", suite.server.dataFile,
    `UPDATE terminals SET last_seen = strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-${seconds} seconds') WHERE id = '${id}'`]);
}

function row(page, name) {
  return page.locator("#terminal-rows tr").filter({ hasText: name });
}

test("an empty list says so", async () => {
  const page = await suite.signedInPage("#terminals");
  await expectText(page, "#terminal-summary", "Nenhum terminal");
  assert.equal(await page.isVisible("#terminal-empty"), true);
  await expectText(page, "#terminal-footer",
    "Um terminal fica em destaque após 5 minutos sem comunicação. A lista se atualiza sozinha.");
});

test("rows show the reported data and the time elapsed by the server's clock", async () => {
  const terminals = [
    { id: "caixa-1", name: "Caixa 1", firmware: "1.2.0", ago: 20, elapsed: "agora há pouco" },
    { id: "caixa-2", name: "Caixa 2", firmware: "", ago: 3600 + 20, elapsed: "há 1 h" },
    { id: "caixa-3", name: "Caixa 3", firmware: "1.0.4", ago: 86400 + 20, elapsed: "há 1 dia" },
    { id: "caixa-4", name: "<img src=x onerror=alert(1)>", firmware: "1.1.0", ago: 2 * 86400 + 20, elapsed: "há 2 dias" },
  ];
  for (const t of terminals) {
    await terminalCall({ "X-Terminal-ID": t.id, "X-Terminal-Name": t.name, "X-Firmware-Version": t.firmware });
    lastSeenAgo(t.id, t.ago);
  }
  const page = await suite.signedInPage("#terminals");
  await expectText(page, "#terminal-summary", "4 terminais · 3 sem comunicação");
  for (const t of terminals) {
    const cells = await row(page, t.name).locator("td").allTextContents();
    assert.equal(cells[0], t.name);
    assert.equal(cells[1], t.ago < 300 ? "● Comunicando" : "⚠ Sem comunicação");
    assert.match(cells[2], new RegExp(`^\\d{2}/\\d{2}/\\d{4}, \\d{2}:\\d{2}:\\d{2} \\(${t.elapsed}\\)$`));
    assert.equal(cells[3], "127.0.0.1");
    assert.equal(cells[4], t.firmware || "anterior a 1.0.4");
    assert.equal(await row(page, t.name).evaluate((tr) => tr.classList.contains("terminal-offline")), t.ago >= 300);
  }
  assert.equal(await page.locator("#terminal-rows img").count(), 0);
  assert.deepEqual(page.alerts, []);
  await screenshot(page, "terminals");
  const narrow = await suite.signedInPage("#terminals", { viewport: { width: 390, height: 844 } });
  await expectText(narrow, "#terminal-summary", "4 terminais · 3 sem comunicação");
  assert.equal(await narrow.evaluate(() => document.documentElement.scrollWidth), 390);
  await screenshot(narrow, "terminals-390");
});

test("a terminal that stops calling turns offline on the open view; removal asks first", async () => {
  await terminalCall({ "X-Terminal-ID": "balanca", "X-Terminal-Name": "Balanca" });
  const page = await suite.signedInPage("#terminals");
  await eventually(async () => assert.equal(await row(page, "Balanca").locator("td").nth(1).textContent(), "● Comunicando"));

  lastSeenAgo("balanca", 6 * 60);
  // The view reloads itself every 10 s while it is shown.
  await eventually(async () => {
    assert.equal(await row(page, "Balanca").locator("td").nth(1).textContent(), "⚠ Sem comunicação");
  }, { timeout: 20000, interval: 250 });
  assert.equal(await row(page, "Balanca").evaluate((tr) => tr.classList.contains("terminal-offline")), true);

  await row(page, "Balanca").locator("button").click();
  await expectOpen(page, "confirm-dialog");
  await expectText(page, "#confirm-message",
    'Excluir "Balanca" da lista? Se ele continuar ligado, voltará a aparecer na próxima comunicação.');
  await page.click("#confirm-ok");
  await expectToast(page, "Terminal excluído.");
  await eventually(async () => assert.equal(await row(page, "Balanca").count(), 0));

  // Still switched on: it comes back with its next call.
  await terminalCall({ "X-Terminal-ID": "balanca", "X-Terminal-Name": "Balanca" });
  await page.click('[data-nav-target="dashboard"]');
  await page.click('[data-nav-target="terminals"]');
  await eventually(async () => assert.equal(await row(page, "Balanca").count(), 1));
});
