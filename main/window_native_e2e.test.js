"use strict";
// The window mode on this machine, for what the Windows program under Wine
// cannot show: window_driver is the window mode of the program with a short
// heartbeat and a stand-in consent prompt (see window_driver.cpp); the
// elevated copy it starts is the real program. Both run against the
// reference server, with a home (Desktop) and temporary folder of their own.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const E = require("./window_e2e.js");

const PROGRAM = process.env.OSTRIVA_E2E_PROGRAM;
const DRIVER = process.env.OSTRIVA_E2E_DRIVER;
const SERVER = process.env.OSTRIVA_E2E_SERVER;
const FILE_STEP = "Disklerdeki dosyalar";

let root;
let server;
let browser;

before(async () => {
  assert.ok(PROGRAM && DRIVER, "OSTRIVA_E2E_PROGRAM and OSTRIVA_E2E_DRIVER must be set (CTest sets them)");
  root = E.tempDir("window-e2e");
  server = await E.Server.start(SERVER, root);
  browser = await E.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

// A folder for one case, with an empty Desktop in its home and a temporary
// folder (where the hand-over file goes).
function caseDir(name) {
  const dir = path.join(root, name);
  for (const d of ["home/Desktop", "tmp"]) fs.mkdirSync(path.join(dir, d), { recursive: true });
  return {
    dir,
    desktop: path.join(dir, "home/Desktop"),
    tmp: path.join(dir, "tmp"),
    env: (extra) => E.programEnv({ HOME: path.join(dir, "home"), TMPDIR: path.join(dir, "tmp"), ...extra }),
  };
}

test("a page closed during the scan: the heartbeat ends the program with 0 and nothing is sent", async (t) => {
  const c = caseDir("closed");
  const before = E.mark(server);
  // Budget and minimum screen time far beyond the test: the scan is still
  // going when the page goes.
  const argv = [DRIVER, "--pencere-yok", "--sunucu", server.base, "--sure", "120", "--en-az", "120"];
  await E.withProgram(argv, { env: c.env(), cwd: c.dir }, async (run) => {
    const address = await run.address();
    const { context, page, seen } = await E.openPage(browser, address);
    await E.consent(page);
    await E.untilHeading(page, "Taranıyor");
    await E.until(
      () => seen.states.some((s) => (s.state.adimlar ?? []).some((a) => a.ad === FILE_STEP && a.durum === "calisiyor")),
      (ok) => ok,
      "the file scan running",
    );
    assert.ok(run.running(), `ended with ${run.code} while the page was open`);

    const closed = Date.now();
    await context.close();
    assert.equal(await run.ended(), 0);
    t.diagnostic(`ended ${run.endedAt - closed} ms after the page was closed`);

    assert.deepEqual(E.newReports(server, before), []);
    assert.deepEqual(
      E.newRequests(server, before).filter((r) => !r.startsWith("GET /api/imza ")),
      [],
      "only the signature list may have been fetched",
    );
    assert.deepEqual(fs.readdirSync(c.desktop), [], "nothing saved on the Desktop");
  });
});

test("the hand-over: the page follows the elevated copy, which scans and sends; both end with 0", async (t) => {
  const c = caseDir("handover");
  const prompt = path.join(c.dir, "evet");
  const status = path.join(c.dir, "kopya-durumu");
  const before = E.mark(server);
  // The copy holds its scan screen long enough for the page to arrive there.
  const argv = [DRIVER, "--pencere-yok", "--sunucu", server.base, "--sure", "3", "--en-az", "6"];
  const env = c.env({
    OSTRIVA_WINDOW_COPY: PROGRAM,
    OSTRIVA_WINDOW_PROMPT: prompt,
    OSTRIVA_WINDOW_COPY_STATUS: status,
  });
  await E.withProgram(argv, { env, cwd: c.dir }, async (run) => {
    const address = await run.address();
    const parent = new URL(address).origin;
    const { page, seen } = await E.openPage(browser, address);
    await E.consent(page);
    // The consent prompt is up: the page waits for it, nothing has started.
    await E.untilHeading(page, "Yönetici izni bekleniyor");
    assert.ok(!fs.existsSync(status), "the copy started before the prompt was answered");

    fs.writeFileSync(prompt, "");
    await E.until(() => page.url(), (u) => new URL(u).origin !== parent, "the page moving to the copy");
    const copy = new URL(page.url()).origin;
    const moved = Date.now();
    assert.match(page.url(), E.PAGE_ADDRESS);
    // The parent still answers when the page arrives; it ends later by itself.
    assert.ok(run.running(), `the parent ended with ${run.code} before the page moved`);

    await E.untilHeading(page, "Taranıyor");
    await E.untilHeading(page, "Tarama tamamlandı", E.SCAN_MS);
    await E.assertScanSeen(page, seen, copy, { joined: true });
    const code = await E.shownCode(page);

    // What each process saw of its rights: the parent none, the copy those
    // of the user this test runs as.
    const admin = process.getuid() === 0;
    const flags = (origin) => new Set(seen.states.filter((s) => s.origin === origin).map((s) => s.state.yonetici));
    assert.deepEqual(flags(parent), new Set([false]));
    assert.deepEqual(flags(copy), new Set([admin]));
    const stored = E.newReports(server, before);
    assert.equal(stored.length, 1, JSON.stringify(stored));
    assert.equal(stored[0].kod, code);
    assert.equal(stored[0].yonetici, admin);
    assert.equal(stored[0].adimlar.length, 7, JSON.stringify(stored[0].adimlar));

    await E.press(page, "Kapat");
    const copyStatus = await E.until(
      () => (fs.existsSync(status) ? fs.readFileSync(status, "utf8") : null),
      (s) => s !== null && s.endsWith("\n"),
      "the copy's exit status",
    );
    assert.equal(copyStatus, "0\n");

    assert.equal(await run.ended(), 0);
    t.diagnostic(`the parent ended ${run.endedAt - moved} ms after the page moved`);
    assert.equal(run.out, `OTV-ARAYUZ ${address}\n`);
    assert.deepEqual(
      fs.readdirSync(c.tmp).filter((f) => f.startsWith("otv-adres-")),
      [],
      "the hand-over file was left behind",
    );
    assert.deepEqual(seen.errors, []);
  });
});
