"use strict";
// The window mode of Ostriva.exe under Wine as a player runs it, against the
// reference server on this machine. With --pencere-yok the program prints
// its page's address and the test is the player's browser; without it the
// program opens its application window, and a stand-in browser in Chrome's
// place (internal/winsys/testdata/fake_browser.cpp) records how it was
// started and stays until the test closes it.
//
// Every run gets a Wine prefix of its own whose Desktop is a real, empty
// folder (Wine links it to the host's home). The prefix is kept until the
// test has looked at the files the program left there; Wine counts the
// program as administrator, so no elevation is offered.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const E = require("./window_e2e.js");

const PROGRAM = process.env.OSTRIVA_E2E_PROGRAM;
const SERVER = process.env.OSTRIVA_E2E_SERVER;
const WINE_RUN = process.env.OSTRIVA_E2E_WINE_RUN;
const FAKE_BROWSER = process.env.OSTRIVA_E2E_FAKE_BROWSER;
const CHROME = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";

let root;
let server;
let browser;
const prefixFiles = []; // each run's prefix is named in one, for removal at the end

before(async () => {
  assert.ok(PROGRAM && WINE_RUN, "OSTRIVA_E2E_PROGRAM and OSTRIVA_E2E_WINE_RUN must be set (CTest sets them)");
  root = E.tempDir("window-wine-e2e");
  // The first Wine run of a test run boots the shared template prefix; done
  // here, so that no case pays for it inside its own waits.
  execFileSync(WINE_RUN, ["cmd", "/c", "exit"], { stdio: "ignore", timeout: 240000 });
  server = await E.Server.start(SERVER, root);
  browser = await E.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
  for (const f of prefixFiles) {
    if (fs.existsSync(f)) fs.rmSync(fs.readFileSync(f, "utf8"), { recursive: true, force: true });
  }
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

const shellQuote = (s) => `'${s.replace(/'/g, `'\\''`)}'`;

// A host path as Wine's programs name it (drive Z: is the host's root).
const onWine = (p) => "Z:" + p.replace(/\//g, "\\");

// One case: a folder of its own (the program's working folder) and the
// options for running the program there under scripts/wine-run, in a kept
// prefix with an empty Desktop of its own; `setup` is more shell run inside
// the new prefix before the program. Once the program runs, the prefix can
// be found, and with it where a path the program names lies on this
// machine.
function wineCase(name, setup = "") {
  const dir = path.join(root, name);
  fs.mkdirSync(dir, { recursive: true });
  const prefixFile = path.join(dir, "prefix");
  prefixFiles.push(prefixFile);
  const script = [
    'for d in "$WINEPREFIX"/drive_c/users/*/Desktop; do',
    '  if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi',
    "done",
    `printf %s "$WINEPREFIX" >${shellQuote(prefixFile)}`,
    setup,
  ].join("\n");
  const c = {
    dir,
    options: (extra) => ({
      cwd: dir,
      env: E.programEnv({ OSTRIVA_KEEP_PREFIX: "1", OSTRIVA_WINE_SETUP: script, ...extra }),
    }),
    prefix: () => fs.readFileSync(prefixFile, "utf8"),
    // Where a "C:\..." path of the program is on this machine.
    onHost(winPath) {
      assert.match(winPath, /^[Cc]:\\/);
      return path.join(c.prefix(), "drive_c", ...winPath.slice(3).split("\\"));
    },
    desktop() {
      const users = path.join(c.prefix(), "drive_c/users");
      const found = fs
        .readdirSync(users)
        .filter((u) => u !== "Public")
        .map((u) => path.join(users, u, "Desktop"))
        .filter((d) => fs.existsSync(d));
      assert.equal(found.length, 1, `Desktop folders: ${found}`);
      return found[0];
    },
  };
  return c;
}

test("sent: consent, the gauge moving, the code the server issued, Kapat ends with 0", async () => {
  const c = wineCase("sent");
  const before = E.mark(server);
  const argv = [WINE_RUN, PROGRAM, "--pencere-yok", "--sunucu", server.base, "--sure", "3", "--en-az", "2"];
  await E.withProgram(argv, c.options(), async (run) => {
    const address = await run.address();
    const { page, seen } = await E.openPage(browser, address);
    await E.consent(page);
    await E.untilHeading(page, "Taranıyor");
    await E.untilHeading(page, "Tarama tamamlandı", E.SCAN_MS);
    await E.assertScanSeen(page, seen, new URL(address).origin);

    // As administrator from the start: consent led straight to the scan.
    assert.ok(!seen.states.some((s) => s.state.asama === "yetki"), "elevation was offered");
    const code = await E.shownCode(page);
    const stored = E.newReports(server, before);
    assert.equal(stored.length, 1, JSON.stringify(stored));
    assert.equal(stored[0].kod, code);
    assert.equal(stored[0].yonetici, true);
    assert.equal(stored[0].adimlar.length, 7, JSON.stringify(stored[0].adimlar));
    // The code is also in the file the page names, on the Desktop.
    const lines = await E.monoLines(page);
    const lead = "Kod ayrıca şu dosyaya yazıldı: ";
    assert.equal(lines.length, 1, JSON.stringify(lines));
    assert.ok(lines[0].startsWith(lead), lines[0]);
    const file = c.onHost(lines[0].slice(lead.length));
    assert.equal(file, path.join(c.desktop(), "Ostriva-kod.txt"));
    assert.equal(fs.readFileSync(file, "utf8"), code + "\r\n");

    await E.press(page, "Kapat");
    assert.equal(await run.ended(), 0);
    assert.equal(run.out, `OTV-ARAYUZ ${address}\n`);
    assert.deepEqual(seen.errors, []);
  });
});

test("test mode: no address anywhere, the test screen names the saved report, nothing reaches the server", async () => {
  const c = wineCase("test-mode");
  const blank = path.join(c.dir, path.basename(PROGRAM));
  execFileSync(path.join(path.dirname(WINE_RUN), "slot-blank"), [PROGRAM, blank]);
  const before = E.mark(server);
  const argv = [WINE_RUN, blank, "--pencere-yok", "--sure", "1", "--en-az", "1"];
  await E.withProgram(argv, c.options(), async (run) => {
    const address = await run.address();
    const { page, seen } = await E.openPage(browser, address);
    await E.consent(page);
    await E.untilHeading(page, "Test tamamlandı", E.SCAN_MS);
    assert.ok(
      seen.states.every((s) => s.state.cevrimdisi === true),
      "every state document says test mode",
    );

    const lines = await E.monoLines(page);
    const lead = "Test raporu şuraya kaydedildi: ";
    assert.equal(lines.length, 1, JSON.stringify(lines));
    assert.ok(lines[0].startsWith(lead), lines[0]);
    const file = c.onHost(lines[0].slice(lead.length));
    assert.equal(file, path.join(c.desktop(), "Ostriva-rapor.json"));
    const report = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(report.moduller.length, 7);

    await E.press(page, "Kapat");
    assert.equal(await run.ended(), 0);
    assert.deepEqual(E.newRequests(server, before), []);
    assert.deepEqual(E.newReports(server, before), []);
    assert.deepEqual(fs.readdirSync(c.desktop()), ["Ostriva-rapor.json"]);
    assert.deepEqual(seen.errors, []);
  });
});

test("consent declined: Tarama başlatılmadı, Kapat ends with 0, nothing read or sent", async () => {
  const c = wineCase("declined");
  const before = E.mark(server);
  const argv = [WINE_RUN, PROGRAM, "--pencere-yok", "--sunucu", server.base, "--sure", "3", "--en-az", "2"];
  await E.withProgram(argv, c.options(), async (run) => {
    const address = await run.address();
    const { page, seen } = await E.openPage(browser, address);
    await E.untilHeading(page, "FiveM hile taraması");
    await E.press(page, "Vazgeç");
    await E.untilHeading(page, "Tarama başlatılmadı");
    assert.equal(
      await page.evaluate(() => document.querySelector("#app p.lead").textContent),
      "Hiçbir şey okunmadı ya da gönderilmedi. Pencereyi kapatabilirsin.",
    );
    await E.press(page, "Kapat");
    assert.equal(await run.ended(), 0);

    assert.ok(
      seen.states.every((s) => s.state.adimlar === null),
      "no scan step was planned",
    );
    assert.deepEqual(E.newRequests(server, before), [], "the server was asked for something");
    assert.deepEqual(fs.readdirSync(c.desktop()), []);
    assert.deepEqual(seen.errors, []);
  });
});

// Splits a Windows command line as the C runtime and CommandLineToArgvW do
// for everything after the program's name: backslashes are literal unless
// they precede a double quote.
function splitCommandLine(line) {
  const args = [];
  let i = 0;
  while (i < line.length) {
    while (line[i] === " " || line[i] === "\t") i++;
    if (i >= line.length) break;
    let arg = "";
    let quoted = false;
    while (i < line.length && (quoted || (line[i] !== " " && line[i] !== "\t"))) {
      if (line[i] === "\\") {
        let n = 0;
        while (line[i] === "\\") {
          n++;
          i++;
        }
        if (line[i] === '"') {
          arg += "\\".repeat(n >> 1);
          if (n % 2 === 1) {
            arg += '"';
            i++;
          }
        } else {
          arg += "\\".repeat(n);
        }
      } else if (line[i] === '"') {
        quoted = !quoted;
        i++;
      } else {
        arg += line[i++];
      }
    }
    args.push(arg);
  }
  return args;
}

// A case whose prefix has the stand-in browser where Chrome is looked for;
// `more` is further set-up shell. The stand-in records its command line in
// `record` and stays until `go` exists.
function standInCase(name, more = []) {
  assert.ok(FAKE_BROWSER, "OSTRIVA_E2E_FAKE_BROWSER must name the stand-in browser (CTest sets it)");
  const c = wineCase(
    name,
    [
      'chrome="$WINEPREFIX/drive_c/Program Files/Google/Chrome/Application"',
      'mkdir -p "$chrome"',
      `cp ${shellQuote(FAKE_BROWSER)} "$chrome/chrome.exe"`,
      ...more,
    ].join("\n"),
  );
  const record = path.join(c.dir, "kayit.txt");
  const go = path.join(c.dir, "kapat");
  const options = c.options({ OSTRIVA_FAKE_BROWSER_OUT: onWine(record), OSTRIVA_FAKE_BROWSER_GO: onWine(go) });
  // What the stand-in recorded once it has started; null if the program
  // ended first.
  const started = (run) =>
    E.until(
      () => (fs.existsSync(record) ? fs.readFileSync(record, "utf8") : null),
      (s) => s !== null || !run.running(),
      "the browser started",
    );
  return { c, record, go, options, started };
}

test("the application window: the browser's arguments and profile, and closing it ends the program at once", async (t) => {
  // The temporary folder is asked of Wine the way the program asks for it.
  const { c, record, go, options, started: browserStarted } = standInCase("window", [
    'wine cmd /c "echo %TEMP%" >temp',
  ]);
  const before = E.mark(server);
  const argv = [WINE_RUN, PROGRAM, "--sunucu", server.base, "--sure", "120", "--en-az", "120"];
  await E.withProgram(argv, options, async (run) => {
    const started = await browserStarted(run);
    assert.ok(started !== null, `ended with ${run.code} without starting the browser`);
    const [line, profileSeen] = started.split("\n");
    const args = splitCommandLine(line);
    const temp = fs.readFileSync(path.join(c.dir, "temp"), "utf8").trim();

    // The page's address and the profile folder are the program's to choose;
    // everything else is fixed.
    const address = args[1]?.slice("--app=".length) ?? "";
    const profile = args[2]?.slice("--user-data-dir=".length) ?? "";
    assert.match(address, E.PAGE_ADDRESS);
    assert.ok(profile.startsWith(temp + "\\"), `profile ${profile} not in ${temp}`);
    assert.match(profile.slice(temp.length + 1), /^otv-pencere-\d+$/);
    assert.deepEqual(args, [
      CHROME,
      `--app=${address}`,
      `--user-data-dir=${profile}`,
      "--window-size=920,800",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
    ]);
    assert.equal(profileSeen, "var", "the profile folder did not exist when the browser started");
    const profileHere = c.onHost(profile);
    assert.ok(fs.statSync(profileHere).isDirectory());

    // The player goes as far as the scan, then closes the window.
    const { page, seen } = await E.openPage(browser, address);
    await E.consent(page);
    await E.untilHeading(page, "Taranıyor");
    assert.ok(run.running(), `ended with ${run.code} during the scan`);
    assert.ok(fs.statSync(profileHere).isDirectory(), "the profile went while the browser ran");

    const closed = Date.now();
    fs.writeFileSync(go, "");
    assert.equal(await run.ended(), 0);
    t.diagnostic(`ended ${run.endedAt - closed} ms after the browser was told to close`);
    assert.ok(fs.existsSync(record + ".bitti"), "the program ended before its browser");
    assert.ok(!fs.existsSync(profileHere), "the profile folder was left behind");
    // The page, still polling, was told the UI has closed.
    await E.untilHeading(page, "Uygulama kapandı");

    assert.deepEqual(E.newReports(server, before), []);
    assert.deepEqual(
      E.newRequests(server, before).filter((r) => !r.startsWith("GET /api/imza ")),
      [],
      "only the signature list may have been fetched",
    );
    assert.deepEqual(fs.readdirSync(c.desktop()), []);
    assert.deepEqual(seen.errors, []);
  });
});

test("Kapat with the application window: the program waits for its browser, then the profile is gone", async (t) => {
  const { c, record, go, options, started: browserStarted } = standInCase("window-kapat");
  const argv = [WINE_RUN, PROGRAM, "--sunucu", server.base, "--sure", "3", "--en-az", "2"];
  await E.withProgram(argv, options, async (run) => {
    const started = await browserStarted(run);
    assert.ok(started !== null, `ended with ${run.code} without starting the browser`);
    const args = splitCommandLine(started.split("\n")[0]);
    const address = args[1]?.slice("--app=".length) ?? "";
    const profileHere = c.onHost(args[2]?.slice("--user-data-dir=".length) ?? "");
    assert.ok(fs.existsSync(path.join(profileHere, "lockfile")), "the stand-in holds no lock file");

    const { page } = await E.openPage(browser, address);
    await E.untilHeading(page, "FiveM hile taraması");
    await E.press(page, "Vazgeç");
    await E.untilHeading(page, "Tarama başlatılmadı");
    await E.press(page, "Kapat");
    // A real page closes its window only after a few seconds of failed
    // fetches; the browser holds its profile until then.
    await new Promise((r) => setTimeout(r, 4500));
    assert.ok(run.running(), `ended with ${run.code} while its browser still held the profile`);
    const closed = Date.now();
    fs.writeFileSync(go, "");
    assert.equal(await run.ended(), 0);
    t.diagnostic(`ended ${run.endedAt - closed} ms after the browser was told to close`);
    assert.ok(fs.existsSync(record + ".bitti"), "the program ended before its browser");
    assert.ok(!fs.existsSync(profileHere), "the profile folder was left behind");
  });
});
