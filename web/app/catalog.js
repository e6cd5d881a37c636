/* ---------- Dashboard, top 10 and not-found list ---------- */

// Loads may overlap (search, paging, the periodic reload): only the latest one started reaches the
// screen, so a slow older answer never replaces a newer one.
const dashboardView = { loads: 0 };

async function loadDashboard() {
  const load = ++dashboardView.loads;
  const data = await request("/api/dashboard");
  if (load !== dashboardView.loads) return;
  byId("product-count").textContent = grouped(data.product_count);
  byId("lookup-count").textContent = grouped(data.lookup_count);
  renderTopProducts(data.top_products ?? []);
  renderNotFound(data.not_found ?? [], data.not_found_count ?? 0);
  // An unreachable server is the health check's to report; the card keeps its last reading meanwhile.
  loadReaderCard().catch(() => {});
}

// The reader card says what the server and the terminals do: green only while the server answers and
// at least one terminal is communicating. terminals: the last list read, null before the first.
const readerCard = { terminals: null };

async function loadReaderCard() {
  const list = await request("/api/terminals");
  readerCard.terminals = list.terminals ?? [];
  renderReaderCard();
}

function readerCardState() {
  const terminals = readerCard.terminals;
  if (serverStatus.online === false) return { text: "Offline", caption: "servidor offline", tone: "down" };
  if (serverStatus.online === null || terminals === null) return { text: "—", caption: "verificando", tone: "" };
  if (terminals.length === 0) return { text: "Ausente", caption: "nenhum terminal", tone: "waiting" };
  if (!terminals.some((terminal) => terminal.online)) return { text: "Inativo", caption: "sem comunicação", tone: "down" };
  return { text: "Pronto", caption: "API disponível", tone: "ready" };
}

function renderReaderCard() {
  const state = readerCardState();
  const value = byId("reader-state");
  value.textContent = state.text;
  for (const tone of ["ready", "waiting", "down"]) value.classList.toggle(`reader-${tone}`, tone === state.tone);
  byId("reader-state-caption").textContent = state.caption;
}

function renderTopProducts(items) {
  byId("recent-list").innerHTML = items.map((item, index) => {
    const lookups = Number(item.lookups) || 0;
    return `<li>
      <span class="rank-tile">${index + 1}º</span>
      <div class="top-info">
        <div class="top-name" title="${escapeHTML(item.name)}">${escapeHTML(item.name)}</div>
        <div class="top-meta"><span class="top-barcode">${escapeHTML(item.barcode)}</span> · <span class="top-price">${escapeHTML(money(item.price))}</span></div>
      </div>
      <span class="top-count">${escapeHTML(grouped(lookups))} ${plural(lookups, "consulta", "consultas")}</span>
    </li>`;
  }).join("");
  byId("empty-history").hidden = items.length > 0;
}

function renderNotFound(items, total) {
  byId("not-found-count").textContent = grouped(total);
  byId("not-found-rows").innerHTML = items.map((item) => {
    const barcode = escapeHTML(item.barcode);
    return `<tr>
      <td data-label="Código de barras"><code>${barcode}</code></td>
      <td data-label="Consultas" class="numeric">${escapeHTML(grouped(item.attempts))}</td>
      <td data-label="Última consulta">${escapeHTML(dateTime(item.last_seen_at))}</td>
      <td class="cell-actions">
        <button class="btn btn-outline btn-small" type="button" data-missed-action="register" data-barcode="${barcode}">Cadastrar</button>
        <button class="btn btn-outline btn-small" type="button" data-missed-action="dismiss" data-barcode="${barcode}">Dispensar</button>
      </td>
    </tr>`;
  }).join("");
  byId("empty-not-found").hidden = items.length > 0;
}

async function onNotFoundClick(event) {
  const button = event.target.closest("[data-missed-action]");
  if (!button) return;
  const barcode = button.dataset.barcode;
  if (button.dataset.missedAction === "register") {
    openProductDialog();
    byId("product-barcode").value = barcode;
    byId("product-name").focus();
    return;
  }
  button.disabled = true;
  try {
    await request(`/api/missed/${encodeURIComponent(barcode)}`, { method: "DELETE" });
    await refresh();
  } catch (err) {
    showErrorToast(err);
    button.disabled = false;
  }
}

/* ---------- Products ---------- */

// items: the page shown; editing: the barcode in the dialog (null while creating);
// abort: cancels the products request in flight when a newer one starts.
const productsView = { items: [], page: 1, pages: 1, editing: null, searchTimer: 0, loads: 0, abort: null };

function searchText() {
  return byId("search").value.trim();
}

// A newer load cancels the older one, so a slow answer to an old search never reaches the screen.
// The table fades while a load runs.
async function loadProducts(query = "", page = productsView.page) {
  const load = ++productsView.loads;
  productsView.abort?.abort();
  const abort = new AbortController();
  productsView.abort = abort;
  const params = new URLSearchParams({ page: String(page), page_size: String(PRODUCTS_PAGE_SIZE) });
  if (query !== "") params.set("q", query);
  const table = byId("products-table");
  table.setAttribute("aria-busy", "true");
  let info;
  let ignoringAccents = false;
  try {
    info = await request(`/api/products?${params}`, { signal: abort.signal });
    // Nothing as typed: the same search again without accents ("acucar" finds "Açúcar"), and said so.
    if (query !== "" && Number(info.total) === 0) {
      params.set("ignore_accents", "1");
      const forgiving = await request(`/api/products?${params}`, { signal: abort.signal });
      if (Number(forgiving.total) > 0) {
        info = forgiving;
        ignoringAccents = true;
      }
    }
  } catch (err) {
    if (abort.signal.aborted) return;
    throw err;
  } finally {
    if (load === productsView.loads) table.removeAttribute("aria-busy");
  }
  if (load !== productsView.loads) return;
  productsView.items = info.items ?? [];
  productsView.page = info.page;
  productsView.pages = info.pages;
  renderProducts(productsView.items, info);
  byId("search-accents-note").hidden = !ignoringAccents;

  // The card always counts the whole catalogue, not the matches of a search.
  if (query === "") {
    byId("product-count").textContent = grouped(info.total);
    return;
  }
  const dashboard = await request("/api/dashboard");
  if (load === productsView.loads) byId("product-count").textContent = grouped(dashboard.product_count);
}

function refresh() {
  return Promise.all([loadDashboard(), loadProducts(searchText(), productsView.page)]);
}

function renderProducts(items, info) {
  byId("product-rows").innerHTML = items.map((product) => {
    const name = escapeHTML(product.name);
    const barcode = escapeHTML(product.barcode);
    const ticked = isTickedForLabels(product.barcode) ? " checked" : "";
    return `<tr>
      <td><div class="product-name" title="${name}">${name}</div><div class="product-unit">Unidade: ${escapeHTML(product.unit || "un")}</div></td>
      <td data-label="Código de barras"><span class="barcode-tag">${barcode}</span></td>
      <td data-label="Preço">${escapeHTML(money(product.price))}</td>
      <td data-label="Atualizado">${escapeHTML(dateTime(product.updated_at))}</td>
      <td class="cell-actions">
        <input class="label-tick" type="checkbox" title="Marcar para etiquetas" aria-label="Marcar ${name} para etiquetas" data-barcode="${barcode}"${ticked}>
        <button class="icon-btn" type="button" title="Histórico de alterações" aria-label="Histórico de ${name}" data-action="history" data-barcode="${barcode}">◷</button>
        <button class="icon-btn" type="button" title="Editar" aria-label="Editar ${name}" data-action="edit" data-barcode="${barcode}">✎</button>
        <button class="icon-btn icon-delete" type="button" title="Excluir" aria-label="Excluir ${name}" data-action="delete" data-barcode="${barcode}">⌫</button>
      </td>
    </tr>`;
  }).join("");
  byId("empty-products").hidden = items.length > 0;

  const total = Number(info.total) || 0;
  const first = (info.page - 1) * info.page_size + 1;
  const last = first + items.length - 1;
  byId("product-summary").textContent = total === 0
    ? "0 produtos encontrados"
    : `Mostrando ${grouped(first)}–${grouped(last)} de ${grouped(total)} ${plural(total, "produto", "produtos")}`;
  byId("products-page").textContent = `${info.page} / ${info.pages}`;
  byId("products-prev").disabled = info.page <= 1;
  byId("products-next").disabled = info.page >= info.pages;
  showTickedCount();
}

function changeProductsPage(delta) {
  const next = Math.min(Math.max(productsView.page + delta, 1), productsView.pages);
  if (next === productsView.page) return;
  loadProducts(searchText(), next).catch(showErrorToast);
}

function onSearchInput() {
  clearTimeout(productsView.searchTimer);
  productsView.searchTimer = setTimeout(() => loadProducts(searchText(), 1).catch(showErrorToast), SEARCH_DEBOUNCE_MS);
}

async function onProductRowClick(event) {
  const button = event.target.closest("[data-action]");
  if (!button) return;
  const product = productsView.items.find((item) => item.barcode === button.dataset.barcode);
  if (!product) return;
  if (button.dataset.action === "edit") {
    openProductDialog(product);
    return;
  }
  if (button.dataset.action === "history") {
    openProductHistory(product);
    return;
  }
  const confirmed = await confirmDialog(`Excluir "${product.name}" do catálogo? Esta ação não pode ser desfeita.`);
  if (!confirmed) return;
  try {
    await request(`/api/products/${encodeURIComponent(product.barcode)}`, { method: "DELETE" });
    showToast("Produto excluído com sucesso.");
    await refresh();
  } catch (err) {
    showErrorToast(err);
  }
}

/* ---------- Product dialog and price entry ---------- */

// Cents written the Brazilian way: 123456 → "1.234,56", 5 → "0,05".
function formatPriceInput(cents) {
  if (cents === 0) return "0,00";
  if (typeof cents !== "number" || !Number.isFinite(cents) || cents <= 0) return "";
  const digits = BigInt(Math.round(cents)).toString().padStart(3, "0");
  const whole = digits.slice(0, -2).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${whole},${digits.slice(-2)}`;
}

// The price fills from the right like a till: typing 1, 2, 3 shows 0,01, 0,12, 1,23.
function onPriceInput(event) {
  const field = event.target;
  const digits = field.value.replace(/\D/g, "").replace(/^0+/, "").slice(0, MAX_PRICE_DIGITS);
  field.value = digits === "" ? "" : formatPriceInput(Number(digits));
}

function readPriceInput(text) {
  return Number(text.replaceAll(".", "").replace(",", "."));
}

function openProductDialog(product = null) {
  productsView.editing = product ? product.barcode : null;
  byId("dialog-title").textContent = product ? "Editar produto" : "Novo produto";
  const barcode = byId("product-barcode");
  barcode.disabled = product !== null;
  barcode.value = product?.barcode ?? "";
  byId("product-name").value = product?.name ?? "";
  byId("product-price").value = product ? formatPriceInput(Math.round(Number(product.price) * 100)) : "";
  byId("product-unit").value = product?.unit || "un";
  byId("form-error").textContent = "";
  openModal(byId("product-dialog"));
  (product ? byId("product-name") : barcode).focus();
}

// The product that already has this barcode, if any. The search matches substrings of barcodes and
// names, so the exact barcode is looked for page by page among the matches.
async function findProduct(barcode) {
  for (let page = 1, pages = 1; page <= pages; page++) {
    const params = new URLSearchParams({ page: String(page), page_size: "200", q: barcode });
    const info = await request(`/api/products?${params}`);
    const found = (info.items ?? []).find((item) => item.barcode === barcode);
    if (found) return found;
    pages = Number(info.pages) || 1;
  }
  return null;
}

async function saveProduct(event) {
  event.preventDefault();
  const editing = productsView.editing !== null;
  const product = {
    barcode: byId("product-barcode").value.trim(),
    name: byId("product-name").value.trim(),
    price: readPriceInput(byId("product-price").value),
    unit: byId("product-unit").value.trim() || "un",
  };
  const button = event.submitter;
  byId("form-error").textContent = "";
  if (button) button.disabled = true;
  let replaced = false;
  try {
    // The API creates or overwrites by barcode, so a new product whose barcode exists would silently
    // replace that product: ask first.
    const existing = editing || product.barcode === "" ? null : await findProduct(product.barcode);
    if (existing) {
      const replace = await confirmDialog(
        `O código ${product.barcode} já está cadastrado para "${existing.name}". Substituir esse produto pelos dados informados?`,
        "Produto já cadastrado", "Substituir");
      if (!replace) return;
      replaced = true;
    }
    await request(editing ? `/api/products/${encodeURIComponent(productsView.editing)}` : "/api/products", {
      method: editing ? "PUT" : "POST",
      body: JSON.stringify(product),
    });
  } catch (err) {
    byId("form-error").textContent = err.message;
    return;
  } finally {
    if (button) button.disabled = false;
  }
  byId("product-dialog").close();
  showToast(editing || replaced ? "Produto atualizado com sucesso." : "Produto cadastrado com sucesso.");
  await refresh().catch(showErrorToast);
}

function bindCatalog() {
  byId("add-product-top").addEventListener("click", () => openProductDialog());
  byId("add-product").addEventListener("click", () => openProductDialog());
  byId("close-dialog").addEventListener("click", () => byId("product-dialog").close());
  byId("cancel-dialog").addEventListener("click", () => byId("product-dialog").close());
  byId("product-form").addEventListener("submit", saveProduct);
  byId("product-price").addEventListener("input", onPriceInput);
  byId("product-rows").addEventListener("click", onProductRowClick);
  byId("not-found-rows").addEventListener("click", onNotFoundClick);
  byId("search").addEventListener("input", onSearchInput);
  byId("products-prev").addEventListener("click", () => changeProductsPage(-1));
  byId("products-next").addEventListener("click", () => changeProductsPage(1));
}

defineView("products", { bind: bindCatalog });
