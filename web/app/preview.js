/* ---------- Change preview ---------- */

// Every import from the panel is first a dry run: the server reads the source, keeps the products under a
// preview id and answers what they would change. The owner then confirms (the server writes exactly
// those products) or cancels (the held products are dropped).

const importPreview = { dialog: null, settle: null, answer: null, options: null, busy: false };

function importPreviewDialog() {
  if (importPreview.dialog) return importPreview.dialog;
  const dialog = document.createElement("dialog");
  dialog.id = "import-preview-dialog";
  dialog.className = "dialog";
  dialog.setAttribute("aria-labelledby", "import-preview-heading");
  dialog.innerHTML = `<form class="dialog-form">
    <div class="dialog-heading">
      <div>
        <p class="eyebrow">PRÉVIA DAS MUDANÇAS</p>
        <h2 id="import-preview-heading"></h2>
      </div>
      <button class="icon-btn" type="button" data-preview-cancel aria-label="Fechar">×</button>
    </div>
    <p id="import-preview-intro" class="dialog-target"></p>
    <ul id="import-preview-counts" class="preview-counts"></ul>
    <div id="import-preview-prices"></div>
    <p id="import-preview-error" class="form-error" role="alert"></p>
    <div class="dialog-actions">
      <button class="btn btn-outline" type="button" data-preview-cancel>Cancelar</button>
      <button id="import-preview-confirm" class="btn btn-primary" type="submit"></button>
    </div>
  </form>`;
  document.body.append(dialog);
  dialog.querySelector("form").addEventListener("submit", (event) => {
    event.preventDefault();
    confirmShownPreview();
  });
  for (const button of dialog.querySelectorAll("[data-preview-cancel]")) {
    button.addEventListener("click", () => dialog.close());
  }
  // Escape, × and "Cancelar" alike: the owner did not confirm, and the held products can go.
  dialog.addEventListener("close", () => settlePreview(null));
  importPreview.dialog = dialog;
  return dialog;
}

function renderChangePreview(answer, note = "") {
  const changes = answer.changes ?? {};
  const counts = [
    ["Produtos novos", changes.created],
    ["Preço sobe", changes.price_up],
    ["Preço desce", changes.price_down],
    ["Só nome ou unidade mudam", changes.name_or_unit],
    ["Sem mudança", changes.unchanged],
  ];
  byId("import-preview-counts").innerHTML = counts.map(([label, count]) =>
    `<li><strong>${escapeHTML(grouped(count))}</strong> <span>${escapeHTML(label)}</span></li>`).join("");
  const prices = Array.isArray(changes.price_changes) ? changes.price_changes : [];
  const more = Number(changes.more_price_changes ?? 0);
  const skipped = Number(answer.skipped ?? 0);
  byId("import-preview-prices").innerHTML = `${prices.length === 0 ? "" : `
    <h3 class="preview-heading">Maiores mudanças de preço</h3>
    <div class="preview-wrap">
      <table class="preview-table">
        <thead><tr><th>PRODUTO</th><th>CÓDIGO DE BARRAS</th><th>ANTES</th><th>DEPOIS</th></tr></thead>
        <tbody>${prices.map((change) => `<tr data-price-change="${escapeHTML(change.barcode)}">
          <td title="${escapeHTML(change.name)}">${escapeHTML(change.name)}</td>
          <td>${escapeHTML(change.barcode)}</td>
          <td>${escapeHTML(money(change.old_price))}</td>
          <td class="${change.new_price > change.old_price ? "price-up" : "price-down"}">${escapeHTML(money(change.new_price))}</td>
        </tr>`).join("")}</tbody>
      </table>
    </div>`}
    ${more > 0 ? `<p class="field-help">e mais ${grouped(more)} ${plural(more, "mudança", "mudanças")} de preço.</p>` : ""}
    ${skipped > 0 ? `<p class="field-help">${grouped(skipped)} ${plural(skipped, "linha com problema será ignorada", "linhas com problemas serão ignoradas")}.</p>` : ""}`;
  byId("import-preview-error").textContent = note;
}

function settlePreview(result) {
  const settle = importPreview.settle;
  const answer = importPreview.answer;
  importPreview.settle = null;
  importPreview.answer = null;
  if (!settle) return;
  // Cancelled: the server need not keep the products until they expire.
  if (result === null && answer?.preview) {
    request(`/api/import/previews/${encodeURIComponent(answer.preview)}`, { method: "DELETE" }).catch(() => {});
  }
  settle(result);
}

// Shows a dry run's answer and waits for the owner. options: title, intro, confirmLabel, and onConfirm
// (given the answer; by default the held import is written). Resolves to onConfirm's result, or null
// when the owner cancels.
function showImportPreview(answer, options = {}) {
  settlePreview(null);
  const dialog = importPreviewDialog();
  importPreview.answer = answer;
  importPreview.options = options;
  byId("import-preview-heading").textContent = options.title ?? "Confira antes de importar";
  const products = Number(answer.changes?.products ?? 0);
  byId("import-preview-intro").textContent = options.intro
    ?? `${grouped(products)} ${plural(products, "produto lido", "produtos lidos")}. Nada foi gravado ainda.`;
  const confirm = byId("import-preview-confirm");
  confirm.textContent = options.confirmLabel ?? "Confirmar importação";
  confirm.disabled = false;
  renderChangePreview(answer);
  return new Promise((resolve) => {
    importPreview.settle = resolve;
    openModal(dialog);
  });
}

function writeHeldImport(answer) {
  return request(`/api/import/previews/${encodeURIComponent(answer.preview)}/confirm`, { method: "POST" });
}

async function confirmShownPreview() {
  if (importPreview.busy || !importPreview.answer) return;
  const button = byId("import-preview-confirm");
  const label = button.textContent;
  importPreview.busy = true;
  button.disabled = true;
  byId("import-preview-error").textContent = "";
  try {
    const result = await (importPreview.options.onConfirm ?? writeHeldImport)(importPreview.answer);
    const settle = importPreview.settle;
    importPreview.settle = null;
    importPreview.answer = null;
    importPreview.dialog.close();
    settle?.(result);
  } catch (err) {
    if (err.status === 409 && err.answer?.preview) {
      // The catalogue changed since the preview: the new changes are shown, to confirm again.
      importPreview.answer = err.answer;
      renderChangePreview(err.answer, err.message);
    } else {
      byId("import-preview-error").textContent = err.message;
      // Gone or changed at its source: nothing left to confirm here.
      if (err.status === 404 || err.status === 409) importPreview.answer = null;
    }
  } finally {
    importPreview.busy = false;
    button.disabled = !importPreview.answer;
    button.textContent = label;
  }
}
