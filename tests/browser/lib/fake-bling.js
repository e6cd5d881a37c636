// The fake Bling service of the C++ tests run as a program of its own: the authorisation page, the
// token endpoint and the product listing on loopback. Built beside the server executable
// (<build>/tests/support/fake_bling), or $FAKE_BLING_BIN.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { executable: serverExecutable, stopChild } = require("./server");

const executable = process.env.FAKE_BLING_BIN || path.join(path.dirname(serverExecutable), "tests", "support", "fake_bling");

class FakeBlingProcess {
  // redirectURI: where its authorisation page sends the browser, as Bling does with the link registered
  // for the application. products active and inactive products, ids from 1, active ones first.
  constructor({ redirectURI, products = 10, inactive = 0, clientId = "client-1", clientSecret = "secret-1" }) {
    this.args = ["--port", "0", "--products", String(products), "--inactive", String(inactive),
      "--redirect-uri", redirectURI, "--client-id", clientId, "--client-secret", clientSecret];
    this.origin = null;
    this.log = "";
    this.child = null;
  }

  async start() {
    if (!fs.existsSync(executable)) {
      throw new Error(`fake Bling not found: ${executable} (build the fake_bling target or set FAKE_BLING_BIN)`);
    }
    this.child = spawn(executable, this.args, { stdio: ["ignore", "pipe", "pipe"] });
    this.child.stderr.on("data", (chunk) => {
      this.log += chunk;
    });
    this.origin = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`fake Bling did not start\n${this.log}`)), 10000);
      this.child.once("exit", (code) => reject(new Error(`fake Bling exited with code ${code}\n${this.log}`)));
      this.child.stdout.on("data", (chunk) => {
        this.log += chunk;
        const match = /fake_bling listening on (http:\/\/\S+)/.exec(this.log);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
    });
  }

  async stop() {
    const child = this.child;
    this.child = null;
    await stopChild(child, 8000);
  }
}

module.exports = { FakeBlingProcess };
