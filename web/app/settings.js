/* ---------- Settings: reader settings, administrator password, firmware, scale labels, backups ---------- */

// Colour names written by older versions of the settings, as the terminals show them.
const legacyLedColors = { white: "#ffffff", blue: "#0000ff", green: "#00ff00", yellow: "#ffb400", red: "#ff0000" };

// file: the firmware image chosen and not yet sent; while set, the server's state does not replace its name.
const settingsView = { file: null };

// "Sincronizado" stands beside a time read from the server, never beside a placeholder or an old reading.
async function loadReaderSettings() {
  let config;
  try {
    config = await request("/api/v1/reader/config");
  } catch (err) {
    byId("reader-server-synced").hidden = true;
    throw err;
  }
  byId("store-opening-time").value = config.store_opening_time ?? "";
  byId("store-closing-time").value = config.store_closing_time ?? "";
  const led = String(config.illumination_led_color ?? "");
  const rainbow = led === "rainbow";
  byId("reader-led-rainbow").checked = rainbow;
  byId("reader-led-color").disabled = rainbow;
  if (!rainbow) {
    const color = Object.hasOwn(legacyLedColors, led) ? legacyLedColors[led] : led.toLowerCase();
    if (/^#[0-9a-f]{6}$/.test(color)) byId("reader-led-color").value = color;
  }
  byId("product-bg-color").value = (config.product_background_color || "#FFFF00").toLowerCase();
  byId("price-bg-color").value = (config.price_background_color || "#FFFFFF").toLowerCase();
  byId("reader-server-time").textContent = String(config.current_datetime ?? "").replace("T", " ");
  byId("reader-server-timezone").textContent = `Fuso horário: ${config.timezone ?? ""}`;
  byId("reader-server-synced").hidden = !config.current_datetime;
}

async function saveReaderSettings(event) {
  event.preventDefault();
  const error = byId("reader-settings-error");
  const button = byId("save-reader-settings");
  error.textContent = "";
  button.disabled = true;
  try {
    await request("/api/v1/reader/config", {
      method: "PUT",
      body: JSON.stringify({
        store_opening_time: byId("store-opening-time").value,
        store_closing_time: byId("store-closing-time").value,
        illumination_led_color: byId("reader-led-rainbow").checked ? "rainbow" : byId("reader-led-color").value,
        product_background_color: byId("product-bg-color").value,
        price_background_color: byId("price-bg-color").value,
      }),
    });
    await loadReaderSettings();
    showToast("Configurações locais salvas no servidor.");
  } catch (err) {
    error.textContent = err.message;
  } finally {
    button.disabled = false;
  }
}

async function changePassword(event) {
  event.preventDefault();
  const error = byId("password-error");
  const button = byId("save-password");
  error.textContent = "";
  if (byId("new-password").value !== byId("confirm-password").value) {
    error.textContent = "A confirmação da nova senha não confere.";
    return;
  }
  button.disabled = true;
  try {
    await request("/api/admin/password", {
      method: "PUT",
      body: JSON.stringify({ current_password: byId("current-password").value, new_password: byId("new-password").value }),
    });
    byId("password-form").reset();
    showToast("Senha alterada. Entre novamente com a nova senha se o navegador solicitar.");
  } catch (err) {
    error.textContent = err.message;
  } finally {
    button.disabled = false;
  }
}

async function loadFirmware() {
  if (settingsView.file) return;
  let state;
  try {
    state = await request("/api/admin/firmware");
  } catch {
    return;
  }
  if (settingsView.file) return;
  byId("firmware-info").textContent = state?.available === true
    ? "Atualização pronta. As leitoras serão atualizadas automaticamente."
    : "Nenhum arquivo selecionado.";
}

function onFirmwareChosen() {
  settingsView.file = byId("firmware-file").files[0] ?? null;
  byId("firmware-error").textContent = "";
  byId("firmware-info").textContent = settingsView.file ? settingsView.file.name : "Nenhum arquivo selecionado.";
  byId("firmware-publish").disabled = settingsView.file === null;
}

async function publishFirmware(event) {
  event.preventDefault();
  const file = settingsView.file;
  if (!file) return;
  const error = byId("firmware-error");
  const button = byId("firmware-publish");
  error.textContent = "";
  button.disabled = true;
  const progress = byId("firmware-progress");
  progress.value = 0;
  progress.hidden = false;
  try {
    await requestWithProgress("/api/admin/firmware", {
      method: "PUT",
      headers: { "Content-Type": "application/octet-stream" },
      body: file,
      onProgress(share) {
        progress.value = share;
        byId("firmware-info").textContent = `Enviando ${file.name}… ${Math.round(share * 100)}%`;
      },
    });
  } catch (err) {
    error.textContent = err.message;
    byId("firmware-info").textContent = file.name;
    button.disabled = false;
    return;
  } finally {
    progress.hidden = true;
  }
  settingsView.file = null;
  byId("firmware-file").value = "";
  byId("firmware-info").textContent = "Arquivo validado! As leitoras serão atualizadas automaticamente.";
  showToast("Arquivo validado com sucesso.");
}

// The label a scale prints in a layout ("price-5"): "2", the item code, the value, the EAN-13 check digit.
function scaleExample(layout) {
  const [value, digits] = layout.split("-");
  const codeDigits = Number(digits);
  const body = "2" + "123".padStart(codeDigits, "0") + (value === "weight" ? "750" : "1234").padStart(11 - codeDigits, "0");
  const sum = [...body].reduce((total, digit, i) => total + Number(digit) * (i % 2 === 0 ? 1 : 3), 0);
  return body + String((10 - (sum % 10)) % 10);
}

function showScaleExample() {
  const layout = byId("scale-layout").value;
  byId("scale-example").textContent = layout === "off"
    ? "Desligado: códigos que começam com 2 são procurados apenas como cadastrados."
    : `Exemplo: ${scaleExample(layout)} → produto de código 123 (ou 00123), ${
      layout.startsWith("weight") ? "0,750 kg × preço do kg" : "R$ 12,34"}`;
}

async function loadScaleSettings() {
  const settings = await request("/api/settings/scale");
  byId("scale-layout").value = settings.layout;
  showScaleExample();
}

async function saveScaleSettings(event) {
  event.preventDefault();
  const error = byId("scale-error");
  const button = byId("save-scale");
  error.textContent = "";
  button.disabled = true;
  try {
    await request("/api/settings/scale", { method: "PUT", body: JSON.stringify({ layout: byId("scale-layout").value }) });
    showToast("Formato da etiqueta de balança salvo.");
  } catch (err) {
    error.textContent = err.message;
  } finally {
    button.disabled = false;
  }
}

function backupSize(bytes) {
  const mb = Number(bytes) / 1048576;
  return mb >= 1 ? `${mb.toLocaleString("pt-BR", { maximumFractionDigits: 1 })} MB`
    : `${Math.max(1, Math.round(Number(bytes) / 1024))} KB`;
}

async function loadBackups() {
  const copies = await request("/api/backups");
  byId("backups-empty").hidden = copies.length > 0;
  byId("backup-rows").innerHTML = copies.map((copy) => {
    const name = escapeHTML(copy.name);
    const path = escapeHTML(`/api/backups/${encodeURIComponent(copy.name)}`);
    return `<tr>
      <td title="${name}">${escapeHTML(dateTime(copy.date))}</td>
      <td data-label="Tamanho">${escapeHTML(backupSize(copy.size))}</td>
      <td class="cell-actions">
        <a class="btn btn-outline" href="${path}" download="${name}">Baixar</a>
        <button class="btn btn-outline" type="button" data-backup="${name}" data-date="${escapeHTML(dateTime(copy.date))}">Restaurar</button>
      </td>
    </tr>`;
  }).join("");
}

async function onBackupClick(event) {
  const button = event.target.closest("button[data-backup]");
  if (!button) return;
  const confirmed = await confirmDialog(
    `Restaurar a cópia de ${button.dataset.date}? O catálogo atual será substituído; uma cópia dele fica guardada antes.`,
    "Restaurar cópia de segurança", "Restaurar");
  if (!confirmed) return;
  button.disabled = true;
  try {
    await request(`/api/backups/${encodeURIComponent(button.dataset.backup)}/restore`, { method: "POST" });
  } catch (err) {
    button.disabled = false;
    showToast(err.message, true);
    return;
  }
  showToast("Cópia restaurada. Recarregando o painel…");
  setTimeout(() => window.location.reload(), 1500);
}

function bindSettings() {
  byId("reader-settings-form").addEventListener("submit", saveReaderSettings);
  byId("reader-led-rainbow").addEventListener("change", (event) => {
    byId("reader-led-color").disabled = event.target.checked;
  });
  byId("password-form").addEventListener("submit", changePassword);
  byId("firmware-select").addEventListener("click", () => byId("firmware-file").click());
  byId("firmware-file").addEventListener("change", onFirmwareChosen);
  byId("firmware-form").addEventListener("submit", publishFirmware);
  byId("scale-layout").addEventListener("change", showScaleExample);
  byId("scale-form").addEventListener("submit", saveScaleSettings);
  byId("backup-rows").addEventListener("click", onBackupClick);
}

defineView("settings", {
  bind: bindSettings,
  enter() {
    loadReaderSettings().catch((err) =>
      showToast(`Não foi possível carregar as configurações locais do servidor: ${err.message}`, true));
    loadFirmware();
    loadScaleSettings().catch(showErrorToast);
    loadBackups().catch(showErrorToast);
  },
});
