/* ---------- Shelf labels ---------- */
// printLabels(products) opens the print view: the labels laid out on the chosen sheet, printed by the
// browser's own print (the styles' @page sizes the paper). Any view may call it with products as
// [{ barcode, name, price, unit }]; the products view calls it with the ticked products or a search's.
// Bars are drawn as SVG by the vendored JsBarcode (vendor/jsbarcode), so they print as vectors.

// Sheets and roll: labels per page, and the class that sizes page and labels.
const LABEL_LAYOUTS = {
  "a4-3x8": { perPage: 24, className: "layout-a4-3x8" },
  "a4-2x5": { perPage: 10, className: "layout-a4-2x5" },
  "roll-60": { perPage: 1, className: "layout-roll-60" },
};
const LABEL_LAYOUT_KEY = "vantelora-label-layout";
// A search prints at most this many labels (20 sheets of 24); ticked products are printed all.
const MAX_SEARCH_LABELS = 480;

// The products ticked in the products view, by barcode, kept across pages and searches.
const labelsView = { products: [], ticked: new Map() };

// The symbology for a code: the retail ones where the digits fit and the check digit is right (the
// library checks it), else Code 128, which carries any printable ASCII text.
function labelFormats(code) {
  const retail = { 13: "EAN13", 12: "UPC", 8: "EAN8" }[code.length];
  const formats = retail && /^\d+$/.test(code) ? [retail] : [];
  if (/^[\x20-\x7E]+$/.test(code)) formats.push("CODE128");
  return formats;
}

// Draws the bars into svg; false when no symbology can carry the code.
function drawLabelBarcode(svg, code) {
  for (const format of labelFormats(code)) {
    try {
      // Margins of 11 modules: the quiet zone a scanner needs on each side of the bars.
      JsBarcode(svg, code, { format, width: 2, height: 60, margin: 0, marginLeft: 22, marginRight: 22, fontSize: 16, textMargin: 2, background: "#ffffff" });
      svg.dataset.format = format;
      return true;
    } catch {
      // Not valid in this symbology (a wrong check digit): the next one.
    }
  }
  return false;
}

function labelElement(product, date) {
  const label = document.createElement("article");
  label.className = "label";
  const name = document.createElement("div");
  name.className = "label-name";
  name.textContent = product.name;
  const price = document.createElement("div");
  price.className = "label-price";
  price.textContent = money(product.price);
  const meta = document.createElement("div");
  meta.className = "label-meta";
  meta.textContent = `${product.unit || "un"} · ${date}`;
  const code = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  code.classList.add("label-barcode");
  label.append(name, price, meta);
  if (drawLabelBarcode(code, String(product.barcode))) {
    label.append(code);
  } else {
    const plain = document.createElement("div");
    plain.className = "label-code";
    plain.textContent = product.barcode;
    label.append(plain);
  }
  return label;
}

function chosenLabelLayout() {
  const value = byId("labels-layout").value;
  return Object.hasOwn(LABEL_LAYOUTS, value) ? value : "a4-3x8";
}

function renderLabels() {
  const layout = LABEL_LAYOUTS[chosenLabelLayout()];
  const date = new Intl.DateTimeFormat("pt-BR").format(new Date());
  const sheets = [];
  for (let i = 0; i < labelsView.products.length; i += layout.perPage) {
    const sheet = document.createElement("div");
    sheet.className = `labels-sheet ${layout.className}`;
    for (const product of labelsView.products.slice(i, i + layout.perPage)) sheet.append(labelElement(product, date));
    sheets.push(sheet);
  }
  byId("labels-sheets").replaceChildren(...sheets);
  const count = labelsView.products.length;
  byId("labels-count").textContent = `${grouped(count)} ${plural(count, "etiqueta", "etiquetas")} · ${grouped(sheets.length)} ${plural(sheets.length, "página", "páginas")}`;
}

function printLabels(products) {
  labelsView.products = [...products];
  byId("labels-view").hidden = false;
  document.body.classList.add("labels-open");
  renderLabels();
  byId("labels-print").focus();
}
window.printLabels = printLabels;

function closeLabels() {
  byId("labels-view").hidden = true;
  document.body.classList.remove("labels-open");
  byId("labels-sheets").replaceChildren();
}

function onLabelLayoutChange() {
  localStorage.setItem(LABEL_LAYOUT_KEY, chosenLabelLayout());
  renderLabels();
}

/* Ticking products in the products view. */

function isTickedForLabels(barcode) {
  return labelsView.ticked.has(barcode);
}

function showTickedCount() {
  const count = labelsView.ticked.size;
  byId("print-labels").textContent = count > 0 ? `Imprimir etiquetas (${grouped(count)})` : "Imprimir etiquetas";
  const onPage = productsView.items.filter((item) => labelsView.ticked.has(item.barcode)).length;
  byId("tick-page").checked = onPage > 0 && onPage === productsView.items.length;
}

function tickProduct(product, ticked) {
  if (ticked) labelsView.ticked.set(product.barcode, product);
  else labelsView.ticked.delete(product.barcode);
}

function onLabelTick(event) {
  const box = event.target.closest(".label-tick");
  if (!box) return;
  const product = productsView.items.find((item) => item.barcode === box.dataset.barcode);
  if (product) tickProduct(product, box.checked);
  showTickedCount();
}

function onTickPage(event) {
  for (const product of productsView.items) tickProduct(product, event.target.checked);
  for (const box of document.querySelectorAll("#product-rows .label-tick")) box.checked = event.target.checked;
  showTickedCount();
}

// Every product of a search, page by page, up to MAX_SEARCH_LABELS; more is said in a toast.
async function searchedProducts(query) {
  const products = [];
  for (let page = 1; products.length < MAX_SEARCH_LABELS; page++) {
    const answer = await request(`/api/products?page=${page}&page_size=200&q=${encodeURIComponent(query)}`);
    products.push(...answer.items);
    if (answer.page >= answer.pages) {
      return products;
    }
  }
  showToast(`A busca tem mais de ${grouped(MAX_SEARCH_LABELS)} produtos: só os ${grouped(MAX_SEARCH_LABELS)} primeiros serão impressos.`);
  return products.slice(0, MAX_SEARCH_LABELS);
}

// The ticked products, or else those of the search.
async function printProductLabels() {
  if (labelsView.ticked.size > 0) {
    printLabels(labelsView.ticked.values());
    return;
  }
  const query = searchText();
  if (query === "") {
    showToast("Marque os produtos ou faça uma busca para imprimir etiquetas.", true);
    return;
  }
  const products = await searchedProducts(query);
  if (products.length === 0) {
    showToast("Nenhum produto encontrado para esta busca.", true);
    return;
  }
  printLabels(products);
}

function bindLabels() {
  const saved = localStorage.getItem(LABEL_LAYOUT_KEY);
  if (Object.hasOwn(LABEL_LAYOUTS, saved ?? "")) byId("labels-layout").value = saved;
  byId("labels-layout").addEventListener("change", onLabelLayoutChange);
  byId("labels-print").addEventListener("click", () => window.print());
  byId("labels-close").addEventListener("click", closeLabels);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !byId("labels-view").hidden && !document.querySelector("dialog[open]")) closeLabels();
  });
  byId("print-labels").addEventListener("click", () => printProductLabels().catch(showErrorToast));
  byId("product-rows").addEventListener("change", onLabelTick);
  byId("tick-page").addEventListener("change", onTickPage);
}
