// Starts the real server executable for one test file: console mode, the guard on (listening on
// 0.0.0.0), a fresh data folder, and a free port that survives a restart of the process.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");

const repoRoot = path.resolve(__dirname, "..", "..", "..");
const executable = process.env.VANTELORA_BIN || path.join(repoRoot, "build", "vantelora");

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "0.0.0.0", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForHealth(url, child, deadlineMs) {
  const deadline = Date.now() + deadlineMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`server exited with code ${child.exitCode}`);
    try {
      const response = await fetch(`${url}healthz`, { signal: AbortSignal.timeout(1000) });
      if (response.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`server at ${url} did not become healthy`);
}

// Asks a child process to stop (SIGTERM), and ends it after graceMs if it has not.
async function stopChild(child, graceMs) {
  if (!child || child.exitCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
  await exited;
  clearTimeout(timer);
}

class ServerProcess {
  constructor({ env = {} } = {}) {
    this.env = env;
    this.dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "vantelora-browser-"));
    this.dataFile = path.join(this.dataDir, "data", "tessalvine.db");
    this.log = "";
    this.child = null;
  }

  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }

  // The port the server will listen on, chosen before it starts so that a peer started first can be
  // told the server's address.
  async reservePort() {
    this.port ??= await freePort();
    return this.port;
  }

  async start() {
    if (!fs.existsSync(executable)) throw new Error(`server executable not found: ${executable} (set VANTELORA_BIN)`);
    await this.reservePort();
    this.child = spawn(executable, ["-console"], {
      cwd: this.dataDir,
      env: {
        ...process.env,
        ...this.env,
        TESSALVINE_ADDR: `0.0.0.0:${this.port}`,
        TESSALVINE_DATA: this.dataFile,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    const keep = (chunk) => {
      this.log += chunk;
    };
    this.child.stdout.on("data", keep);
    this.child.stderr.on("data", keep);
    try {
      await waitForHealth(this.url, this.child, 15000);
    } catch (err) {
      await this.stop();
      throw new Error(`${err.message}\n--- server log ---\n${this.log}`);
    }
  }

  async stop() {
    const child = this.child;
    this.child = null;
    await stopChild(child, 12000);
  }

  async dispose() {
    await this.stop();
    fs.rmSync(this.dataDir, { recursive: true, force: true });
  }
}

module.exports = { ServerProcess, executable, stopChild };
