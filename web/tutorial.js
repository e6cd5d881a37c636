"use strict";
// The terminal set-up tutorial: six steps from the device's parts to a live test that waits for the
// terminal's first lookup. Uses request, escapeHTML, showToast and navigateTo of app.js; publishes
// openTutorial.
(() => {
  const POLL_MS = 2000;
  const COPIED_MS = 1600;
  const STEP_COUNT = 6;

  // Hotspots on the picture, by their centre in per cent of its width (x) and height (y).
  const SPOTS = {
    screen: { number: 1, x: 40, y: 23, label: "Tela" },
    light: { number: 2, x: 31, y: 40, label: "Luz indicadora" },
    reader: { number: 3, x: 34, y: 67, label: "Leitor" },
    strip: { number: 4, x: 73, y: 61, label: "Faixa de iluminação" },
  };

  let info = { addresses: [], port: "8080", done: false };
  let dialog = null;
  let step = 0;
  let baseline = null;
  let pollTimer = 0;
  let polling = false;
  let received = false; // the test step saw the terminal's lookup since the tutorial opened

  const tip = (html) => `<p class="tut-tip">${html}</p>`;

  function valueField(label, value, hint = "") {
    return `<div class="tut-value">
      <div>
        <span class="tut-value-label">${escapeHTML(label)}</span>
        <strong>${escapeHTML(value)}</strong>
        ${hint ? `<small>${escapeHTML(hint)}</small>` : ""}
      </div>
      <button class="btn btn-outline tut-copy" type="button" data-copy="${escapeHTML(value)}">Copiar</button>
    </div>`;
  }

  function serverField() {
    const addresses = Array.isArray(info.addresses) ? info.addresses : [];
    const hint = addresses.length > 1
      ? `Se não funcionar, tente: ${addresses.slice(1).join(" · ")}`
      : "É o endereço deste computador na rede";
    return valueField("Servidor (IP)", addresses[0] ?? "IP-DO-COMPUTADOR", hint);
  }

  const CONFIGURED = "<p>Seu terminal está configurado. Para começar a usar:</p>";
  const NOT_TESTED = `<p>O teste de leitura foi pulado, então ainda não se sabe se o terminal chega ao Vantelora. Quando puder, aproxime um código de barras do leitor: o terminal aparecerá em “Terminais”.</p>
        <p>Enquanto isso, para começar a usar:</p>`;

  const STEPS = [
    {
      title: "Conheça o terminal",
      spots: ["screen", "light", "reader", "strip"],
      body: () => `<p>Este é o terminal que seus clientes usam para consultar preços. Em poucos minutos ele estará conectado ao Vantelora.</p>
        <ol class="tut-legend">
          <li><strong>Tela</strong> — mostra “Aproxime o código” e, depois da leitura, o nome e o preço do produto.</li>
          <li><strong>Luz indicadora</strong> — verde: preço encontrado; vermelha: não encontrado ou erro; azul piscando: conectando.</li>
          <li><strong>Leitor</strong> — o cliente aproxima o código de barras desta janela.</li>
          <li><strong>Faixa de iluminação</strong> — a cor pode ser escolhida depois em “Configurações”.</li>
        </ol>`,
    },
    {
      title: "Ligue o terminal",
      spots: ["light"],
      body: () => `<p>Conecte o cabo USB-C ao terminal e a uma fonte de energia (um carregador de celular serve).</p>
        <p>Na primeira vez, a luz indicadora pisca em azul e o terminal cria a própria rede Wi-Fi, chamada <strong>Quorvanet-XXXX</strong> (os últimos caracteres mudam de um aparelho para outro).</p>
        ${tip("Aguarde cerca de 20 segundos até a rede aparecer.")}`,
    },
    {
      title: "Conecte-se ao Wi‑Fi do terminal",
      spots: [],
      body: () => `<p>No celular ou no computador, entre na rede <strong>Quorvanet-XXXX</strong> (sem senha), abra o navegador e digite o endereço:</p>
        ${valueField("Endereço do terminal", "http://192.168.4.1")}
        ${tip("Se a página não abrir sozinha, digite o endereço. Mantenha a conexão mesmo que o celular avise que a rede não tem internet.")}`,
    },
    {
      title: "Preencha os dados no terminal",
      spots: [],
      body: () => `<p>Na página do terminal, escolha a rede Wi-Fi da loja, digite a senha dela e preencha o servidor com os valores abaixo.</p>
        ${tip("Se o endereço do computador mudar (DHCP), o terminal encontra o servidor sozinho; o endereço abaixo é só o ponto de partida.")}
        ${serverField()}
        ${valueField("Porta", String(info.port ?? ""))}
        ${valueField("Caminho da API", "/api/v1/price")}
        ${valueField("Timeout HTTP (ms)", "5000")}
        ${tip("O terminal e o computador precisam estar na mesma rede da loja. Toque em “Salvar” no terminal: ele testa a conexão e mostra “PRONTO!”.")}`,
    },
    {
      title: "Teste uma leitura",
      spots: ["reader"],
      body: () => `<p>Aproxime qualquer código de barras da janela do leitor (3).</p>
        <div id="tut-wait" class="tut-wait" role="status"><span class="spinner" aria-hidden="true"></span><span>Aguardando a primeira consulta do terminal…</span></div>
        <p id="tut-products-note" class="tut-note"></p>
        ${tip("Esta tela avisa sozinha quando a primeira consulta chegar. Você pode pular este passo e fazer o teste depois.")}`,
      enter: startPolling,
      leave: stopPolling,
    },
    {
      // Only a lookup that reached the server shows the terminal configured; a skipped test says so.
      get title() {
        return received ? "Tudo pronto!" : "Falta testar uma leitura";
      },
      spots: ["screen"],
      body: () => `${received ? CONFIGURED : NOT_TESTED}
        <div class="tut-next-actions">
          <button class="btn btn-outline" type="button" data-tut-go="import">⇧ Importar meus produtos</button>
          <button class="btn btn-outline" type="button" data-tut-go="settings">⚙ Horário da loja e cor da iluminação</button>
        </div>
        ${tip("Para restaurar o terminal (troca de rede ou nova configuração), veja a seção “Como restaurar o terminal de fábrica” das instruções de instalação.")}
        ${tip("Você pode abrir este tutorial de novo pelo botão “Tutorial” no alto da página.")}`,
    },
  ];

  const el = (id) => document.getElementById(id);

  function build() {
    dialog = document.createElement("dialog");
    dialog.id = "tutorial-dialog";
    dialog.className = "dialog tutorial-dialog";
    dialog.setAttribute("aria-labelledby", "tut-title");
    const spots = Object.entries(SPOTS).map(([key, spot]) =>
      `<span class="tut-spot" data-spot="${key}" title="${escapeHTML(spot.label)}">${spot.number}</span>`).join("");
    dialog.innerHTML = `<div class="tutorial-grid">
        <div class="tutorial-picture">
          <div class="tut-frame">
            <img src="/img/terminal.webp" width="540" height="914" alt="Ilustração do terminal leitor de preços">
            ${spots}
          </div>
        </div>
        <div id="tut-content" class="tutorial-content">
          <div class="tut-head">
            <p id="tut-eyebrow" class="eyebrow"></p>
            <button id="tut-close" class="icon-btn" type="button" aria-label="Fechar tutorial">×</button>
          </div>
          <h2 id="tut-title" class="tut-title"></h2>
          <div id="tut-body" class="tut-body"></div>
          <div class="tut-footer">
            <div id="tut-dots" class="tut-dots" aria-hidden="true"></div>
            <div class="tut-buttons">
              <button id="tut-skip" class="btn btn-outline" type="button">Pular</button>
              <button id="tut-back" class="btn btn-outline" type="button">Voltar</button>
              <button id="tut-next" class="btn btn-primary" type="button">Próximo</button>
            </div>
          </div>
        </div>
      </div>`;
    // Placed through the style object: the page's policy refuses style attributes in markup.
    for (const node of dialog.querySelectorAll(".tut-spot")) {
      const spot = SPOTS[node.dataset.spot];
      node.style.left = `${spot.x}%`;
      node.style.top = `${spot.y}%`;
    }
    document.body.append(dialog);
    el("tut-close").addEventListener("click", () => finish(false));
    el("tut-skip").addEventListener("click", () => finish(false));
    el("tut-back").addEventListener("click", () => go(step - 1));
    el("tut-next").addEventListener("click", () => (step === STEP_COUNT - 1 ? finish(true) : go(step + 1)));
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      finish(false);
    });
    el("tut-body").addEventListener("click", onBodyClick);
  }

  function go(index) {
    if (index < 0 || index >= STEP_COUNT) return;
    STEPS[step]?.leave?.();
    step = index;
    const current = STEPS[index];
    el("tut-eyebrow").textContent = `PASSO ${index + 1} DE ${STEP_COUNT}`;
    el("tut-title").textContent = current.title;
    el("tut-body").innerHTML = current.body();
    for (const spot of dialog.querySelectorAll(".tut-spot")) spot.hidden = !current.spots.includes(spot.dataset.spot);
    el("tut-dots").innerHTML = STEPS.map((_, i) =>
      `<span class="tut-dot${i < index ? " passed" : ""}${i === index ? " current" : ""}"></span>`).join("");
    el("tut-back").hidden = index === 0;
    el("tut-skip").hidden = index === STEP_COUNT - 1;
    el("tut-next").textContent = index === STEP_COUNT - 1 ? "Concluir" : "Próximo";
    current.enter?.();
    el("tut-content").scrollTop = 0;
  }

  async function readLookups() {
    const data = await request("/api/dashboard");
    const newest = (data.not_found ?? [])[0];
    const seen = newest ? Date.parse(newest.last_seen_at) : 0;
    return {
      products: Number(data.product_count) || 0,
      lookups: Number(data.lookup_count) || 0,
      missedAt: Number.isFinite(seen) ? seen : 0,
      missedBarcode: newest ? String(newest.barcode) : "",
    };
  }

  function report(text) {
    const wait = el("tut-wait");
    if (!wait) return;
    received = true;
    wait.classList.add("received");
    wait.innerHTML = `<span class="tut-check" aria-hidden="true">✓</span><div><strong>Consulta recebida!</strong> <span>${escapeHTML(text)}</span></div>`;
  }

  async function poll() {
    let reading;
    try {
      reading = await readLookups();
    } catch {
      return; // the next tick tries again
    }
    if (!polling) return;
    baseline ??= reading;
    const note = el("tut-products-note");
    if (note) {
      note.textContent = reading.products === 0
        ? "Você ainda não tem produtos cadastrados: o terminal vai responder “não encontrado” até você importar ou cadastrar produtos."
        : "";
    }
    if (reading.lookups > baseline.lookups) {
      stopPolling();
      report("O terminal está se comunicando com o Vantelora.");
    } else if (reading.missedAt > baseline.missedAt) {
      stopPolling();
      report(`O terminal está se comunicando com o Vantelora. O código ${reading.missedBarcode} ainda não está cadastrado.`);
    }
  }

  function startPolling() {
    stopPolling();
    polling = true;
    poll();
    pollTimer = setInterval(poll, POLL_MS);
  }

  function stopPolling() {
    polling = false;
    clearInterval(pollTimer);
    pollTimer = 0;
  }

  async function copy(button) {
    const value = button.dataset.copy;
    let copied = false;
    try {
      await navigator.clipboard.writeText(value);
      copied = true;
    } catch {
      // Refused (for example outside HTTPS): the older copy command on a hidden text area.
      const area = document.createElement("textarea");
      area.value = value;
      area.setAttribute("readonly", "");
      area.style.cssText = "position:fixed;top:0;left:0;opacity:0;pointer-events:none";
      dialog.append(area);
      area.select();
      try {
        copied = document.execCommand("copy");
      } catch {
        copied = false;
      }
      area.remove();
    }
    button.textContent = copied ? "Copiado ✓" : "Selecione e copie";
    setTimeout(() => {
      button.textContent = "Copiar";
    }, COPIED_MS);
  }

  function onBodyClick(event) {
    const copyButton = event.target.closest("[data-copy]");
    if (copyButton) {
      copy(copyButton);
      return;
    }
    const goButton = event.target.closest("[data-tut-go]");
    if (goButton) {
      finish(true);
      navigateTo(goButton.dataset.tutGo);
    }
  }

  function finish(completed) {
    stopPolling();
    if (dialog?.open) dialog.close();
    request("/api/tutorial", { method: "PUT", body: "{}" }).catch(() => {});
    if (completed) showToast("Configuração concluída. Bom trabalho!");
  }

  async function open() {
    try {
      info = { ...info, ...(await request("/api/tutorial")) };
    } catch {
      return;
    }
    if (!dialog) build();
    try {
      baseline = await readLookups();
    } catch {
      baseline = null;
    }
    received = false;
    step = 0;
    go(0);
    if (!dialog.open) dialog.showModal();
  }

  window.openTutorial = open;

  const button = document.createElement("button");
  button.id = "tutorial-button";
  button.className = "btn btn-outline";
  button.type = "button";
  button.textContent = "Tutorial";
  button.addEventListener("click", () => open());
  document.querySelector(".topbar-right").prepend(button);

  // The sign-in and first-password dialogs come first: the tutorial waits until none of them is open.
  async function signInDialogsClosed() {
    for (;;) {
      const shown = ["login-dialog", "first-password-dialog"].map(el).find((d) => d?.open);
      if (!shown) return;
      await new Promise((resolve) => shown.addEventListener("close", resolve, { once: true }));
    }
  }

  request("/api/tutorial")
    .then(async (state) => {
      if (state?.done !== false) return;
      await window.firstPasswordSettled;
      await signInDialogsClosed();
      open();
    })
    .catch(() => {});
})();
