// Direct calls to the server's API from the test process, to arrange data around the panel.
"use strict";

const ADMIN_USER = "kevor";

class Api {
  constructor(server, password) {
    this.server = server;
    this.password = password;
    this.session = null;
  }

  // Calls a guarded route with a session of its own (one password check, not one per call).
  async call(method, path, body) {
    this.session ??= await this.sessionCookie();
    const headers = { Cookie: `${this.session.name}=${this.session.value}` };
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const response = await fetch(new URL(path, this.server.url), {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
    return text === "" ? undefined : JSON.parse(text);
  }

  // Creates the administrator password from the loopback address, as the panel would.
  async setUp() {
    const response = await fetch(new URL("/api/setup", this.server.url), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ password: this.password }),
    });
    if (!response.ok) throw new Error(`setup: ${response.status} ${await response.text()}`);
  }

  // The session cookie of a fresh login, ready for a browser context.
  async sessionCookie() {
    const response = await fetch(new URL("/api/login", this.server.url), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: ADMIN_USER, password: this.password }),
    });
    if (!response.ok) throw new Error(`login: ${response.status} ${await response.text()}`);
    const match = /vantelora_session=([0-9a-f]+)/.exec(response.headers.get("set-cookie") ?? "");
    if (!match) throw new Error("login answered without a session cookie");
    return { name: "vantelora_session", value: match[1], url: this.server.url };
  }

  createProduct(product) {
    return this.call("POST", "/api/products", { unit: "un", ...product });
  }

  product(barcode) {
    return this.call("GET", `/api/products?q=${encodeURIComponent(barcode)}`).then(
      (page) => page.items.find((item) => item.barcode === barcode));
  }

  importProducts(products) {
    return this.call("POST", "/api/products/import", { products });
  }

  // A terminal's price lookup: public, and recorded as a lookup or a missed barcode.
  async lookup(barcode) {
    const response = await fetch(new URL(`/api/v1/price?barcode=${encodeURIComponent(barcode)}`, this.server.url));
    await response.arrayBuffer();
    return response.status;
  }
}

module.exports = { Api };
