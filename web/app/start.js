/* ---------- Start-up ---------- */

function bindPanel() {
  blockEscape(byId("login-dialog"));
  blockEscape(byId("first-password-dialog"));
  byId("login-form").addEventListener("submit", submitLogin);
  byId("first-password-form").addEventListener("submit", submitFirstPassword);
  bindConfirmDialog();
  byId("logout-button").addEventListener("click", logout);
  for (const button of document.querySelectorAll("[data-close-dialog]")) {
    button.addEventListener("click", () => button.closest("dialog").close());
  }
  for (const view of Object.values(VIEWS)) view.bind?.();
  bindLabels();
  bindExport();
}

function startPanel() {
  bindNavigation();
  navigateTo(viewFromFragment() ?? "dashboard", false);

  checkServerStatus();
  setInterval(checkServerStatus, STATUS_INTERVAL_MS);

  bindPanel();
  byId("current-date").textContent = new Intl.DateTimeFormat("pt-BR", { dateStyle: "full" }).format(new Date());
  handleBlingReturn();

  requireNewPassword().finally(settleFirstPassword);
  refresh().catch((err) => showToast(`Não foi possível carregar o catálogo: ${err.message}`, true));
  setInterval(() => {
    loadDashboard().catch((err) => console.error("Falha ao atualizar o painel:", err));
  }, DASHBOARD_INTERVAL_MS);
}

startPanel();
