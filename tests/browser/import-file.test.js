// A file brought to the import view by dragging it onto the drop zone, and its server path, which has no
// spaces to wrap at, in the schedule dialog on a desktop and a phone.
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { eventually, expectOpen, expectText, panelSuite, requestsTo, text } = require("./lib/panel");

const suite = panelSuite();

async function importPage(options) {
  const page = await suite.signedInPage("#import", options);
  await expectText(page, "#breadcrumb-current", "Importação de dados");
  return page;
}

// Drags a file over the element of selector and drops it there, as the browser dispatches it. Answers
// which events the page took (cancelled): a drop target must take dragenter and dragover, and a drop
// the page does not take is one the browser handles itself, by opening the file in the panel's place.
function dropFile(page, selector, { name, content, type }) {
  return page.evaluate(({ selector, name, content, type }) => {
    const target = document.querySelector(selector);
    const dataTransfer = new DataTransfer();
    dataTransfer.items.add(new File([content], name, { type }));
    const taken = {};
    for (const kind of ["dragenter", "dragover", "drop"]) {
      const event = new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer });
      taken[kind] = !target.dispatchEvent(event);
    }
    return taken;
  }, { selector, name, content, type });
}

const CSV = "codigo;nome;preco\n7895000000018;Queijo minas 500 g;21,90\n7895000000025;Manteiga 200 g;12,49\n";

test("a file dropped on the zone is staged and mapped like a chosen one; dropped beside it, it is refused", async () => {
  const page = await importPage();
  const staged = requestsTo(page, "POST", "/api/import/file/stage");

  assert.deepEqual(await dropFile(page, "#import-drop-zone strong", { name: "laticínios.csv", content: CSV, type: "text/csv" }),
    { dragenter: true, dragover: true, drop: true });
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-file-name", "laticínios.csv · 2 linhas");
  assert.equal(await page.inputValue("#import-profile-name"), "laticínios");
  assert.equal(staged.length, 1);
  await page.click("#import-dialog [data-close-dialog]");

  // The browser's checks come first, as for a chosen file.
  await dropFile(page, "#import-drop-zone", { name: "notas.txt", content: "a,b\n1,2\n", type: "text/plain" });
  await expectText(page, "#file-import-error", "Selecione um arquivo CSV ou Excel XLSX.");

  // Beside the zone the drop is taken too (so the browser keeps the panel), with nothing sent.
  assert.deepEqual(await dropFile(page, "#import-source-heading", { name: "outro.csv", content: CSV, type: "text/csv" }),
    { dragenter: true, dragover: true, drop: true });
  assert.equal(await page.isVisible("#import-dialog"), false);
  assert.equal(staged.length, 1);
  assert.equal(await page.locator("#import-drop-zone.dragging").count(), 0);
  assert.deepEqual(page.scriptErrors, []);
});

test("the schedule dialog wraps a long server path inside itself, on a desktop and a phone", async () => {
  const page = await importPage();
  await dropFile(page, "#import-drop-zone", { name: "agenda-laticinios.csv", content: CSV, type: "text/csv" });
  await expectOpen(page, "import-dialog");
  await page.click("#confirm-import");
  await expectOpen(page, "import-preview-dialog");
  await page.click("#import-preview-confirm");
  await expectOpen(page, "import-dialog", false);
  const item = page.locator("#saved-import-list li").filter({ hasText: "agenda-laticinios" });
  await eventually(async () => assert.equal(await item.count(), 1));
  await item.locator("[data-profile-schedule]").click();
  await expectOpen(page, "schedule-dialog");
  // The file as the owner knows it, not the server's copy.
  assert.equal(await text(page, "#schedule-file-hint"),
    "Cada execução lê o arquivo agenda-laticinios.csv. Os preços só mudam se esse arquivo for atualizado (use “Novo arquivo”).");

  for (const viewport of [{ width: 1366, height: 900 }, { width: 390, height: 844 }]) {
    await page.setViewportSize(viewport);
    const fit = await page.evaluate(() => {
      const dialog = document.getElementById("schedule-dialog");
      const hint = document.getElementById("schedule-file-hint");
      return {
        dialogScrolls: dialog.scrollWidth > dialog.clientWidth,
        hintOverflows: hint.scrollWidth > hint.clientWidth,
        page: document.documentElement.scrollWidth,
      };
    });
    assert.deepEqual(fit, { dialogScrolls: false, hintOverflows: false, page: viewport.width }, `at ${viewport.width} px`);
    await screenshot(page, `schedule-dialog-${viewport.width}`);
  }
});
