/* ---------- Price history ---------- */
// A product's changes, opened from the products view, and the "Preços alterados" view: the products whose
// price changed since a day, whose new labels the owner prints.

const SOURCE_LABELS = {
  edit: "Edição manual",
  bulk: "Importação pela API",
  file: "Arquivo",
  database: "Banco de dados",
  saved: "Importação salva",
  scheduled: "Importação agendada",
  bling: "Bling",
  undo: "Importação desfeita",
};

function changeSourceLabel(source, name) {
  const label = SOURCE_LABELS[source] ?? "Desconhecida";
  return name ? `${label}: ${name}` : label;
}

// "Preço R$ 4,99 → R$ 5,49 · Nome ... → ..." for what a change altered.
function describeChange(change) {
  const before = change.before;
  const after = change.after;
  if (!before) return `Cadastrado: ${after.name} · ${money(after.price)} / ${after.unit}`;
  if (!after) return `Excluído (era ${before.name} · ${money(before.price)})`;
  const parts = [];
  if (before.price !== after.price) parts.push(`Preço ${money(before.price)} → ${money(after.price)}`);
  if (before.name !== after.name) parts.push(`Nome "${before.name}" → "${after.name}"`);
  if (before.unit !== after.unit) parts.push(`Unidade ${before.unit} → ${after.unit}`);
  return parts.join(" · ");
}

const productHistory = { dialog: null };

function productHistoryDialog() {
  if (productHistory.dialog) return productHistory.dialog;
  const dialog = document.createElement("dialog");
  dialog.id = "product-history-dialog";
  dialog.className = "dialog dialog-wide";
  dialog.setAttribute("aria-labelledby", "product-history-title");
  dialog.innerHTML = `<div class="dialog-form">
    <div class="dialog-heading">
      <div>
        <p class="eyebrow">HISTÓRICO DE ALTERAÇÕES</p>
        <h2 id="product-history-title"></h2>
      </div>
      <button class="icon-btn" type="button" data-history-close aria-label="Fechar">×</button>
    </div>
    <div class="table-wrap">
      <table class="data-table">
        <thead><tr><th>QUANDO</th><th>ALTERAÇÃO</th><th>ORIGEM</th></tr></thead>
        <tbody id="product-history-rows"></tbody>
      </table>
    </div>
  </div>`;
  document.body.append(dialog);
  dialog.querySelector("[data-history-close]").addEventListener("click", () => dialog.close());
  productHistory.dialog = dialog;
  return dialog;
}

async function openProductHistory(product) {
  const dialog = productHistoryDialog();
  byId("product-history-title").textContent = `${product.name} (${product.barcode})`;
  const rows = byId("product-history-rows");
  rows.innerHTML = `<tr><td colspan="3">Carregando…</td></tr>`;
  openModal(dialog);
  try {
    const changes = await request(`/api/products/${encodeURIComponent(product.barcode)}/history`);
    rows.innerHTML = changes.length === 0
      ? `<tr><td colspan="3">Nenhuma alteração registrada no último ano.</td></tr>`
      : changes.map((change) => `<tr data-change="${escapeHTML(change.id)}">
          <td>${escapeHTML(dateTime(change.at))}</td>
          <td>${escapeHTML(describeChange(change))}</td>
          <td>${escapeHTML(changeSourceLabel(change.source, change.source_name))}${change.run ? ` (importação nº ${escapeHTML(change.run)})` : ""}</td>
        </tr>`).join("");
  } catch (err) {
    rows.innerHTML = `<tr><td colspan="3">${escapeHTML(err.message)}</td></tr>`;
  }
}

const priceChangesView = { items: [], loads: 0 };

// The date input's day, as the first instant of that day here: the server compares instants.
function dayStart(value) {
  const [year, month, day] = value.split("-").map(Number);
  return new Date(year, month - 1, day).toISOString();
}

function todayValue() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

async function loadPriceChanges() {
  const since = byId("price-changes-since");
  if (!since.value) since.value = todayValue();
  const query = new URLSearchParams({ since: dayStart(since.value) });
  const source = byId("price-changes-source").value;
  if (source) query.set("source", source);
  const load = ++priceChangesView.loads;
  const items = await request(`/api/price-changes?${query}`);
  if (load !== priceChangesView.loads) return;
  priceChangesView.items = items;
  byId("price-change-rows").innerHTML = items.map((item) => `<tr data-repriced="${escapeHTML(item.barcode)}">
      <td><div class="product-name" title="${escapeHTML(item.name)}">${escapeHTML(item.name)}</div><div class="product-unit">Unidade: ${escapeHTML(item.unit)}</div></td>
      <td data-label="Código de barras"><span class="barcode-tag">${escapeHTML(item.barcode)}</span></td>
      <td data-label="Antes">${item.old_price === undefined ? "novo" : escapeHTML(money(item.old_price))}</td>
      <td data-label="Agora" class="${item.old_price === undefined || item.new_price > item.old_price ? "price-up" : "price-down"}">${escapeHTML(money(item.new_price))}</td>
      <td data-label="Quando">${escapeHTML(dateTime(item.at))}</td>
      <td data-label="Origem">${escapeHTML(changeSourceLabel(item.source, item.source_name))}</td>
    </tr>`).join("");
  byId("empty-price-changes").hidden = items.length > 0;
  byId("price-changes-summary").textContent =
    `${grouped(items.length)} ${plural(items.length, "produto com preço alterado", "produtos com preço alterado")}`;
  byId("price-changes-print").disabled = items.length === 0;
}

function printRepricedLabels() {
  if (typeof window.printLabels !== "function") {
    showToast("A impressão de etiquetas não está disponível.", true);
    return;
  }
  window.printLabels(priceChangesView.items.map((item) => ({
    barcode: item.barcode, name: item.name, price: item.new_price, unit: item.unit,
  })));
}

function bindPriceChanges() {
  const sources = byId("price-changes-source");
  sources.innerHTML = `<option value="">Todas as origens</option>` + Object.entries(SOURCE_LABELS)
    .map(([value, label]) => `<option value="${escapeHTML(value)}">${escapeHTML(label)}</option>`).join("");
  const reload = () => loadPriceChanges().catch(showErrorToast);
  byId("price-changes-since").addEventListener("change", reload);
  sources.addEventListener("change", reload);
  byId("price-changes-print").addEventListener("click", printRepricedLabels);
}

defineView("price-changes", { bind: bindPriceChanges, enter: () => loadPriceChanges().catch(showErrorToast) });
