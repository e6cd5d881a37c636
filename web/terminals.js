"use strict";
// The terminals view: every terminal that has called the server, with its online state as the server
// judges it. Uses request, escapeHTML, confirmDialog and showToast of app.js.
(() => {
  const REFRESH_MS = 10000;
  const section = document.getElementById("terminals-page");
  const lastSeenFormat = new Intl.DateTimeFormat("pt-BR", { dateStyle: "short", timeStyle: "medium" });
  let loading = false;
  let terminals = [];

  // Elapsed time from the server's own clock, so a wrong clock in the browser plays no part.
  function elapsed(now, lastSeen) {
    const s = Math.floor((Date.parse(now) - Date.parse(lastSeen)) / 1000);
    if (!Number.isFinite(s) || s < 60) return "agora há pouco";
    if (s < 3600) return `há ${Math.floor(s / 60)} min`;
    if (s < 86400) return `há ${Math.floor(s / 3600)} h`;
    const days = Math.floor(s / 86400);
    return `há ${days} ${days === 1 ? "dia" : "dias"}`;
  }

  function lastContact(now, lastSeen) {
    const date = new Date(lastSeen);
    const when = Number.isNaN(date.getTime()) ? "—" : lastSeenFormat.format(date);
    return `${escapeHTML(when)} <small>(${escapeHTML(elapsed(now, lastSeen))})</small>`;
  }

  function row(terminal, now) {
    const badge = terminal.online
      ? '<span class="terminal-badge online">● Comunicando</span>'
      : '<span class="terminal-badge offline">⚠ Sem comunicação</span>';
    return `<tr class="${terminal.online ? "" : "terminal-offline"}">
      <td><strong>${escapeHTML(terminal.name)}</strong></td>
      <td data-label="Situação">${badge}</td>
      <td data-label="Última comunicação">${lastContact(now, terminal.last_seen)}</td>
      <td data-label="Endereço IP">${escapeHTML(terminal.ip)}</td>
      <td data-label="Firmware">${escapeHTML(terminal.firmware || "anterior a 1.0.4")}</td>
      <td class="cell-actions"><button class="btn btn-outline btn-small" type="button" data-terminal-id="${escapeHTML(terminal.id)}" data-terminal-name="${escapeHTML(terminal.name)}">Excluir</button></td>
    </tr>`;
  }

  async function load() {
    if (loading) return;
    loading = true;
    const summary = document.getElementById("terminal-summary");
    try {
      const list = await request("/api/terminals");
      terminals = list.terminals ?? [];
      const offline = terminals.filter((terminal) => !terminal.online).length;
      summary.textContent = terminals.length === 0
        ? "Nenhum terminal"
        : `${terminals.length} ${terminals.length === 1 ? "terminal" : "terminais"} · ` +
          (offline === 0 ? "todos comunicando" : `${offline} sem comunicação`);
      document.getElementById("terminal-rows").innerHTML = terminals.map((terminal) => row(terminal, list.now)).join("");
      document.getElementById("terminal-empty").hidden = terminals.length > 0;
      document.getElementById("terminal-footer").textContent =
        `Um terminal fica em destaque após ${list.offline_after_minutes} minutos sem comunicação. A lista se atualiza sozinha.`;
    } catch (err) {
      summary.textContent = `Não foi possível carregar os terminais: ${err.message}`;
    } finally {
      loading = false;
    }
  }

  async function remove(event) {
    const button = event.target.closest("[data-terminal-id]");
    if (!button) return;
    const terminal = terminals.find((item) => item.id === button.dataset.terminalId);
    const name = terminal ? terminal.name : button.dataset.terminalName;
    const confirmed = await confirmDialog(
      `Excluir "${name}" da lista? Se ele continuar ligado, voltará a aparecer na próxima comunicação.`);
    if (!confirmed) return;
    try {
      await request(`/api/terminals/${encodeURIComponent(button.dataset.terminalId)}`, { method: "DELETE" });
      showToast("Terminal excluído.");
    } catch (err) {
      showToast(err.message, true);
    }
    await load();
  }

  const shown = () => !section.hidden && document.visibilityState === "visible";

  document.getElementById("terminal-rows").addEventListener("click", remove);
  new MutationObserver(() => {
    if (!section.hidden) load();
  }).observe(section, { attributes: true, attributeFilter: ["hidden"] });
  setInterval(() => {
    if (shown()) load();
  }, REFRESH_MS);
  if (!section.hidden) load();
})();
