"use strict";
// The panel's core (API requests with one shared sign-in, dialogs, toast, navigation, server status)
// and the catalogue views: dashboard, products, top 10, not-found barcodes and the product dialog.
// terminals.js and tutorial.js share this global scope and call the functions named in their headers.

const byId = (id) => document.getElementById(id);

const DEFAULT_ADMIN_PASSWORD = "kevor";
const PRODUCTS_PAGE_SIZE = 50;
const MAX_PRICE_DIGITS = 11;
const TOAST_MS = 3200;
const STATUS_INTERVAL_MS = 5000;
const STATUS_TIMEOUT_MS = 3000;
const DASHBOARD_INTERVAL_MS = 15000;
const SEARCH_DEBOUNCE_MS = 220;

const numberFormat = new Intl.NumberFormat("pt-BR");
const moneyFormat = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" });
const dateTimeFormat = new Intl.DateTimeFormat("pt-BR", { dateStyle: "short", timeStyle: "short" });

/* ---------- Shared helpers ---------- */

const HTML_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function escapeHTML(value) {
  return String(value ?? "").replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function money(value) {
  return moneyFormat.format(Number(value));
}

function grouped(value) {
  return numberFormat.format(Number(value) || 0);
}

function dateTime(text) {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? "—" : dateTimeFormat.format(date);
}

function plural(count, one, many) {
  return count === 1 ? one : many;
}

/* ---------- Requests and sign-in ---------- */

// fetch with a Portuguese message when the server cannot be reached at all.
async function send(path, init) {
  try {
    return await fetch(path, init);
  } catch (err) {
    if (err.name === "AbortError" || err.name === "TimeoutError") throw err;
    throw new Error("Não foi possível conectar ao servidor.");
  }
}

async function errorMessage(response) {
  try {
    const body = await response.json();
    if (body && typeof body.error === "string" && body.error !== "") return body.error;
  } catch {
    // Not JSON: the guard and the per-item 404s answer in plain text.
  }
  return `Erro ${response.status} ao comunicar com o servidor`;
}

async function request(path, options = {}) {
  const init = { ...options, headers: new Headers(options.headers) };
  if (init.body != null && !(init.body instanceof FormData) && !init.headers.has("Content-Type")) {
    init.headers.set("Content-Type", "application/json");
  }
  let response = await send(path, init);
  if (response.status === 401 && path !== "/api/login") {
    await requireLogin();
    response = await send(path, init);
  }
  if (!response.ok) throw new Error(await errorMessage(response));
  if (response.status === 204) return undefined;
  return response.json();
}

let pendingSignIn = null;

// Every request that meets 401 waits on the same sign-in, so one dialog serves them all.
function requireLogin() {
  pendingSignIn ??= signIn().finally(() => {
    pendingSignIn = null;
  });
  return pendingSignIn;
}

async function signIn() {
  let setup = {};
  try {
    const response = await fetch("/api/setup", { cache: "no-store" });
    if (response.ok) setup = await response.json();
  } catch {
    // Counts as an empty answer: the login dialog is shown.
  }
  if (setup?.needs_setup === true) await showSetupDialog();
  else await showLoginDialog();
}

// The sign-in dialogs must stay open until the flow succeeds.
function blockEscape(dialog) {
  dialog.addEventListener("cancel", (event) => event.preventDefault());
  dialog.addEventListener("keydown", (event) => {
    if (event.key === "Escape") event.preventDefault();
  });
}

let loginResolve = null;

function showLoginDialog() {
  return new Promise((resolve) => {
    loginResolve = resolve;
    byId("login-error").textContent = "";
    openModal(byId("login-dialog"));
    byId("login-password").focus();
  });
}

async function submitLogin(event) {
  event.preventDefault();
  const error = byId("login-error");
  const button = byId("login-submit");
  error.textContent = "";
  button.disabled = true;
  try {
    await request("/api/login", {
      method: "POST",
      body: JSON.stringify({ username: byId("login-username").value, password: byId("login-password").value }),
    });
    byId("login-password").value = "";
    byId("login-dialog").close();
    loginResolve?.();
    loginResolve = null;
  } catch (err) {
    error.textContent = err.message;
  } finally {
    button.disabled = false;
  }
}

let firstPasswordSave = null;

// The first-password dialog serves the set-up and the replacement of the weak default;
// each opening brings its own save step.
function openFirstPasswordDialog(save) {
  return new Promise((resolve) => {
    firstPasswordSave = async (password) => {
      await save(password);
      byId("first-password-dialog").close();
      showToast("Senha criada com sucesso.");
      resolve();
    };
    byId("first-password-form").reset();
    byId("first-password-error").textContent = "";
    openModal(byId("first-password-dialog"));
    byId("first-new-password").focus();
  });
}

async function submitFirstPassword(event) {
  event.preventDefault();
  const error = byId("first-password-error");
  const button = byId("first-password-submit");
  const password = byId("first-new-password").value;
  error.textContent = "";
  if (password !== byId("first-confirm-password").value) {
    error.textContent = "As senhas não conferem.";
    return;
  }
  button.disabled = true;
  try {
    await firstPasswordSave(password);
  } catch (err) {
    error.textContent = err.message;
  } finally {
    button.disabled = false;
  }
}

function showSetupDialog() {
  return openFirstPasswordDialog((password) =>
    request("/api/setup", { method: "POST", body: JSON.stringify({ password }) }));
}

async function requireNewPassword() {
  let state;
  try {
    state = await request("/api/admin/password");
  } catch {
    return;
  }
  if (state?.default_password !== true) return;
  await openFirstPasswordDialog(async (password) => {
    if (password === DEFAULT_ADMIN_PASSWORD) throw new Error("Escolha uma senha diferente da inicial.");
    await request("/api/admin/password", {
      method: "PUT",
      body: JSON.stringify({ current_password: DEFAULT_ADMIN_PASSWORD, new_password: password }),
    });
  });
}

/* ---------- Dialogs and toast ---------- */

function openModal(dialog) {
  if (!dialog.open) dialog.showModal();
}

let confirmResolve = null;

function settleConfirm(answer) {
  const resolve = confirmResolve;
  confirmResolve = null;
  resolve?.(answer);
}

function confirmDialog(message, title = "Confirmar exclusão", confirmLabel = "Excluir") {
  settleConfirm(false);
  byId("confirm-title").textContent = title;
  byId("confirm-message").textContent = message;
  byId("confirm-ok").textContent = confirmLabel;
  return new Promise((resolve) => {
    confirmResolve = resolve;
    openModal(byId("confirm-dialog"));
    byId("confirm-cancel").focus();
  });
}

function bindConfirmDialog() {
  const dialog = byId("confirm-dialog");
  byId("confirm-form").addEventListener("submit", (event) => {
    event.preventDefault();
    settleConfirm(true);
    dialog.close();
  });
  byId("confirm-cancel").addEventListener("click", () => dialog.close());
  // Cancelar, Escape and any other way of closing answer no.
  dialog.addEventListener("close", () => settleConfirm(false));
}

let toastTimer = 0;

function showToast(message, error = false) {
  const toast = byId("toast");
  clearTimeout(toastTimer);
  toast.textContent = message;
  toast.classList.toggle("error", error);
  toast.classList.add("visible");
  toastTimer = setTimeout(() => toast.classList.remove("visible"), TOAST_MS);
}

function showErrorToast(err) {
  showToast(err.message, true);
}

/* ---------- Navigation ---------- */

// page: the section shown (the dashboard section by default); blocks: what that section shows.
// enter: work done each time the view is entered.
const VIEWS = {
  dashboard: {
    eyebrow: "BEM-VINDO AO VANTELORA",
    title: "Visão geral",
    subtitle: "Acompanhe seu catálogo e as consultas de preço em tempo real.",
    blocks: ["dashboard-stats", "history", "not-found-panel"],
  },
  products: {
    eyebrow: "CATÁLOGO",
    title: "Produtos",
    subtitle: "Gerencie, pesquise e importe os produtos disponíveis para consulta.",
    blocks: ["products"],
  },
  history: {
    eyebrow: "ATIVIDADE",
    title: "Mais consultados",
    subtitle: "Os 10 produtos mais consultados nos terminais nos últimos 7 dias.",
    blocks: ["history"],
  },
  terminals: {
    eyebrow: "DISPOSITIVOS",
    title: "Terminais",
    subtitle: "Leitores que já se conectaram a este servidor.",
    page: "terminals-page",
  },
  import: {
    eyebrow: "CATÁLOGO",
    title: "Importação de dados",
    subtitle: "Importe produtos de arquivos ou conecte uma base de dados existente.",
    page: "import-page",
  },
  settings: {
    eyebrow: "DISPOSITIVO",
    title: "Configurações",
    subtitle: "Preferências salvas neste servidor; esta tela não consulta a leitora.",
    page: "reader-settings-page",
  },
};
const PAGES = ["dashboard", "terminals-page", "import-page", "reader-settings-page"];
const DASHBOARD_BLOCKS = ["dashboard-stats", "products", "history", "not-found-panel"];

function navigateTo(id, smooth = true) {
  const view = Object.hasOwn(VIEWS, id) ? VIEWS[id] : null;
  const target = view && byId(view.page ?? id);
  const links = [...document.querySelectorAll("[data-nav-target]")];
  const link = links.find((candidate) => candidate.dataset.navTarget === id);
  if (!target || !link) return;

  for (const candidate of links) {
    candidate.classList.toggle("active", candidate === link);
    if (candidate === link) candidate.setAttribute("aria-current", "page");
    else candidate.removeAttribute("aria-current");
  }
  byId("page-eyebrow").textContent = view.eyebrow;
  byId("page-title").textContent = view.title;
  byId("page-subtitle").textContent = view.subtitle;

  const page = view.page ?? "dashboard";
  for (const section of PAGES) byId(section).hidden = section !== page;
  for (const block of DASHBOARD_BLOCKS) byId(block).hidden = !view.blocks?.includes(block);
  document.querySelector(".content-grid").classList.add("single-view");
  byId("breadcrumb-current").textContent = link.dataset.navLabel;

  view.enter?.();
  history.replaceState(null, "", `#${id}`);
  const top = target.getBoundingClientRect().top + window.scrollY - 18;
  window.scrollTo({ top: Math.max(0, top), behavior: smooth ? "smooth" : "auto" });
}

function viewFromFragment() {
  const fragment = location.hash.slice(1);
  return Object.hasOwn(VIEWS, fragment) ? fragment : null;
}

function bindNavigation() {
  for (const link of document.querySelectorAll("[data-nav-target]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      navigateTo(link.dataset.navTarget);
    });
  }
  // A fragment typed into the address bar of the open panel switches views as a fresh load would.
  window.addEventListener("hashchange", () => {
    const view = viewFromFragment();
    if (view) navigateTo(view);
  });
}

/* ---------- Server status ---------- */

let statusCheckRunning = false;

async function checkServerStatus() {
  if (statusCheckRunning) return;
  statusCheckRunning = true;
  let online = false;
  try {
    const response = await fetch("/healthz", { cache: "no-store", signal: AbortSignal.timeout(STATUS_TIMEOUT_MS) });
    online = response.ok && (await response.json())?.status === "ok";
  } catch {
    online = false;
  } finally {
    statusCheckRunning = false;
  }
  const indicator = byId("server-status");
  indicator.classList.remove("checking");
  indicator.classList.toggle("offline", !online);
  byId("server-status-text").textContent = online ? "Servidor online" : "Servidor offline";
}

/* ---------- Dashboard, top 10 and not-found list ---------- */

// Loads may overlap (search, paging, the periodic reload): only the latest one started reaches the
// screen, so a slow older answer never replaces a newer one.
let dashboardLoads = 0;

async function loadDashboard() {
  const load = ++dashboardLoads;
  const data = await request("/api/dashboard");
  if (load !== dashboardLoads) return;
  byId("product-count").textContent = grouped(data.product_count);
  byId("lookup-count").textContent = grouped(data.lookup_count);
  renderTopProducts(data.top_products ?? []);
  renderNotFound(data.not_found ?? [], data.not_found_count ?? 0);
}

function renderTopProducts(items) {
  byId("recent-list").innerHTML = items.map((item, index) => {
    const lookups = Number(item.lookups) || 0;
    return `<li>
      <span class="rank-tile">${index + 1}º</span>
      <div class="top-info">
        <div class="top-name" title="${escapeHTML(item.name)}">${escapeHTML(item.name)}</div>
        <div class="top-meta">${escapeHTML(item.barcode)} · ${escapeHTML(money(item.price))}</div>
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
      <td><code>${barcode}</code></td>
      <td class="numeric">${escapeHTML(grouped(item.attempts))}</td>
      <td>${escapeHTML(dateTime(item.last_seen_at))}</td>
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

let products = [];
let currentPage = 1;
let pageCount = 1;
let editingBarcode = null;
let searchTimer = 0;
let productLoads = 0;

function searchText() {
  return byId("search").value.trim();
}

async function loadProducts(query = "", page = currentPage) {
  const load = ++productLoads;
  const params = new URLSearchParams({ page: String(page), page_size: String(PRODUCTS_PAGE_SIZE) });
  if (query !== "") params.set("q", query);
  const info = await request(`/api/products?${params}`);
  if (load !== productLoads) return;
  products = info.items ?? [];
  currentPage = info.page;
  pageCount = info.pages;
  renderProducts(products, info);

  // The card always counts the whole catalogue, not the matches of a search.
  if (query === "") {
    byId("product-count").textContent = grouped(info.total);
    return;
  }
  const dashboard = await request("/api/dashboard");
  if (load === productLoads) byId("product-count").textContent = grouped(dashboard.product_count);
}

function refresh() {
  return Promise.all([loadDashboard(), loadProducts(searchText(), currentPage)]);
}

function renderProducts(items, info) {
  byId("product-rows").innerHTML = items.map((product) => {
    const name = escapeHTML(product.name);
    const barcode = escapeHTML(product.barcode);
    return `<tr>
      <td><div class="product-name" title="${name}">${name}</div><div class="product-unit">Unidade: ${escapeHTML(product.unit || "un")}</div></td>
      <td><span class="barcode-tag">${barcode}</span></td>
      <td>${escapeHTML(money(product.price))}</td>
      <td>${escapeHTML(dateTime(product.updated_at))}</td>
      <td class="cell-actions">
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
}

function changeProductsPage(delta) {
  const next = Math.min(Math.max(currentPage + delta, 1), pageCount);
  if (next === currentPage) return;
  loadProducts(searchText(), next).catch(showErrorToast);
}

function onSearchInput() {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => loadProducts(searchText(), 1).catch(showErrorToast), SEARCH_DEBOUNCE_MS);
}

async function onProductRowClick(event) {
  const button = event.target.closest("[data-action]");
  if (!button) return;
  const product = products.find((item) => item.barcode === button.dataset.barcode);
  if (!product) return;
  if (button.dataset.action === "edit") {
    openProductDialog(product);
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
  editingBarcode = product ? product.barcode : null;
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

async function saveProduct(event) {
  event.preventDefault();
  const editing = editingBarcode !== null;
  const product = {
    barcode: byId("product-barcode").value.trim(),
    name: byId("product-name").value.trim(),
    price: readPriceInput(byId("product-price").value),
    unit: byId("product-unit").value.trim() || "un",
  };
  const button = event.submitter;
  byId("form-error").textContent = "";
  if (button) button.disabled = true;
  try {
    await request(editing ? `/api/products/${encodeURIComponent(editingBarcode)}` : "/api/products", {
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
  showToast(editing ? "Produto atualizado com sucesso." : "Produto cadastrado com sucesso.");
  await refresh().catch(showErrorToast);
}

/* ---------- Start-up ---------- */

function bindPanel() {
  blockEscape(byId("login-dialog"));
  blockEscape(byId("first-password-dialog"));
  byId("login-form").addEventListener("submit", submitLogin);
  byId("first-password-form").addEventListener("submit", submitFirstPassword);
  bindConfirmDialog();
  for (const button of document.querySelectorAll("[data-close-dialog]")) {
    button.addEventListener("click", () => button.closest("dialog").close());
  }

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

function startPanel() {
  bindNavigation();
  navigateTo(viewFromFragment() ?? "dashboard", false);

  checkServerStatus();
  setInterval(checkServerStatus, STATUS_INTERVAL_MS);

  bindPanel();
  byId("current-date").textContent = new Intl.DateTimeFormat("pt-BR", { dateStyle: "full" }).format(new Date());

  requireNewPassword();
  refresh().catch((err) => showToast(`Não foi possível carregar o catálogo: ${err.message}`, true));
  setInterval(() => {
    loadDashboard().catch((err) => console.error("Falha ao atualizar o painel:", err));
  }, DASHBOARD_INTERVAL_MS);
}

startPanel();
