/* ---------- Import history ---------- */
// Each import that wrote the catalogue, with what it did and its undo. The server keeps the runs of its
// last days (the answer says how many) and undoes a run in one step: a product changed after it is left
// as it is and listed.

const importHistory = { details: new Map() };

function runCounts(changes) {
  return [
    [changes.created, "novos"],
    [changes.price_up, "com preço maior"],
    [changes.price_down, "com preço menor"],
    [changes.name_or_unit, "só nome ou unidade"],
    [changes.unchanged, "sem mudança"],
  ].map(([count, label]) => `${grouped(count)} ${label}`).join(" · ");
}

function runPriceChanges(changes) {
  const prices = changes.price_changes ?? [];
  const more = Number(changes.more_price_changes ?? 0);
  if (prices.length === 0) return `<p class="field-help">Nenhum preço mudou nesta importação.</p>`;
  return `<div class="preview-wrap"><table class="preview-table">
      <thead><tr><th>PRODUTO</th><th>CÓDIGO DE BARRAS</th><th>ANTES</th><th>DEPOIS</th></tr></thead>
      <tbody>${prices.map((change) => `<tr>
        <td title="${escapeHTML(change.name)}">${escapeHTML(change.name)}</td>
        <td>${escapeHTML(change.barcode)}</td>
        <td>${escapeHTML(money(change.old_price))}</td>
        <td class="${change.new_price > change.old_price ? "price-up" : "price-down"}">${escapeHTML(money(change.new_price))}</td>
      </tr>`).join("")}</tbody>
    </table></div>
    ${more > 0 ? `<p class="field-help">e mais ${grouped(more)} ${plural(more, "mudança", "mudanças")} de preço.</p>` : ""}`;
}

const STARTED_BY_LABELS = { panel: "pelo painel", scheduler: "pelo agendamento", api: "pela API" };

function renderImportRuns(answer) {
  byId("import-history-bound").textContent =
    `Importações dos últimos ${answer.kept_days} dias (até ${grouped(answer.max_runs)}); cada uma pode ser desfeita enquanto o histórico guardar o que ela substituiu.`;
  const runs = answer.runs;
  byId("empty-import-runs").hidden = runs.length > 0;
  byId("import-run-list").innerHTML = runs.map((run) => {
    const undone = run.undone_at
      ? `<span class="field-help">Desfeita em ${escapeHTML(dateTime(run.undone_at))}</span>` : "";
    const undo = run.undoable
      ? `<button class="btn btn-outline" type="button" data-run-undo="${run.id}">Desfazer</button>` : "";
    return `<li class="saved-import" data-run="${run.id}">
      <div>
        <strong>Nº ${run.id} · ${escapeHTML(changeSourceLabel(run.source, run.source_name))}</strong>
        <p class="field-help">${escapeHTML(dateTime(run.started_at))} ${escapeHTML(STARTED_BY_LABELS[run.started_by] ?? "")} ·
          ${grouped(run.changes.products)} ${plural(run.changes.products, "linha", "linhas")}</p>
        <p class="field-help">${escapeHTML(runCounts(run.changes))}</p>
        ${undone}
        <div class="import-run-detail" data-run-detail="${run.id}" hidden></div>
      </div>
      <div class="saved-import-actions">
        <button class="btn btn-outline" type="button" data-run-show="${run.id}">Ver mudanças</button>
        ${undo}
      </div>
    </li>`;
  }).join("");
}

async function loadImportRuns() {
  renderImportRuns(await request("/api/import/runs"));
}

async function toggleRunDetail(id) {
  const detail = document.querySelector(`[data-run-detail="${id}"]`);
  if (!detail.hidden) {
    detail.hidden = true;
    return;
  }
  const run = await request(`/api/import/runs/${id}`);
  detail.innerHTML = runPriceChanges(run.changes);
  detail.hidden = false;
}

function keptList(answer) {
  if (answer.kept.length === 0) return "";
  const more = Number(answer.more_kept ?? 0);
  return `<p>Alterados depois da importação e mantidos como estão:</p><ul>${answer.kept.map((kept) =>
    `<li>${escapeHTML(kept.barcode)} · ${kept.deleted ? "excluído" : escapeHTML(kept.name)}</li>`).join("")}</ul>
    ${more > 0 ? `<p class="field-help">e mais ${grouped(more)}.</p>` : ""}`;
}

async function undoImportRun(id) {
  const confirmed = await confirmDialog(
    `Desfazer a importação nº ${id}? Os produtos voltam ao que eram antes dela; os que ela criou são excluídos e os alterados depois ficam como estão.`,
    "Desfazer importação", "Desfazer");
  if (!confirmed) return;
  const answer = await request(`/api/import/runs/${id}/undo`, { method: "POST" });
  const result = byId("import-run-result");
  const restored = `${grouped(answer.restored)} ${plural(answer.restored, "produto restaurado", "produtos restaurados")}`;
  const removed = `${grouped(answer.removed)} ${plural(answer.removed, "produto excluído", "produtos excluídos")}`;
  result.innerHTML = `<p><strong>Importação nº ${id} desfeita:</strong> ${restored}, ${removed}.</p>${keptList(answer)}`;
  result.hidden = false;
  showToast("Importação desfeita.");
  await Promise.all([loadImportRuns(), refresh()]);
}

function onImportRunClick(event) {
  const show = event.target.closest("[data-run-show]");
  if (show) {
    toggleRunDetail(show.dataset.runShow).catch(showErrorToast);
    return;
  }
  const undo = event.target.closest("[data-run-undo]");
  if (undo) undoImportRun(undo.dataset.runUndo).catch(showErrorToast);
}

function bindImportHistory() {
  byId("import-run-list").addEventListener("click", onImportRunClick);
  byId("import-runs-reload").addEventListener("click", () => loadImportRuns().catch(showErrorToast));
}

{
  // The import view's own steps go first.
  const { bind, enter } = VIEWS.import;
  defineView("import", {
    bind: () => {
      bind?.();
      bindImportHistory();
    },
    enter: () => {
      enter?.();
      loadImportRuns().catch(showErrorToast);
    },
  });
}
