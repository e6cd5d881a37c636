/* ---------- Imports: file and database wizard, mapping dialog, saved imports, schedules ---------- */

const MAX_IMPORT_FILE_BYTES = 10 * 1024 * 1024;
const MAX_CSV_ROWS = 50000;
const MAX_CSV_COLUMNS = 128;
const PREVIEW_SAMPLE_ROWS = 5;
const DEFAULT_QUERY = "SELECT * FROM produtos";
const DEFAULT_PORTS = { mysql: 3306, postgres: 5432, firebird: 3050, sqlserver: 1433 };
const CONNECTION_NOTES = {
  sqlserver: "A conexão exige criptografia TLS com certificado verificado. Use um login com permissão somente leitura; o driver não oferece transações somente leitura para SQL Server.",
  firebird: "A conexão usa criptografia WireCrypt. Informe o alias ou caminho do arquivo no servidor Firebird e use um usuário somente leitura.",
  other: "A conexão usa criptografia quando suportada e deve usar uma conta SQL somente leitura.",
};
const COLUMN_CANDIDATES = {
  barcode: ["barcode", "codigo", "codigodebarras", "ean", "gtin", "sku", "referencia"],
  name: ["name", "nome", "produto", "descricao", "descricaoproduto"],
  price: ["price", "preco", "valor", "precovenda", "valorunitario"],
  unit: ["unit", "unidade", "und", "medida"],
};
const WEEKDAY_NAMES = ["dom", "seg", "ter", "qua", "qui", "sex", "sáb"];

// source: what the mapping dialog maps (null while it is closed); profiles and schedules: as last
// listed; scheduleId: the id whose schedule dialog is open.
const importView = { source: null, profiles: [], schedules: {}, scheduleId: null };

/* Browser check of a CSV before it is sent. */

function csvDelimiter(text) {
  const counts = { ",": 0, ";": 0, "\t": 0 };
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      if (quoted && text[i + 1] === '"') i++;
      else quoted = !quoted;
    } else if (!quoted && (c === "\n" || c === "\r")) {
      break;
    } else if (!quoted && c in counts) {
      counts[c]++;
    }
  }
  let best = ",";
  for (const candidate of [";", "\t"]) if (counts[candidate] > counts[best]) best = candidate;
  return best;
}

function parseCSV(input) {
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  const delimiter = csvDelimiter(text);
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  let wasQuoted = false;
  const endField = () => {
    row.push(field);
    field = "";
    wasQuoted = false;
  };
  const endRow = () => {
    endField();
    if (row.some((cell) => cell.trim() !== "")) rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c !== '"') field += c;
      else if (text[i + 1] === '"') {
        field += '"';
        i++;
      } else quoted = false;
    } else if (c === '"') {
      if (field !== "" || wasQuoted) throw new Error("CSV inválido: aspas fora de um campo entre aspas.");
      quoted = true;
      wasQuoted = true;
    } else if (c === delimiter) {
      endField();
    } else if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      endRow();
    } else {
      field += c;
    }
  }
  if (quoted) throw new Error("CSV inválido: campo entre aspas não foi fechado.");
  if (field !== "" || row.length > 0) endRow();
  if (rows.length < 2) throw new Error("O CSV precisa ter um cabeçalho e pelo menos um produto.");
  if (rows[0].length < 2) throw new Error("Não foi possível identificar as colunas do CSV.");
  return rows;
}

/* Column mapping. */

function normalizeHeader(text) {
  return String(text ?? "").trim().toLocaleLowerCase("pt-BR").normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "").replace(/[\s_-]/g, "");
}

function guessColumn(headers, candidates) {
  const index = headers.findIndex((header) => candidates.includes(normalizeHeader(header)));
  return index < 0 ? null : index;
}

function setColumnOptions(select, headers, candidates, optional) {
  const guess = guessColumn(headers, candidates);
  const first = `<option value="">${optional ? "Não importar" : "Selecione uma coluna…"}</option>`;
  select.innerHTML = first + headers.map((header, index) => {
    const label = String(header ?? "").trim() || "Coluna sem título";
    return `<option value="${index}">${escapeHTML(label)} · coluna ${index + 1}</option>`;
  }).join("");
  select.value = guess === null ? "" : String(guess);
}

const MAPPING_SELECTS = { barcode: "map-barcode", name: "map-name", price: "map-price", unit: "map-unit" };

function chosenColumn(key) {
  const value = byId(MAPPING_SELECTS[key]).value;
  return value === "" ? null : Number(value);
}

function parsePrice(text, rowNumber) {
  let value = String(text ?? "").replace(/r\$/gi, "").replace(/\s/g, "");
  const comma = value.lastIndexOf(",");
  const dot = value.lastIndexOf(".");
  if (comma >= 0 && dot >= 0 && comma > dot) value = value.replaceAll(".", "").replace(",", ".");
  else if (comma >= 0 && dot < 0) value = value.replace(",", ".");
  else value = value.replaceAll(",", "");
  const price = value === "" ? NaN : Number(value);
  if (!Number.isFinite(price) || price < 0) throw new Error(`Preço inválido na linha ${rowNumber}.`);
  return price;
}

function previewCell(text, className = "") {
  return `<td class="${className}" title="${escapeHTML(text)}">${escapeHTML(text)}</td>`;
}

function renderImportPreview() {
  const source = importView.source;
  if (!source) return;
  byId("preview-head").innerHTML = "<tr><th>PRODUTO</th><th>CÓDIGO DE BARRAS</th><th>PREÇO</th><th>UNIDADE</th></tr>";
  const columns = { barcode: chosenColumn("barcode"), name: chosenColumn("name"), price: chosenColumn("price"), unit: chosenColumn("unit") };
  const cell = (row, column) => String(row[column] ?? "").trim();
  const text = (row, column) => {
    if (column === null) return "Selecione uma coluna";
    return cell(row, column) || "Vazio";
  };
  byId("preview-rows").innerHTML = (source.rows ?? []).slice(0, PREVIEW_SAMPLE_ROWS).map((row, index) => {
    let price;
    if (columns.price === null) {
      price = previewCell("—");
    } else {
      try {
        price = previewCell(money(parsePrice(row[columns.price], index + 2)));
      } catch {
        price = previewCell(`Inválido: ${cell(row, columns.price) || "vazio"}`, "invalid");
      }
    }
    const unit = columns.unit === null ? "un" : cell(row, columns.unit) || "un";
    return `<tr>${previewCell(text(row, columns.name))}${previewCell(text(row, columns.barcode))}${price}${previewCell(unit)}</tr>`;
  }).join("");
}

function openImportDialog(source) {
  importView.source = source;
  const database = source.kind === "database";
  byId("import-title").textContent = database ? "Mapear resultado da consulta" : "Mapear colunas do arquivo";
  byId("import-file-name").textContent =
    `${source.name} · ${grouped(source.count)} ${database ? "linhas de prévia" : "linhas"}`;
  const encoding = byId("import-file-encoding");
  encoding.hidden = !source.encoding;
  encoding.textContent = source.encoding ? `Texto lido como ${source.encoding}` : "";
  hideBadRows(byId("import-bad-rows"));
  byId("import-file-path-field").hidden = database;
  byId("import-file-path").value = database ? "" : source.path ?? "";
  byId("import-profile-name").value = source.name.replace(/\.[^.]*$/, "");
  byId("import-error").textContent = "";
  const headers = source.headers ?? [];
  for (const [key, id] of Object.entries(MAPPING_SELECTS)) {
    setColumnOptions(byId(id), headers, COLUMN_CANDIDATES[key], key === "unit");
  }
  renderImportPreview();
  openModal(byId("import-dialog"));
}

function onImportDialogClosed() {
  importView.source = null;
  byId("database-password").value = "";
}

/* File source. */

async function stageImportFile(file) {
  const form = new FormData();
  form.append("file", file);
  return request("/api/import/file/stage", { method: "POST", body: form });
}

async function onImportFileChosen(event) {
  const input = event.target;
  const file = input.files[0];
  input.value = "";
  const error = byId("file-import-error");
  error.textContent = "";
  hideBadRows(byId("file-import-bad-rows"));
  if (!file) return;
  try {
    if (file.size > MAX_IMPORT_FILE_BYTES) throw new Error("O arquivo não pode exceder 10 MB.");
    const dot = file.name.lastIndexOf(".");
    const extension = dot < 0 ? "" : file.name.slice(dot + 1).toLowerCase();
    if (extension === "csv") {
      const rows = parseCSV(await file.text());
      if (rows.length - 1 > MAX_CSV_ROWS || rows[0].length > MAX_CSV_COLUMNS) {
        throw new Error("O CSV pode conter até 50.000 linhas de produtos e 128 colunas.");
      }
    } else if (extension !== "xlsx") {
      throw new Error("Selecione um arquivo CSV ou Excel XLSX.");
    }
    const staged = await stageImportFile(file);
    openImportDialog({
      kind: extension, file, name: file.name, headers: staged.headers, rows: staged.rows, count: staged.count, path: staged.path,
      encoding: staged.encoding,
    });
  } catch (err) {
    error.textContent = err.message;
    showBadRows(byId("file-import-bad-rows"), err.answer);
  }
}

// A file dropped on the zone takes the way of a chosen one. Dropped anywhere else it is refused, so a near
// miss cannot make the browser leave the panel to show the file. Cancelling dragenter and dragover is what
// lets a drop happen at all.
function bindImportDrop() {
  const zone = byId("import-drop-zone");
  const carriesFiles = (event) => event.dataTransfer?.types.includes("Files") ?? false;
  for (const type of ["dragenter", "dragover"]) {
    window.addEventListener(type, (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      const onZone = zone.contains(event.target);
      event.dataTransfer.dropEffect = onZone ? "copy" : "none";
      zone.classList.toggle("dragging", onZone);
    });
  }
  window.addEventListener("dragleave", (event) => {
    if (event.relatedTarget === null) zone.classList.remove("dragging");
  });
  window.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    zone.classList.remove("dragging");
    const file = event.dataTransfer.files[0];
    if (!file || !zone.contains(event.target)) return;
    const chosen = new DataTransfer();
    chosen.items.add(file);
    const input = byId("import-file");
    input.files = chosen.files;
    input.dispatchEvent(new Event("change"));
  });
}

/* Database source. */

function onDatabaseTypeChange() {
  const type = byId("database-type").value;
  byId("sqlite-database-fields").hidden = type !== "sqlite";
  byId("network-database-fields").hidden = type === "sqlite";
  byId("postgres-ssl-field").hidden = type !== "postgres";
  byId("database-port").placeholder = DEFAULT_PORTS[type] ? String(DEFAULT_PORTS[type]) : "";
  byId("database-name-hint").textContent = type === "firebird" ? "alias ou caminho do banco" : "obrigatório";
  byId("database-connection-help").textContent = CONNECTION_NOTES[type] ?? CONNECTION_NOTES.other;
  byId("database-query").value = DEFAULT_QUERY;
}

function databaseConfig() {
  const type = byId("database-type").value;
  const config = { type, query: byId("database-query").value.trim() };
  if (type === "sqlite") {
    config.path = byId("database-path").value.trim();
    if (config.path === "") throw new Error("Informe o caminho do arquivo SQLite no servidor.");
  } else {
    config.host = byId("database-host").value.trim();
    const port = Number(byId("database-port").value);
    config.port = Number.isFinite(port) && port !== 0 && byId("database-port").value.trim() !== "" ? port : DEFAULT_PORTS[type];
    config.database = byId("database-name").value.trim();
    config.user = byId("database-user").value.trim();
    config.password = byId("database-password").value;
    if (config.host === "" || config.database === "" || config.user === "") {
      throw new Error("Informe host, banco de dados e usuário.");
    }
    if (type === "postgres") config.ssl_mode = byId("database-ssl").value;
  }
  if (config.query === "") throw new Error("Informe a consulta SELECT.");
  return config;
}

async function previewDatabase(event) {
  event.preventDefault();
  const error = byId("database-error");
  const status = byId("database-status");
  const button = byId("preview-database");
  error.textContent = "";
  status.textContent = "";
  let config;
  try {
    config = databaseConfig();
  } catch (err) {
    error.textContent = err.message;
    return;
  }
  button.disabled = true;
  button.textContent = "Consultando…";
  status.textContent = "Executando SELECT somente leitura…";
  try {
    const answer = await request("/api/import/database/preview", { method: "POST", body: JSON.stringify({ database: config }) });
    status.textContent = "";
    openImportDialog({
      kind: "database",
      name: `${config.type.toUpperCase()} · ${config.type === "sqlite" ? config.path : config.database}`,
      database: config, headers: answer.headers, rows: answer.rows, count: answer.count,
    });
  } catch (err) {
    status.textContent = "";
    error.textContent = err.message;
  } finally {
    button.disabled = false;
    button.textContent = "Pré-visualizar consulta";
  }
}

/* Bad rows of a refused import. */

// The refusal's bad rows where the action started. When they are what refused the list, skip (if given)
// is offered as the owner's explicit choice for this run: import the valid rows and leave those out.
function showBadRows(container, answer, skip) {
  const rows = Array.isArray(answer?.bad_rows) ? answer.bad_rows : [];
  container.hidden = rows.length === 0;
  container.innerHTML = "";
  if (rows.length === 0) return;
  const more = Number(answer.more_bad_rows ?? 0);
  const total = rows.length + more;
  const skippable = Boolean(skip) && rows.some((row) => row.reason === answer.error);
  container.innerHTML = `<p class="bad-rows-title">${grouped(total)} ${total === 1 ? "linha com problema" : "linhas com problemas"}:</p>
    <ul class="bad-rows-list">${rows.map((row) => `<li>${escapeHTML(row.reason)}</li>`).join("")}</ul>
    ${more > 0 ? `<p>e mais ${grouped(more)} ${more === 1 ? "linha" : "linhas"}.</p>` : ""}
    ${skippable ? `<button class="btn btn-outline btn-small" type="button" data-skip-bad-rows>Importar as linhas válidas e ignorar as outras</button>` : ""}`;
  container.querySelector("[data-skip-bad-rows]")?.addEventListener("click", skip, { once: true });
}

function hideBadRows(container) {
  container.hidden = true;
  container.innerHTML = "";
}

// The toast's count, with the rows left out when the owner chose to skip them.
function importedText(answer) {
  const text = `${grouped(answer.imported)} produtos incluídos ou atualizados.`;
  const skipped = Number(answer.skipped ?? 0);
  return skipped > 0 ? `${text} ${grouped(skipped)} ${skipped === 1 ? "linha ignorada" : "linhas ignoradas"}.` : text;
}

/* Saving and running a mapped import. */

function mappingError(columns, name, source) {
  if (columns.barcode === null || columns.name === null || columns.price === null) {
    return "Selecione as colunas de código de barras, produto e preço.";
  }
  if (name === "") return "Informe um nome para esta importação.";
  if (source.kind !== "database" && byId("import-file-path").value.trim() === "") {
    return "Informe o caminho do arquivo no servidor para repetir a importação.";
  }
  const required = [columns.barcode, columns.name, columns.price];
  if (new Set(required).size < 3 || (columns.unit !== null && required.includes(columns.unit))) {
    return "Cada informação deve ser associada a uma coluna diferente.";
  }
  return null;
}

async function saveAndImport(event, skipBadRows = false) {
  event?.preventDefault();
  const source = importView.source;
  if (!source) return;
  const error = byId("import-error");
  const columns = { barcode: chosenColumn("barcode"), name: chosenColumn("name"), price: chosenColumn("price"), unit: chosenColumn("unit") };
  const name = byId("import-profile-name").value.trim();
  error.textContent = mappingError(columns, name, source) ?? "";
  if (error.textContent !== "") return;

  const profile = {
    name,
    source: source.kind,
    mapping: { barcode: columns.barcode, name: columns.name, price: columns.price, unit: columns.unit ?? -1 },
  };
  if (source.kind === "database") profile.database = source.database;
  else {
    profile.file_path = byId("import-file-path").value.trim();
    profile.file_name = source.name;
  }

  const button = byId("confirm-import");
  const badRows = byId("import-bad-rows");
  hideBadRows(badRows);
  button.disabled = true;
  button.textContent = "Salvando e importando…";
  try {
    const body = skipBadRows ? { profile, skip_bad_rows: true } : { profile };
    // A dry run first: the profile is saved and its products written only when the owner confirms.
    const preview = await request("/api/import/profiles?dry_run=1", { method: "POST", body: JSON.stringify(body) });
    const answer = await showImportPreview(preview, { confirmLabel: "Salvar e importar" });
    if (!answer) return;
    byId("import-dialog").close();
    showToast(`Importação salva. ${importedText(answer)}`);
    loadImportProfiles().catch((err) => { byId("saved-import-error").textContent = err.message; });
    refresh().catch(showErrorToast);
  } catch (err) {
    error.textContent = err.message;
    showBadRows(badRows, err.answer, () => saveAndImport(null, true));
  } finally {
    button.disabled = false;
    button.textContent = "Salvar e importar";
  }
}

/* Saved imports and schedules. */

// Times of runs as the server's clock wrote them, without conversion: 2025-03-07T06:00:00-03:00 → 07/03/2025 06:00.
function serverClock(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(String(text ?? ""));
  return match ? `${match[3]}/${match[2]}/${match[1]} ${match[4]}:${match[5]}` : String(text ?? "");
}

function describeSchedule(entry) {
  if (!entry) return "";
  const rule = entry.schedule ?? {};
  let text;
  switch (rule.frequency) {
    case "hourly": text = `a cada ${rule.interval_hours} h (referência ${rule.time})`; break;
    case "weekly": text = `${(rule.weekdays ?? []).map((day) => WEEKDAY_NAMES[day]).join(", ")} às ${rule.time}`; break;
    case "monthly": text = `todo dia ${rule.month_day} às ${rule.time}`; break;
    default: text = `todos os dias às ${rule.time}`;
  }
  let description = `Agendada: ${text} · próxima em ${serverClock(entry.next_run)}`;
  if (entry.last_error) description += ` · falhou em ${serverClock(entry.last_run)}: ${entry.last_error}`;
  else if (entry.last_run) description += ` · última agendada em ${serverClock(entry.last_run)}`;
  return description;
}

async function loadImportSchedules() {
  importView.schedules = (await request("/api/import/schedules")) ?? {};
  byId("bling-schedule-summary").textContent = describeSchedule(importView.schedules.bling);
}

function sourceLabel(profile) {
  return profile.source === "database" ? "Base SQL" : String(profile.source ?? "").toUpperCase();
}

function renderImportProfiles() {
  const list = byId("saved-import-list");
  if (importView.profiles.length === 0) {
    list.innerHTML = `<li class="empty-state empty-compact">
      <span class="empty-glyph" aria-hidden="true">⇧</span>
      <strong>Nenhuma importação salva</strong>
      <span>Configure e salve uma importação para executá-la novamente.</span>
    </li>`;
    return;
  }
  list.innerHTML = importView.profiles.map((profile) => {
    const id = escapeHTML(profile.id);
    const lastRun = profile.last_run ? dateTime(profile.last_run) : "Ainda não executada";
    const schedule = describeSchedule(importView.schedules[profile.id]);
    return `<li class="saved-import">
      <div class="saved-import-text">
        <strong>${escapeHTML(profile.name)}</strong>
        <span>${escapeHTML(sourceLabel(profile))} · ${escapeHTML(lastRun)} · ${escapeHTML(grouped(profile.last_imported))} itens na última execução</span>
        ${schedule ? `<span class="schedule-summary">${escapeHTML(schedule)}</span>` : ""}
      </div>
      <div class="saved-import-actions">
        <button class="btn btn-primary btn-small" type="button" data-profile-run="${id}">Executar novamente</button>
        <button class="btn btn-outline btn-small" type="button" data-profile-schedule="${id}">Agendar</button>
        ${profile.source === "database" ? "" : `<button class="btn btn-outline btn-small" type="button" data-profile-file="${id}">Novo arquivo</button>`}
        <button class="icon-btn icon-delete" type="button" data-profile-delete="${id}" title="Excluir" aria-label="Excluir importação ${escapeHTML(profile.name)}">⌫</button>
      </div>
    </li>`;
  }).join("");
}

async function loadImportProfiles() {
  const [profiles] = await Promise.all([request("/api/import/profiles"), loadImportSchedules()]);
  importView.profiles = Array.isArray(profiles) ? profiles : [];
  byId("saved-import-error").textContent = "";
  renderImportProfiles();
}

function reloadImportProfiles() {
  return loadImportProfiles().catch((err) => {
    byId("saved-import-error").textContent = err.message;
  });
}

// "Executar novamente": all or nothing, unless the owner has just chosen to skip the bad rows of a
// refused run (no body then, as the Parts define the run).
async function runSavedImport(id, button, skipBadRows = false) {
  const badRows = byId("saved-import-bad-rows");
  hideBadRows(badRows);
  if (button) button.disabled = true;
  try {
    const options = skipBadRows ? { method: "POST", body: JSON.stringify({ skip_bad_rows: true }) } : { method: "POST" };
    const preview = await request(`/api/import/profiles/${encodeURIComponent(id)}/execute?dry_run=1`, options);
    const answer = await showImportPreview(preview);
    if (!answer) return;
    showToast(importedText(answer));
    await reloadImportProfiles();
    refresh().catch(showErrorToast);
  } catch (err) {
    showErrorToast(err);
    showBadRows(badRows, err.answer, () => runSavedImport(id, null, true));
  } finally {
    if (button) button.disabled = false;
  }
}

async function onSavedImportClick(event) {
  const run = event.target.closest("[data-profile-run]");
  const schedule = event.target.closest("[data-profile-schedule]");
  const remove = event.target.closest("[data-profile-delete]");
  const replace = event.target.closest("[data-profile-file]");
  if (replace) {
    importView.replacingFile = replace.dataset.profileFile;
    byId("saved-import-file").click();
  } else if (run) {
    await runSavedImport(run.dataset.profileRun, run);
  } else if (schedule) {
    const profile = importView.profiles.find((item) => item.id === schedule.dataset.profileSchedule);
    if (profile) openScheduleDialog(profile.id, profile.name, profile.source === "database" ? null : profile);
  } else if (remove) {
    if (!(await confirmDialog("Excluir esta configuração de importação salva?"))) return;
    try {
      await request(`/api/import/profiles/${encodeURIComponent(remove.dataset.profileDelete)}`, { method: "DELETE" });
      showToast("Configuração de importação removida.");
      await reloadImportProfiles();
    } catch (err) {
      showErrorToast(err);
    }
  }
}

// "Novo arquivo": a new version of a saved import's file, with the columns its mapping reads.
async function onNewFileVersionChosen(event) {
  const input = event.target;
  const file = input.files?.[0];
  const id = importView.replacingFile;
  input.value = "";
  importView.replacingFile = null;
  if (!file || !id) return;
  if (file.size > MAX_IMPORT_FILE_BYTES) {
    showErrorToast(new Error("O arquivo não pode exceder 10 MB."));
    return;
  }
  const form = new FormData();
  form.append("file", file);
  try {
    const profile = await request(`/api/import/profiles/${encodeURIComponent(id)}/file`, { method: "POST", body: form });
    showToast(`Arquivo substituído. As próximas execuções de “${profile.name}” leem ${profile.file_name || file.name}.`);
    await reloadImportProfiles();
  } catch (err) {
    showErrorToast(err);
  }
}

function showScheduleFields() {
  const frequency = byId("schedule-frequency").value;
  for (const block of document.querySelectorAll("#schedule-form [data-frequency]")) {
    block.hidden = block.dataset.frequency !== frequency;
  }
  // A hidden field must not block the form's own checks.
  byId("schedule-month-day").disabled = frequency !== "monthly";
}

// The file a saved import reads, as its owner knows it: the name it was uploaded under (not the server's
// copy), and when a new version last replaced it.
function scheduledFileText(profile) {
  const name = profile.file_name || String(profile.file_path ?? "").split(/[\\/]/).pop();
  const replaced = profile.file_replaced_at ? `, substituído em ${dateTime(profile.file_replaced_at)}` : "";
  return `Cada execução lê o arquivo ${name}${replaced}. Os preços só mudam se esse arquivo for atualizado (use “Novo arquivo”).`;
}

function openScheduleDialog(id, name, fileProfile = null) {
  importView.scheduleId = id;
  byId("schedule-target").textContent = name;
  const hint = byId("schedule-file-hint");
  hint.hidden = !fileProfile;
  hint.textContent = fileProfile ? scheduledFileText(fileProfile) : "";
  const entry = importView.schedules[id];
  const rule = entry?.schedule ?? {};
  byId("schedule-frequency").value = rule.frequency ?? "daily";
  byId("schedule-interval").value = String(rule.interval_hours ?? 1);
  byId("schedule-month-day").value = String(rule.month_day ?? 1);
  byId("schedule-time").value = rule.time ?? "06:00";
  const weekdays = rule.weekdays?.length ? rule.weekdays : [1];
  for (const box of byId("schedule-weekdays").querySelectorAll("input")) {
    box.checked = weekdays.includes(Number(box.value));
  }
  byId("remove-schedule").hidden = !entry;
  byId("schedule-error").textContent = "";
  showScheduleFields();
  openModal(byId("schedule-dialog"));
}

function scheduleBody() {
  const frequency = byId("schedule-frequency").value;
  const body = { frequency, time: byId("schedule-time").value };
  if (frequency === "hourly") body.interval_hours = Number(byId("schedule-interval").value);
  if (frequency === "monthly") body.month_day = Number(byId("schedule-month-day").value);
  if (frequency === "weekly") {
    body.weekdays = [...byId("schedule-weekdays").querySelectorAll("input:checked")].map((box) => Number(box.value));
  }
  return body;
}

// A new schedule of a saved import shows what its run would change today, once the server has taken
// its rule: the owner keeps it from there, or cancels and it is removed. Nothing is imported either way.
async function keepNewSchedule(id) {
  const preview = await request(`/api/import/profiles/${encodeURIComponent(id)}/execute?dry_run=1`, { method: "POST" });
  const kept = await showImportPreview(preview, {
    title: "Agendar importação",
    intro: "Se executada agora, a importação agendada faria estas mudanças. Nada é importado ao salvar o agendamento.",
    confirmLabel: "Manter agendamento",
    onConfirm: async (answer) => {
      await request(`/api/import/previews/${encodeURIComponent(answer.preview)}`, { method: "DELETE" }).catch(() => {});
      return true;
    },
  });
  return Boolean(kept);
}

async function changeSchedule(method, toast) {
  const id = importView.scheduleId;
  const path = `/api/import/schedules/${encodeURIComponent(id)}`;
  const isNew = method === "PUT" && !importView.schedules[id];
  const error = byId("schedule-error");
  error.textContent = "";
  if (isNew && id === "bling") {
    // Reading Bling takes minutes: its preview comes from the Bling card's job, which saves the schedule
    // once the owner keeps it (bling.js).
    if (await previewBlingSchedule(scheduleBody())) byId("schedule-dialog").close();
    return;
  }
  let saved = false;
  try {
    await request(path, method === "PUT" ? { method, body: JSON.stringify(scheduleBody()) } : { method });
    saved = true;
    if (isNew && !(await keepNewSchedule(id))) {
      await request(path, { method: "DELETE" });
      toast = "Agendamento não salvo.";
    }
  } catch (err) {
    // A new schedule whose preview failed (its source unreadable now) is not kept.
    if (isNew && saved) await request(path, { method: "DELETE" }).catch(() => {});
    error.textContent = err.message;
    return;
  }
  byId("schedule-dialog").close();
  showToast(toast);
  await reloadImportProfiles();
}

/* View wiring. */

function chooseImportSource(kind) {
  for (const card of document.querySelectorAll("[data-import-source]")) {
    const active = card.dataset.importSource === kind;
    card.classList.toggle("active", active);
    card.setAttribute("aria-pressed", String(active));
  }
  byId("file-import-source").hidden = kind !== "file";
  byId("database-import-source").hidden = kind !== "database";
  byId("bling-import-source").hidden = kind !== "bling";
  if (kind === "bling") loadBling();
}

function bindImports() {
  for (const card of document.querySelectorAll("[data-import-source]")) {
    card.addEventListener("click", () => chooseImportSource(card.dataset.importSource));
  }
  byId("import-file").addEventListener("change", onImportFileChosen);
  bindImportDrop();
  byId("database-type").addEventListener("change", onDatabaseTypeChange);
  byId("database-form").addEventListener("submit", previewDatabase);
  for (const id of Object.values(MAPPING_SELECTS)) byId(id).addEventListener("change", renderImportPreview);
  byId("import-form").addEventListener("submit", saveAndImport);
  byId("import-dialog").addEventListener("close", onImportDialogClosed);
  byId("saved-import-list").addEventListener("click", onSavedImportClick);
  byId("saved-import-file").addEventListener("change", onNewFileVersionChosen);
  byId("schedule-frequency").addEventListener("change", showScheduleFields);
  byId("schedule-form").addEventListener("submit", (event) => {
    event.preventDefault();
    changeSchedule("PUT", "Agendamento salvo.");
  });
  byId("remove-schedule").addEventListener("click", () => changeSchedule("DELETE", "Agendamento removido."));
  bindBling();
}

defineView("import", { bind: bindImports, enter: reloadImportProfiles });
