/* ---------- The Bling card: configuration, connection, import job with its progress ---------- */

const BLING_SECRET_MASK = "••••••••••••";
const BLING_POLL_MS = 1500;

// pollTimer: the one pending status poll; running: whether the last status seen had a job running;
// schedule: the rule of a new schedule waiting for the preview of the job under way.
const blingView = { pollTimer: 0, running: false, schedule: null };

function renderBling(status) {
  byId("bling-redirect").value = status.redirect_uri ?? "";
  byId("bling-client-id").value = status.client_id ?? "";
  const secret = byId("bling-client-secret");
  if (status.has_secret) {
    byId("bling-secret-hint").textContent = "";
    secret.value = BLING_SECRET_MASK;
    secret.required = false;
  } else {
    byId("bling-secret-hint").textContent = "obrigatório";
    secret.value = "";
    secret.required = true;
  }
  if (status.barcode_source) byId("bling-barcode-source").value = status.barcode_source;

  const connected = status.connected === true;
  byId("bling-run").hidden = !connected;
  byId("bling-schedule").hidden = !connected;
  byId("bling-disconnect").hidden = !connected;
  byId("bling-save").textContent = connected ? "Salvar configuração" : "Salvar e conectar";

  const job = status.job ?? {};
  const running = job.running === true;
  byId("bling-run").disabled = running;
  byId("bling-progress").hidden = !running;
  const line = byId("bling-status");
  if (running) {
    line.textContent = `Importando… ${grouped(job.done)} produtos lidos`;
  } else if (job.finished && job.error) {
    line.textContent = "";
    byId("bling-error").textContent = job.error;
  } else if (job.finished && job.preview) {
    line.textContent = `Prévia: ${grouped(job.changes?.products)} produtos lidos do Bling; nada é gravado sem a sua confirmação.`;
  } else if (job.finished) {
    const skipped = Number(job.skipped) || 0;
    line.textContent = `Concluído: ${grouped(job.imported)} produtos incluídos ou atualizados` +
      (skipped !== 0 ? `, ${grouped(skipped)} ignorados (sem código de barras ou inválidos).` : ".");
  } else if (status.secrets_error) {
    line.textContent = "";
    byId("bling-error").textContent = status.secrets_error;
  } else {
    line.textContent = connected ? "Conectado ao Bling." : "Não conectado.";
  }

  clearTimeout(blingView.pollTimer);
  blingView.pollTimer = running ? setTimeout(() => loadBling(true), BLING_POLL_MS) : 0;
}

async function loadBling(poll = false) {
  try {
    const status = await request("/api/bling/config");
    if (!poll) byId("bling-error").textContent = "";
    renderBling(status);
    const job = status.job ?? {};
    const finished = blingView.running && job.finished === true;
    const ended = finished && !job.error;
    blingView.running = job.running === true;
    if (finished && blingView.schedule) {
      await keepBlingSchedule(job);
    } else if (ended && job.preview) {
      // The panel's import is a dry run: the products wait on the server for the owner's confirmation.
      const answer = await showImportPreview({ preview: job.preview, changes: job.changes, skipped: job.skipped });
      if (!answer) return;
      byId("bling-status").textContent = `Concluído: ${grouped(answer.imported)} produtos incluídos ou atualizados.`;
      showToast(`Bling: ${grouped(answer.imported)} produtos importados.`);
      refresh().catch(showErrorToast);
    } else if (ended) {
      showToast(`Bling: ${grouped(job.imported)} produtos importados.`);
      refresh().catch(showErrorToast);
    }
  } catch (err) {
    byId("bling-error").textContent = err.message;
  }
}

async function saveBling(event) {
  event.preventDefault();
  const error = byId("bling-error");
  error.textContent = "";
  const secret = byId("bling-client-secret").value;
  try {
    const status = await request("/api/bling/config", {
      method: "PUT",
      body: JSON.stringify({
        client_id: byId("bling-client-id").value,
        client_secret: secret === BLING_SECRET_MASK ? "" : secret,
        barcode_source: byId("bling-barcode-source").value,
      }),
    });
    renderBling(status);
    if (status.connected !== true) {
      const { url } = await request("/api/bling/authorize", { method: "POST" });
      location.assign(url);
      return;
    }
    showToast("Configuração do Bling salva.");
  } catch (err) {
    error.textContent = err.message;
  }
}

// Starts the Bling card's job, a dry run whose preview the owner confirms; false when it did not start.
async function runBlingImport() {
  byId("bling-error").textContent = "";
  blingView.running = true;
  try {
    renderBling(await request("/api/bling/import?dry_run=1", { method: "POST" }));
    return true;
  } catch (err) {
    blingView.running = false;
    blingView.schedule = null;
    byId("bling-error").textContent = err.message;
    return false;
  }
}

// A new Bling schedule shows what its run would change, as every new schedule does: the same dry run as
// the card's import, and the rule saved only when the owner keeps it from that preview. Nothing is
// imported either way.
async function previewBlingSchedule(rule) {
  blingView.schedule = rule;
  if (!(await runBlingImport())) return false;
  showToast("Lendo os produtos do Bling para mostrar o que o agendamento mudaria…");
  return true;
}

async function keepBlingSchedule(job) {
  const rule = blingView.schedule;
  blingView.schedule = null;
  if (job.error || !job.preview) {
    showToast("Agendamento não salvo.", true);
    return;
  }
  const kept = await showImportPreview({ preview: job.preview, changes: job.changes, skipped: job.skipped }, {
    title: "Agendar importação",
    intro: "Se executada agora, a importação agendada do Bling faria estas mudanças. Nada é importado ao salvar o agendamento.",
    confirmLabel: "Manter agendamento",
    onConfirm: async (answer) => {
      await request("/api/import/schedules/bling", { method: "PUT", body: JSON.stringify(rule) });
      await request(`/api/import/previews/${encodeURIComponent(answer.preview)}`, { method: "DELETE" }).catch(() => {});
      return true;
    },
  });
  byId("bling-status").textContent = "Conectado ao Bling.";
  showToast(kept ? "Agendamento salvo." : "Agendamento não salvo.");
  if (kept) await reloadImportProfiles();
}

async function disconnectBling() {
  const confirmed = await confirmDialog("Desconectar a conta do Bling? Os produtos já importados serão mantidos.",
    "Desconectar Bling", "Desconectar");
  if (!confirmed) return;
  try {
    renderBling(await request("/api/bling/config", { method: "DELETE" }));
  } catch (err) {
    byId("bling-error").textContent = err.message;
  }
}

// The server sends the browser back from Bling's authorisation to "/?bling=ok#import" (or another value).
function handleBlingReturn() {
  const result = new URLSearchParams(location.search).get("bling");
  if (result === null) return;
  history.replaceState(null, "", `${location.pathname}#import`);
  document.querySelector('[data-import-source="bling"]').click();
  if (result === "ok") showToast("Conta do Bling conectada. Já é possível importar os produtos.");
  else showToast("Não foi possível conectar ao Bling. Tente novamente.", true);
}

function bindBling() {
  byId("bling-form").addEventListener("submit", saveBling);
  byId("bling-run").addEventListener("click", runBlingImport);
  byId("bling-schedule").addEventListener("click", () => openScheduleDialog("bling", "Importação do Bling ERP"));
  byId("bling-disconnect").addEventListener("click", disconnectBling);
}
