// The import view: the file wizard's checks before anything is sent, the mapping dialog and its live
// preview, and the saved imports, schedules and database flows against the real server. The Bling card
// has bling.test.js.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const path = require("node:path");
const { test } = require("node:test");
const { screenshot } = require("./lib/browser");
const { file } = require("./lib/fixtures");
const { eventually, expectOpen, expectText, isOpen, panelSuite, requestsTo, text } = require("./lib/panel");

const suite = panelSuite();

async function importPage(options) {
  const page = await suite.signedInPage("#import", options);
  await expectText(page, "#breadcrumb-current", "Importação de dados");
  return page;
}

async function selected(page) {
  return page.evaluate(() => Object.fromEntries(["map-barcode", "map-name", "map-price", "map-unit"].map((id) => {
    const select = document.getElementById(id);
    return [id, select.options[select.selectedIndex].textContent];
  })));
}

async function previewRows(page) {
  return page.locator("#preview-rows tr").evaluateAll((rows) => rows.map((row) =>
    [...row.cells].map((cell) => cell.textContent.replace(/\s/g, " "))));
}

test("files refused in the browser are never sent", async () => {
  const page = await importPage();
  const stages = requestsTo(page, "POST", "/api/import/file/stage");
  const rows = (n) => `codigo,nome,preco\n${Array.from({ length: n }, (_, i) => `${i},Produto ${i},1,00`).join("\n")}\n`;
  const cases = [
    { file: file("grande.csv", Buffer.alloc(11 * 1024 * 1024, 0x41)), error: "O arquivo não pode exceder 10 MB." },
    { file: file("grande.xlsx", Buffer.alloc(11 * 1024 * 1024)), error: "O arquivo não pode exceder 10 MB." },
    { file: file("lista.txt", "a,b\n1,2\n"), error: "Selecione um arquivo CSV ou Excel XLSX." },
    { file: file("sem-colunas.csv", "produto\ncafé\n"), error: "Não foi possível identificar as colunas do CSV." },
    { file: file("so-cabecalho.csv", "codigo;nome;preco\n ; ; \n"), error: "O CSV precisa ter um cabeçalho e pelo menos um produto." },
    { file: file("aspas.csv", 'codigo,nome\n1,Caf"e\n'), error: "CSV inválido: aspas fora de um campo entre aspas." },
    { file: file("aberto.csv", 'codigo,nome\n1,"Café\n'), error: "CSV inválido: campo entre aspas não foi fechado." },
    { file: file("linhas.csv", rows(50001)), error: "O CSV pode conter até 50.000 linhas de produtos e 128 colunas." },
    { file: file("colunas.csv", `${Array.from({ length: 129 }, (_, i) => `c${i}`).join(",")}\n${"1,".repeat(128)}1\n`),
      error: "O CSV pode conter até 50.000 linhas de produtos e 128 colunas." },
  ];
  for (const c of cases) {
    await page.setInputFiles("#import-file", c.file);
    await expectText(page, "#file-import-error", c.error);
  }
  assert.equal(stages.length, 0);
  assert.equal(await isOpen(page, "import-dialog"), false);

  // Exactly 50,000 products, and a name in capitals, pass the browser's check and are staged.
  await page.setInputFiles("#import-file", file("LISTA.CSV", rows(50000)));
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-file-name", "LISTA.CSV · 50.000 linhas");
  assert.equal(stages.length, 1);
});

test("the mapping dialog guesses columns, previews prices and refuses a column used twice", async () => {
  const page = await importPage();
  const csv = [
    "Código de Barras;Descrição;Preço Venda;Grupo",
    "7891000000011;<b>Café</b> torrado;R$ 1.234,56;mercearia",
    "7891000000028;Leite;12,5;laticínios",
    "7891000000035;Arroz;abc;mercearia",
    "7891000000042;;;mercearia",
  ].join("\r\n");
  await page.setInputFiles("#import-file", file("tabela.preços.csv", csv, "text/csv"));
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-title", "Mapear colunas do arquivo");
  await expectText(page, "#import-file-name", "tabela.preços.csv · 4 linhas");
  assert.equal(await page.inputValue("#import-profile-name"), "tabela.preços");
  assert.match(await page.inputValue("#import-file-path"), /\S/, "the staged copy's path is filled in");
  assert.deepEqual(await selected(page), {
    "map-barcode": "Código de Barras · coluna 1", "map-name": "Descrição · coluna 2",
    "map-price": "Preço Venda · coluna 3", "map-unit": "Não importar",
  });
  const preview = await previewRows(page);
  assert.deepEqual(preview.map((row) => row[0]), ["<b>Café</b> torrado", "Leite", "Arroz", "Vazio"]);
  assert.deepEqual(preview.map((row) => row[2]), ["R$ 1.234,56", "R$ 12,50", "Inválido: abc", "Inválido: vazio"]);
  assert.deepEqual(preview.map((row) => row[3]), ["un", "un", "un", "un"]);
  assert.equal(await page.locator("#preview-rows b").count(), 0);
  await screenshot(page, "import-mapping");

  await page.selectOption("#map-unit", "3");
  assert.deepEqual((await previewRows(page)).map((row) => row[3]), ["mercearia", "laticínios", "mercearia", "mercearia"]);
  await page.selectOption("#map-price", "");
  assert.deepEqual((await previewRows(page))[0][2], "—");
  await page.selectOption("#map-barcode", "");
  assert.deepEqual((await previewRows(page))[0][1], "Selecione uma coluna");

  const saves = requestsTo(page, "POST", "/api/import/profiles");
  const checks = [
    { set: { "#map-barcode": "0", "#map-price": "" }, error: "Selecione as colunas de código de barras, produto e preço." },
    { set: { "#map-price": "1" }, error: "Cada informação deve ser associada a uma coluna diferente." },
    { set: { "#map-price": "2", "#map-unit": "0" }, error: "Cada informação deve ser associada a uma coluna diferente." },
  ];
  for (const check of checks) {
    for (const [select, value] of Object.entries(check.set)) await page.selectOption(select, value);
    await page.click("#confirm-import");
    await expectText(page, "#import-error", check.error);
  }
  await page.selectOption("#map-unit", "3");
  await page.fill("#import-profile-name", "   ");
  await page.click("#confirm-import");
  await expectText(page, "#import-error", "Informe um nome para esta importação.");
  await page.fill("#import-profile-name", "Tabela");
  await page.fill("#import-file-path", " ");
  await page.click("#confirm-import");
  await expectText(page, "#import-error", "Informe o caminho do arquivo no servidor para repetir a importação.");
  assert.equal(saves.length, 0);

  await page.keyboard.press("Escape");
  await expectOpen(page, "import-dialog", false);
});

test("the database form checks its fields and resets the query per type", async () => {
  const page = await importPage();
  const previews = requestsTo(page, "POST", "/api/import/database/preview");
  await page.click('[data-import-source="database"]');
  assert.equal(await page.isVisible("#database-import-source"), true);
  assert.equal(await page.isVisible("#file-import-source"), false);
  await page.click("#preview-database");
  await expectText(page, "#database-error", "Informe o caminho do arquivo SQLite no servidor.");

  await page.selectOption("#database-type", "mysql");
  assert.equal(await page.getAttribute("#database-port", "placeholder"), "3306");
  assert.equal(await page.isVisible("#postgres-ssl-field"), false);
  await page.fill("#database-host", "db.loja");
  await page.click("#preview-database");
  await expectText(page, "#database-error", "Informe host, banco de dados e usuário.");
  await page.fill("#database-query", "  ");
  await page.fill("#database-name", "erp");
  await page.fill("#database-user", "leitor");
  await page.click("#preview-database");
  await expectText(page, "#database-error", "Informe a consulta SELECT.");
  assert.equal(previews.length, 0);

  await page.selectOption("#database-type", "postgres");
  assert.equal(await page.isVisible("#postgres-ssl-field"), true);
  assert.equal(await page.inputValue("#database-query"), "SELECT * FROM produtos");
  assert.equal(await page.getAttribute("#database-port", "placeholder"), "5432");
  await page.selectOption("#database-type", "firebird");
  await expectText(page, "#database-name-hint", "alias ou caminho do banco");
  await expectText(page, "#database-connection-help",
    "A conexão usa criptografia WireCrypt. Informe o alias ou caminho do arquivo no servidor Firebird e use um usuário somente leitura.");
  await screenshot(page, "import-database");
});

test("the import view at 390 px", async () => {
  const page = await importPage({ viewport: { width: 390, height: 844 } });
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  await screenshot(page, "import-390");
  await page.click('[data-import-source="database"]');
  await page.selectOption("#database-type", "postgres");
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  await screenshot(page, "import-database-390");
});

/* Flows through the server's saved imports and schedules. Each runs once its endpoints answer. */

// A route the server has answers anything but 404 to a GET (405 when it takes other methods only).
async function serverHas(path) {
  const response = await fetch(new URL(path, suite.server.url), {
    headers: { Cookie: `${(suite.api.session ??= await suite.api.sessionCookie()).name}=${suite.api.session.value}` },
  });
  await response.arrayBuffer();
  return response.status !== 404;
}

// Every import from the panel is first a dry run: its preview opens, and the owner confirms it.
async function confirmPreview(page) {
  await expectOpen(page, "import-preview-dialog");
  await page.click("#import-preview-confirm");
  await expectOpen(page, "import-preview-dialog", false);
}

function savedImport(page, name) {
  return page.locator("#saved-import-list li").filter({ has: page.locator("strong", { hasText: name }) });
}

test("a file import goes from the wizard to the saved list, runs again and is deleted", async (t) => {
  if (!(await serverHas("/api/import/profiles"))) return t.skip("saved imports are not served yet");
  const name = "<img src=x onerror=alert(1)> Tabela";
  const page = await importPage();
  await expectText(page, "#saved-import-list .empty-state strong", "Nenhuma importação salva");
  const csv = "codigo;nome;preco;unidade\n7892000000017;Arroz 5 kg;24,90;pct\n7892000000024;Feijão 1 kg;8,49;\n";
  await page.setInputFiles("#import-file", file("semana.csv", csv, "text/csv"));
  await expectOpen(page, "import-dialog");
  await page.fill("#import-profile-name", name);
  await page.click("#confirm-import");
  await confirmPreview(page);
  await expectText(page, "#toast", "Importação salva. 2 produtos incluídos ou atualizados.");
  await expectOpen(page, "import-dialog", false);
  assert.deepEqual(await suite.api.product("7892000000017").then((p) => [p.name, p.price, p.unit]), ["Arroz 5 kg", 24.9, "pct"]);

  const item = savedImport(page, name);
  await eventually(async () => assert.equal(await item.count(), 1));
  assert.match(await item.locator("span").first().textContent(), /^CSV · \d{2}\/\d{2}\/\d{4}, \d{2}:\d{2} · 2 itens na última execução$/);
  assert.equal(await page.locator("#saved-import-list img").count(), 0);

  await item.locator("[data-profile-run]").click();
  await confirmPreview(page);
  await expectText(page, "#toast", "2 produtos incluídos ou atualizados.");
  await item.locator("[data-profile-delete]").click();
  await expectText(page, "#confirm-message", "Excluir esta configuração de importação salva?");
  await page.click("#confirm-ok");
  await expectText(page, "#toast", "Configuração de importação removida.");
  await eventually(async () => assert.equal(await item.count(), 0));
  assert.deepEqual(page.alerts, []);
});

test("a database import reads a SQLite file through the preview and is saved without keeping the password in the page", async (t) => {
  if (!(await serverHas("/api/import/profiles")) || !(await serverHas("/api/import/database/preview"))) {
    return t.skip("database previews or saved imports are not served yet");
  }
  const source = path.join(suite.server.dataDir, "erp.db");
  execFileSync("sqlite3", [source, `CREATE TABLE produtos (ean TEXT, descricao TEXT, valor REAL);
    INSERT INTO produtos VALUES ('7893000000016', 'Óleo de soja 900 ml', 7.99), ('7893000000023', 'Sal 1 kg', 2.5);`]);
  const page = await importPage();
  await page.click('[data-import-source="database"]');
  await page.fill("#database-path", source);
  await page.click("#preview-database");
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-title", "Mapear resultado da consulta");
  await expectText(page, "#import-file-name", `SQLITE · ${source} · 2 linhas de prévia`);
  assert.equal(await page.isVisible("#import-file-path-field"), false);
  assert.deepEqual(await selected(page), {
    "map-barcode": "ean · coluna 1", "map-name": "descricao · coluna 2", "map-price": "valor · coluna 3", "map-unit": "Não importar",
  });
  assert.deepEqual((await previewRows(page)).map((row) => row[2]), ["R$ 7,99", "R$ 2,50"]);
  await page.click("#confirm-import");
  await confirmPreview(page);
  await expectText(page, "#toast", "Importação salva. 2 produtos incluídos ou atualizados.");
  assert.equal((await suite.api.product("7893000000023")).price, 2.5);
  await eventually(async () => assert.match(await savedImport(page, "SQLITE").locator("span").first().textContent(), /^Base SQL · /));
  assert.equal(await page.inputValue("#database-password"), "");
});

test("a schedule is refused by the server's rules, saved, described and removed", async (t) => {
  if (!(await serverHas("/api/import/schedules"))) return t.skip("schedules are not served yet");
  const page = await importPage();
  await page.setInputFiles("#import-file", file("agenda.csv", "codigo,nome,preco\n7894000000015,Vela,3,50\n", "text/csv"));
  await expectOpen(page, "import-dialog");
  await page.click("#confirm-import");
  await confirmPreview(page);
  await expectOpen(page, "import-dialog", false);
  const item = savedImport(page, "agenda");
  await eventually(async () => assert.equal(await item.count(), 1));

  await item.locator("[data-profile-schedule]").click();
  await expectOpen(page, "schedule-dialog");
  await expectText(page, "#schedule-target", "agenda");
  assert.equal(await text(page, "#schedule-file-hint"),
    "Cada execução lê o arquivo agenda.csv. Os preços só mudam se esse arquivo for atualizado (use “Novo arquivo”).");
  assert.equal(await page.inputValue("#schedule-frequency"), "daily");
  assert.equal(await page.inputValue("#schedule-time"), "06:00");
  assert.equal(await page.isVisible("#remove-schedule"), false);
  await page.selectOption("#schedule-frequency", "weekly");
  await page.uncheck('#schedule-weekdays input[value="1"]');
  await page.click("#schedule-form button[type=submit]");
  await expectText(page, "#schedule-error", "selecione ao menos um dia da semana");

  await page.check('#schedule-weekdays input[value="0"]');
  await page.check('#schedule-weekdays input[value="6"]');
  await page.fill("#schedule-time", "07:15");
  await page.click("#schedule-form button[type=submit]");
  // A new schedule shows what its run would change today; nothing is imported by keeping it.
  await expectOpen(page, "import-preview-dialog");
  await expectText(page, "#import-preview-confirm", "Manter agendamento");
  await confirmPreview(page);
  await expectText(page, "#toast", "Agendamento salvo.");
  await eventually(async () => assert.match(await item.locator(".schedule-summary").textContent(),
    /^Agendada: dom, sáb às 07:15 · próxima em \d{2}\/\d{2}\/\d{4} 07:15$/));

  await item.locator("[data-profile-schedule]").click();
  assert.equal(await page.inputValue("#schedule-frequency"), "weekly");
  await page.click("#remove-schedule");
  await expectText(page, "#toast", "Agendamento removido.");
  await eventually(async () => assert.equal(await item.locator(".schedule-summary").count(), 0));
  await screenshot(page, "import-saved");
});

// Excel's CSV on Windows is Windows-1252: the dialog says how the text was read, and a list with a bad
// row is refused with its rows listed until the owner chooses, for that run only, to leave them out.
test("a Windows-1252 file shows its encoding, and bad rows are listed and skipped only by choice", async () => {
  const page = await importPage();
  const latin1 = (text) => Buffer.from(text, "latin1");
  const csv = "Código;Descrição;Preço\r\n7898800000015;Detergente Líquido Limão;2,79\r\n7898800000022;Açúcar;abc\r\n7898800000039;Sabão;5,10\r\n";
  await page.setInputFiles("#import-file", file("excel.csv", latin1(csv), "text/csv"));
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-file-encoding", "Texto lido como Windows-1252");
  assert.deepEqual(await selected(page), {
    "map-barcode": "Código · coluna 1", "map-name": "Descrição · coluna 2", "map-price": "Preço · coluna 3", "map-unit": "Não importar",
  });

  const saves = requestsTo(page, "POST", "/api/import/profiles");
  await page.click("#confirm-import");
  await expectText(page, "#import-error", "preco invalido na linha 3");
  await expectText(page, "#import-bad-rows .bad-rows-list", "preco invalido na linha 3");
  assert.equal(await suite.api.product("7898800000015"), undefined);
  await page.click("#import-bad-rows [data-skip-bad-rows]");
  await confirmPreview(page);
  await expectText(page, "#toast", "Importação salva. 2 produtos incluídos ou atualizados. 1 linha ignorada.");
  assert.deepEqual(saves.map((request) => JSON.parse(request.postData()).skip_bad_rows), [undefined, true]);
  assert.equal((await suite.api.product("7898800000015")).name, "Detergente Líquido Limão");

  // Running it again is all or nothing until the owner chooses otherwise.
  const item = savedImport(page, "excel");
  await eventually(async () => assert.equal(await item.count(), 1));
  await item.locator("[data-profile-run]").click();
  await expectText(page, "#toast", "preco invalido na linha 3");
  await expectText(page, "#saved-import-bad-rows .bad-rows-title", "1 linha com problema:");
  await page.click("#saved-import-bad-rows [data-skip-bad-rows]");
  await confirmPreview(page);
  await expectText(page, "#toast", "2 produtos incluídos ou atualizados. 1 linha ignorada.");
  assert.equal(await page.locator("#saved-import-bad-rows").isHidden(), true);

  // A UTF-8 file says so.
  await page.setInputFiles("#import-file", file("utf8.csv", "codigo;nome;preco\n1;Limão;1\n", "text/csv"));
  await expectOpen(page, "import-dialog");
  await expectText(page, "#import-file-encoding", "Texto lido como UTF-8");
});

// The owner sees what an import would change before anything is written: the counts, the largest price
// changes old beside new; cancelling writes nothing, for a new import and for a run again alike.
test("an import and its run again show their changes and write only when confirmed", async () => {
  const page = await importPage();
  await suite.api.createProduct({ barcode: "7895000000011", name: "Café 500 g", price: 15 });
  const csv = "codigo;nome;preco\n7895000000011;Café 500 g;18,90\n7895000000028;Leite 1 l;4,99\n";
  await page.setInputFiles("#import-file", file("precos.csv", csv, "text/csv"));
  await expectOpen(page, "import-dialog");

  await page.click("#confirm-import");
  await expectOpen(page, "import-preview-dialog");
  assert.deepEqual(await page.locator("#import-preview-counts li").allTextContents(),
    ["1 Produtos novos", "1 Preço sobe", "0 Preço desce", "0 Só nome ou unidade mudam", "0 Sem mudança"]);
  assert.deepEqual((await page.locator("[data-price-change] td").allTextContents()).map((t) => t.replace(/\s/g, " ")),
    ["Café 500 g", "7895000000011", "R$ 15,00", "R$ 18,90"]);
  await page.click("#import-preview-dialog [data-preview-cancel]");
  await expectOpen(page, "import-preview-dialog", false);
  await expectOpen(page, "import-dialog");  // the mapping stays, to change or confirm again
  assert.equal((await suite.api.product("7895000000011")).price, 15);
  assert.equal(await suite.api.product("7895000000028"), undefined);
  assert.equal((await suite.api.call("GET", "/api/import/profiles")).filter((p) => p.name === "precos").length, 0);

  await page.click("#confirm-import");
  await confirmPreview(page);
  await expectText(page, "#toast", "Importação salva. 2 produtos incluídos ou atualizados.");
  assert.equal((await suite.api.product("7895000000011")).price, 18.9);

  // The owner corrects a price by hand; running the list again would put the old one back, and says so.
  await suite.api.createProduct({ barcode: "7895000000011", name: "Café 500 g", price: 17.5 });
  const item = savedImport(page, "precos");
  await eventually(async () => assert.equal(await item.count(), 1));
  await item.locator("[data-profile-run]").click();
  await expectOpen(page, "import-preview-dialog");
  assert.deepEqual((await page.locator("[data-price-change] td").allTextContents()).map((t) => t.replace(/\s/g, " ")),
    ["Café 500 g", "7895000000011", "R$ 17,50", "R$ 18,90"]);
  await page.keyboard.press("Escape");
  await expectOpen(page, "import-preview-dialog", false);
  assert.equal((await suite.api.product("7895000000011")).price, 17.5);
  assert.deepEqual(page.scriptErrors, []);
});
