"use strict";
// What the end-to-end tests of the window mode share: the reference server
// and what it stored, the program under test in a process group of its own,
// and driving the page in Debian's Chromium the way a player does.
//
// Every wait is bounded: a program or page that hangs fails the test and is
// killed, it never holds up the run.

const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser } = require("../internal/gui/web_test/browser.js");

const WAIT_MS = 45000; // the longest wait for one thing the program or the page does (a loaded machine under Wine)
const SCAN_MS = 90000; // from consent to the code screen, file scan and sending included
const PAGE_ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/t\/[0-9a-f]{32}\/$/;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Calls `probe` (which may be async) until `ok` accepts its value; gives
// the value.
async function until(probe, ok, what, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await probe();
    if (ok(last)) return last;
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(last)} after ${ms} ms`);
    await sleep(50);
  }
}

function tempDir(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `ostriva-${what}-`));
}

// The environment of a program under test: ours, without a server address
// from the environment this test happens to run in.
function programEnv(extra) {
  const env = { ...process.env, ...extra };
  delete env.OSTRIVA_SUNUCU;
  return env;
}

// ---------------------------------------------------------------------------
// The reference server

class Server {
  // Starts the server on a free port with its database in `dir`.
  static async start(program, dir) {
    assert.ok(program, "the reference server's path must be given (CTest sets it)");
    const db = path.join(dir, "raporlar.db");
    const proc = spawn(program, ["--port", "0", "--veritabani", db], { stdio: ["ignore", "pipe", "pipe"] });
    const s = new Server(proc, db);
    const line = await until(
      () => /^ostriva-sunucu dinliyor: (http:\/\/127\.0\.0\.1:\d+) /m.exec(s.out),
      (m) => m !== null || s.ended,
      "the reference server's start line",
    );
    assert.ok(line, `the reference server ended: ${s.err}`);
    s.base = line[1];
    return s;
  }

  constructor(proc, db) {
    this.proc = proc;
    this.db = db;
    this.out = "";
    this.err = "";
    this.ended = false;
    proc.stdout.setEncoding("utf8").on("data", (d) => (this.out += d));
    proc.stderr.setEncoding("utf8").on("data", (d) => (this.err += d));
    this.exited = new Promise((resolve) => proc.on("exit", resolve));
    this.exited.then(() => (this.ended = true));
  }

  // The requests served so far, one "METHOD path status" each.
  requests() {
    return this.err.split("\n").filter((l) => /^[A-Z]+ \//.test(l));
  }

  // Every stored report: its code, its administrator flag and the names of
  // its step rows.
  reports() {
    const script = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
out = []
for kod, body in db.execute("SELECT kod, rapor FROM raporlar ORDER BY rowid"):
    report = json.loads(body)
    out.append({"kod": kod, "yonetici": report["sistem"]["yonetici"],
                "adimlar": [row["ad"] for row in report["moduller"]]})
print(json.dumps(out))
`;
    return JSON.parse(execFileSync("python3", ["-c", script, this.db], { encoding: "utf8" }));
  }

  async stop() {
    this.proc.kill("SIGTERM");
    await withTimeout(this.exited, WAIT_MS, "the reference server did not end").catch(() => this.proc.kill("SIGKILL"));
  }
}

// Where the server stands before a case; newRequests and newReports give
// what came after it.
function mark(server) {
  return { reports: server.reports().length, requests: server.requests().length };
}

function newRequests(server, m) {
  return server.requests().slice(m.requests);
}

function newReports(server, m) {
  return server.reports().slice(m.reports);
}

// ---------------------------------------------------------------------------
// The program under test

class Program {
  // Starts argv in a process group of its own, so that killing the group
  // ends it with everything it started (an elevated copy, Wine's programs).
  constructor(argv, { env, cwd }) {
    this.argv = argv;
    this.proc = spawn(argv[0], argv.slice(1), { env, cwd, detached: true, stdio: ["ignore", "pipe", "pipe"] });
    this.out = "";
    this.err = "";
    this.code = undefined;
    this.proc.stdout.setEncoding("utf8").on("data", (d) => (this.out += d));
    this.proc.stderr.setEncoding("utf8").on("data", (d) => (this.err += d));
    this.exited = new Promise((resolve) => {
      const end = (code) => {
        if (this.code !== undefined) return;
        this.code = code;
        this.endedAt = Date.now();
        resolve(code);
      };
      this.proc.on("exit", (code, signal) => end(code ?? signal));
      this.proc.on("error", (e) => end(`not started: ${e.message}`));
    });
  }

  running() {
    return this.code === undefined;
  }

  // The page address from the program's one line "OTV-ARAYUZ <address>".
  async address() {
    const line = await until(
      () => (this.out.includes("\n") ? this.out.slice(0, this.out.indexOf("\n")) : null),
      (l) => l !== null || !this.running(),
      "the OTV-ARAYUZ line",
    );
    assert.ok(line !== null, `ended with ${this.code} before its address line: ${this.err.slice(-2000)}`);
    const m = /^OTV-ARAYUZ (.*)$/.exec(line);
    assert.ok(m, `first line: ${JSON.stringify(line)}`);
    assert.match(m[1], PAGE_ADDRESS);
    return m[1];
  }

  // The exit status, within `ms`.
  async ended(ms = WAIT_MS) {
    return withTimeout(this.exited, ms, `${path.basename(this.argv[0])} did not end`);
  }

  // Ends the whole group at once; for cleanup after a failure.
  async kill() {
    try {
      process.kill(-this.proc.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
    await withTimeout(this.exited, WAIT_MS, "did not end after SIGKILL").catch(() => {});
  }
}

// Runs `body(program)` and kills whatever of the program's group is left
// afterwards; on failure the program's error output goes with the error.
async function withProgram(argv, options, body) {
  const p = new Program(argv, options);
  try {
    return await body(p);
  } catch (e) {
    e.message += `\n--- ${path.basename(argv[0])} (exit ${p.code}) stderr:\n${p.err.slice(-3000)}`;
    throw e;
  } finally {
    await p.kill();
  }
}

// ---------------------------------------------------------------------------
// The page in the browser

// The actions each page has posted, in order.
const actions = new WeakMap();

// Opens `address` in a window of its own, as the application window shows
// it, and records what the tests look at afterwards: every state document
// the page fetched (with the server's origin, since a hand-over moves the
// page to another), every value the gauge showed, and script errors.
async function openPage(browser, address) {
  const context = await browser.newContext({ viewport: { width: 920, height: 800 } });
  const page = await context.newPage();
  const seen = { errors: [], states: [] };
  page.on("pageerror", (e) => seen.errors.push(String(e)));
  const posts = [];
  actions.set(page, posts);
  page.on("request", (r) => {
    if (r.method() === "POST" && r.url().endsWith("/api/eylem")) posts.push(r.postData());
  });
  page.on("response", async (r) => {
    if (!r.url().endsWith("/api/durum") || !r.ok()) return;
    try {
      seen.states.push({ origin: new URL(r.url()).origin, state: await r.json() });
    } catch {
      // A page that moved on no longer has the body.
    }
  });
  await page.addInitScript(() => {
    window.__gauge = [];
    setInterval(() => {
      const b = document.querySelector(".gauge .pct b");
      if (b === null) return;
      const v = Number(b.textContent);
      if (window.__gauge.at(-1) !== v) window.__gauge.push(v);
    }, 50);
    // The closed screen asks the browser to close the window; the test keeps
    // it to look at.
    window.close = () => {};
  });
  await page.goto(address);
  return { context, page, seen };
}

function heading(page) {
  return page.evaluate(() => document.querySelector("#app h1")?.textContent ?? null);
}

async function untilHeading(page, text, ms = WAIT_MS) {
  await until(
    () => heading(page).catch(() => null), // null while a redirect is loading
    (h) => h === text,
    `heading "${text}"`,
    ms,
  );
}

// Presses a button until the page posts its action. The page ignores a
// press within 400 ms of its previous post, as when "Kapat" follows at once
// on the screen that "Vazgeç" brought; a player then presses again.
async function press(page, name) {
  const posts = actions.get(page);
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const before = posts.length;
    await page.getByRole("button", { name, exact: true }).click({ timeout: WAIT_MS });
    const pressed = Date.now();
    while (posts.length === before && Date.now() - pressed < 1000) await sleep(20);
    if (posts.length > before) return;
    if (Date.now() > deadline) throw new Error(`pressing "${name}" posted nothing`);
  }
}

// Reads the consent screen, ticks the box and starts.
async function consent(page) {
  await untilHeading(page, "FiveM hile taraması");
  await page.getByRole("checkbox").check({ timeout: WAIT_MS });
  await press(page, "Taramayı başlat");
}

// The code as the tiles show it.
function shownCode(page) {
  return page.evaluate(() => [...document.querySelectorAll("#app .tiles .tile")].map((t) => t.textContent).join("-"));
}

function monoLines(page) {
  return page.evaluate(() => [...document.querySelectorAll("#app p.mono")].map((p) => p.textContent));
}

// The scan screen was seen working: the gauge went up step by step (never
// back) and the state documents of `origin` in stage "tarama" counted files.
// With `joined` the page came to a scan already under way (the hand-over:
// the elevated copy starts scanning before the page arrives, and on a fast
// machine may be done with its steps by then), so only the scan screen with
// files counted is required of it.
async function assertScanSeen(page, seen, origin, { joined = false } = {}) {
  const gauge = await page.evaluate(() => window.__gauge);
  for (let i = 1; i < gauge.length; i++) assert.ok(gauge[i] > gauge[i - 1], `the gauge went ${JSON.stringify(gauge)}`);
  const scan = seen.states.filter((s) => s.origin === origin && s.state.asama === "tarama").map((s) => s.state);
  assert.ok(scan.length > 0, "no state document of the scan screen");
  assert.ok(Math.max(...scan.map((s) => s.dosya)) > 0, "no file counted");
  // How often the counters change on the way depends on how many files the
  // machine has; that the gauge rose is what every run shows.
  if (!joined) assert.ok(gauge.length >= 2, `the gauge showed only ${JSON.stringify(gauge)}`);
  return gauge;
}

module.exports = {
  SCAN_MS,
  PAGE_ADDRESS,
  until,
  tempDir,
  programEnv,
  Server,
  mark,
  newRequests,
  newReports,
  withProgram,
  launchBrowser,
  openPage,
  untilHeading,
  press,
  consent,
  shownCode,
  monoLines,
  assertScanSeen,
};
