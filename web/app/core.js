"use strict";
// app.js is joined at build time from the files of web/app/, in this order: core.js (requests with one
// shared sign-in, dialogs, toast, navigation, server status), catalog.js (dashboard, products, product
// dialog), labels.js (shelf labels' print view), export.js (catalogue export), imports.js (file and
// database wizard, saved imports, schedules), bling.js (the Bling card), settings.js (reader settings,
// password, firmware) and start.js. They share one global scope with
// terminals.js and tutorial.js, which call the functions named in their headers.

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
  if (!response.ok) {
    // The whole answer goes with the message: a refused import lists its bad rows beside it.
    const failure = new Error(await errorMessage(response.clone()));
    failure.answer = await response.json().catch(() => undefined);
    failure.status = response.status;
    throw failure;
  }
  if (response.status === 204) return undefined;
  return response.json();
}

// request for a body whose upload the user watches (XMLHttpRequest reports upload progress; fetch does
// not). Same rules as request: one sign-in and one repeat on 401, the server's error text on failure.
async function requestWithProgress(path, { method = "PUT", headers = {}, body, onProgress } = {}) {
  const sendOnce = () => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(method, path);
    for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
    xhr.upload.addEventListener("progress", (event) => {
      if (event.lengthComputable) onProgress?.(event.loaded / event.total);
    });
    xhr.addEventListener("load", () => resolve(xhr));
    xhr.addEventListener("error", () => reject(new Error("Não foi possível conectar ao servidor.")));
    xhr.addEventListener("abort", () => reject(new Error("Não foi possível conectar ao servidor.")));
    xhr.send(body);
  });
  let xhr = await sendOnce();
  if (xhr.status === 401 && path !== "/api/login") {
    await requireLogin();
    xhr = await sendOnce();
  }
  let answer;
  try {
    answer = xhr.responseText === "" ? undefined : JSON.parse(xhr.responseText);
  } catch {
    answer = undefined;
  }
  if (xhr.status < 200 || xhr.status > 299) {
    const message = typeof answer?.error === "string" && answer.error !== "" ? answer.error : null;
    throw new Error(message ?? `Erro ${xhr.status} ao comunicar com o servidor`);
  }
  return xhr.status === 204 ? undefined : answer;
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

// Settles once the weak default password has been checked, and replaced when it had to be: the tutorial
// opens only after it, so it never covers that dialog.
let settleFirstPassword;
window.firstPasswordSettled = new Promise((resolve) => {
  settleFirstPassword = resolve;
});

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

// Ends the session on the server, then starts the panel afresh: nothing read with the session stays on
// screen, and the first request asks for the password again.
async function logout() {
  const button = byId("logout-button");
  button.disabled = true;
  try {
    await request("/api/logout", { method: "POST" });
  } catch (err) {
    showErrorToast(err);
    button.disabled = false;
    return;
  }
  location.reload();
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
// Each view's file adds its steps with defineView: bind (once, at start) and enter (each time it is shown).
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
  "price-changes": {
    eyebrow: "CATÁLOGO",
    title: "Preços alterados",
    subtitle: "Produtos cujo preço mudou desde o dia escolhido: confira e imprima as novas etiquetas.",
    blocks: ["price-changes"],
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

function defineView(id, steps) {
  Object.assign(VIEWS[id], steps);
}
const DASHBOARD_BLOCKS = ["dashboard-stats", "products", "history", "not-found-panel", "price-changes"];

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

// online: the last check's answer, null before the first one ends.
const serverStatus = { online: null, running: false };

async function checkServerStatus() {
  if (serverStatus.running) return;
  serverStatus.running = true;
  let online = false;
  try {
    const response = await fetch("/healthz", { cache: "no-store", signal: AbortSignal.timeout(STATUS_TIMEOUT_MS) });
    online = response.ok && (await response.json())?.status === "ok";
  } catch {
    online = false;
  } finally {
    serverStatus.running = false;
  }
  serverStatus.online = online;
  const indicator = byId("server-status");
  indicator.classList.remove("checking");
  indicator.classList.toggle("offline", !online);
  byId("server-status-text").textContent = online ? "Servidor online" : "Servidor offline";
  renderReaderCard();
}

