// Measures what the tests never time: how long the panel takes from navigation to a ready import view
// (source cards shown, saved imports listed) with 20 saved imports when the server has them, and how
// many bytes the panel's files weigh as served.
// Run: node measure-import.js   (VANTELORA_BIN chooses the executable, as for the tests)
"use strict";
const { Api } = require("./lib/api");
const { launchBrowser, openPage } = require("./lib/browser");
const { PASSWORD } = require("./lib/panel");
const { ServerProcess } = require("./lib/server");
const { panelBytes } = require("./measure-dashboard");

const RUNS = 7;
const PROFILES = 20;

async function seedProfiles(server, api) {
  const csv = "codigo,nome,preco\n7891000000011,Café,10,00\n";
  const form = new FormData();
  form.append("file", new Blob([csv], { type: "text/csv" }), "lista.csv");
  const cookie = api.session ?? (api.session = await api.sessionCookie());
  const response = await fetch(new URL("/api/import/file/stage", server.url), {
    method: "POST", body: form, headers: { Cookie: `${cookie.name}=${cookie.value}` },
  });
  if (!response.ok) throw new Error(`stage: ${response.status}`);
  const staged = await response.json();
  for (let i = 0; i < PROFILES; i++) {
    await api.call("POST", "/api/import/profiles", {
      profile: { name: `Lista ${i + 1}`, source: "csv", file_path: staged.path, mapping: { barcode: 0, name: 1, price: 2, unit: -1 } },
    });
  }
  return `${PROFILES} saved imports`;
}

async function main() {
  const server = new ServerProcess();
  await server.start();
  const browser = await launchBrowser();
  try {
    const api = new Api(server, PASSWORD);
    await api.setUp();
    await api.call("PUT", "/api/tutorial", {});
    let seeded;
    try {
      seeded = await seedProfiles(server, api);
    } catch (err) {
      seeded = `no saved imports (${err.message.split("\n")[0]})`;
    }
    const cookie = await new Api(server, PASSWORD).sessionCookie();
    const times = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(browser, { cookies: [cookie] });
      const started = performance.now();
      await page.goto(`${server.url}#import`);
      await page.waitForFunction(() => {
        const list = document.getElementById("saved-import-list");
        return !document.getElementById("import-page").hidden &&
          (list.children.length > 0 || document.getElementById("saved-import-error").textContent !== "");
      }, null, { polling: 5 });
      times.push(performance.now() - started);
      await page.context().close();
    }
    const median = [...times].sort((a, b) => a - b)[RUNS >> 1];
    console.log(`navigation to ready import view (${seeded}), ${RUNS} runs: median ${median.toFixed(0)} ms, ` +
      `min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`);
    const files = await panelBytes(server);
    const total = files.reduce((sum, [, size]) => sum + size, 0);
    console.log(`panel files as served: ${files.map(([name, size]) => `${name} ${size}`).join(", ")}; total ${total} bytes`);
  } finally {
    await browser.close();
    await server.dispose();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
