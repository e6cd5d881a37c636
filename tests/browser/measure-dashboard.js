// Measures what the tests never time: how long the panel takes from navigation to a filled-in
// dashboard with 50,000 products in the catalogue, and how many bytes the panel's files weigh.
// Run: node measure-dashboard.js   (VANTELORA_BIN chooses the executable, as for the tests)
"use strict";
const { execFileSync } = require("node:child_process");
const { Api } = require("./lib/api");
const { launchBrowser, openPage } = require("./lib/browser");
const { PASSWORD } = require("./lib/panel");
const { ServerProcess } = require("./lib/server");

const PRODUCTS = 50000;
const RUNS = 7;

function catalogue() {
  return Array.from({ length: PRODUCTS }, (_, i) => ({
    barcode: `789${String(i).padStart(10, "0")}`,
    name: `Produto de teste ${i + 1}`,
    price: 1 + (i % 5000) / 100,
    unit: "un",
  }));
}

// Through the bulk import when the server has it, else straight into the database file.
async function seed(server, api) {
  const started = Date.now();
  try {
    await api.importProducts(catalogue());
    return `POST /api/products/import (${Date.now() - started} ms)`;
  } catch (err) {
    await server.stop();
    execFileSync("sqlite3", [server.dataFile, `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS - 1})
      INSERT INTO products (barcode, name, price, unit, updated_at)
      SELECT printf('789%010d', i), 'Produto de teste ' || (i + 1), 1 + (i % 5000) / 100.0, 'un', '2025-03-07T12:00:00Z' FROM n;`]);
    await server.start();
    return `sqlite3 on the data file (bulk import unavailable: ${err.message.split("\n")[0]})`;
  }
}

// The panel's files as the server serves them (app.js joined from its parts).
const PANEL_FILES = ["/", "/style.css", "/app.js", "/terminals.js", "/tutorial.js", "/img/terminal.webp", "/img/reset-code.svg"];

async function panelBytes(server) {
  const sizes = [];
  for (const file of PANEL_FILES) {
    const response = await fetch(new URL(file, server.url));
    sizes.push([file, (await response.arrayBuffer()).byteLength]);
  }
  return sizes;
}

async function main() {
  const server = new ServerProcess();
  await server.start();
  const browser = await launchBrowser();
  try {
    const api = new Api(server, PASSWORD);
    await api.setUp();
    console.log(`seeded ${PRODUCTS} products via ${await seed(server, api)}`);
    const cookie = await new Api(server, PASSWORD).sessionCookie();

    const times = [];
    const apiTimes = [];
    for (let run = 0; run < RUNS; run++) {
      const page = await openPage(browser, { cookies: [cookie] });
      const started = performance.now();
      await page.goto(server.url);
      await page.waitForFunction((count) =>
        document.getElementById("product-count").textContent === count &&
        document.getElementById("lookup-count").textContent !== "—" &&
        document.getElementById("product-summary").textContent.startsWith("Mostrando 1–50"),
      PRODUCTS.toLocaleString("pt-BR"), { polling: 5 });
      times.push(performance.now() - started);
      // The server's share: the slower of the two API calls that fill the page.
      apiTimes.push(await page.evaluate(() => Math.max(...performance.getEntriesByType("resource")
        .filter((entry) => /\/api\/(dashboard|products)/.test(entry.name))
        .map((entry) => entry.responseEnd - entry.requestStart))));
      await page.context().close();
    }
    const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
    console.log(`navigation to filled dashboard, ${RUNS} runs: median ${median(times).toFixed(0)} ms, ` +
      `min ${Math.min(...times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms; ` +
      `slower of /api/dashboard and /api/products: median ${median(apiTimes).toFixed(0)} ms`);

    const files = await panelBytes(server);
    const total = files.reduce((sum, [, size]) => sum + size, 0);
    console.log(`panel files: ${files.map(([name, size]) => `${name} ${size}`).join(", ")}; total ${total} bytes`);
  } finally {
    await browser.close();
    await server.dispose();
  }
}

if (require.main === module) main().catch((err) => {
  console.error(err);
  process.exit(1);
});

module.exports = { panelBytes };
