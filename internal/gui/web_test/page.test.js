"use strict";
// The window mode's page in Debian's Chromium, driven by Playwright against
// the real UI server of this build. page_driver starts a UI, prints its
// address and applies every change the test sends it through the UI's own
// setters, so each screen is reached the way a run of the program reaches
// it. Every screen is also saved as a 920x800 screenshot in
// $OSTRIVA_PAGE_SHOTS for a person to look at.
//
// Where a behaviour depends on time (the gauge's ramp, the busy pause, the
// count-up), Playwright's clock is paused before the page loads and moved on
// by exact amounts, so nothing here depends on how fast the machine is.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const readline = require("node:readline");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { launchBrowser } = require("./browser.js");

const DRIVER = process.env.OSTRIVA_PAGE_DRIVER;
const SHOTS = process.env.OSTRIVA_PAGE_SHOTS || path.join(os.tmpdir(), "ostriva-page-shots");
const VERSION = "0.1.0"; // the version page_driver gives its UI
const WAIT_MS = 15000; // the longest wait for anything the page or driver does
const FILE_STEP = "Disklerdeki dosyalar";
const OTHER_STEPS = [
  "İmza listesi",
  "Çalışan işlemler",
  "Yüklü programlar",
  "Çalıştırma geçmişi",
  "Sürücüler ve hizmetler",
  "Defender dışlamaları",
  "FiveM ve GTA V klasörleri",
];
const PLAN = [...OTHER_STEPS, FILE_STEP];
const ARC = 2 * Math.PI * 88;

// ---------------------------------------------------------------------------
// The driver process and the browser

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Driver {
  static async start() {
    assert.ok(DRIVER, "OSTRIVA_PAGE_DRIVER must name the page_driver program (CTest sets it)");
    const d = new Driver(spawn(DRIVER, [], { stdio: ["pipe", "pipe", "inherit"] }));
    d.url = (await d.next()).url;
    assert.match(d.url, /^http:\/\/127\.0\.0\.1:\d+\/t\/[0-9a-f]{32}\/$/);
    return d;
  }

  constructor(proc) {
    this.proc = proc;
    this.lines = [];
    this.waiting = [];
    this.exited = new Promise((resolve) => proc.on("exit", resolve));
    readline.createInterface({ input: proc.stdout }).on("line", (line) => {
      const w = this.waiting.shift();
      if (w) w(line);
      else this.lines.push(line);
    });
  }

  next() {
    const line = this.lines.length > 0 ? Promise.resolve(this.lines.shift()) : new Promise((r) => this.waiting.push(r));
    return withTimeout(line, WAIT_MS, "no answer from page_driver").then(JSON.parse);
  }

  // Runs one operation of the UI and gives page_driver's answer.
  async run(op, ...args) {
    this.proc.stdin.write(JSON.stringify({ op, args }) + "\n");
    const answer = await this.next();
    if (answer.error !== undefined) throw new Error(`${op}: ${answer.error}`);
    return answer;
  }

  // Ends the driver at the end of its input; `kill` ends it at once, for a
  // test that failed while the driver may still be waiting for the page.
  async stop(kill = false) {
    if (kill) {
      this.proc.kill("SIGKILL");
      await withTimeout(this.exited, WAIT_MS, "page_driver did not end");
      return;
    }
    this.proc.stdin.end();
    const code = await withTimeout(this.exited, WAIT_MS, "page_driver did not end");
    assert.equal(code, 0, "page_driver failed");
  }
}

// One browser for all tests; Playwright starts it with a fresh profile
// folder (--user-data-dir) of its own and removes it at the end. Every page
// gets a context of its own, so that a paused clock or a permission of one
// test cannot reach another.
let browser;

before(async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
});

// Starts a driver, applies `setup` before the page loads, opens the page and
// runs `body`. Afterwards no screen may have logged an error or violated the
// page's Content-Security-Policy. `netErrors` allows the browser's notes
// about failed requests, for tests that take the server away on purpose.
async function withPage(body, { setup = [], clock = false, netErrors = false, init, clipboard = false } = {}) {
  const drv = await Driver.start();
  const context = await browser.newContext({
    viewport: { width: 920, height: 800 },
    permissions: clipboard ? ["clipboard-read", "clipboard-write"] : [],
  });
  const page = await context.newPage();
  const seen = { errors: [], posts: [] };
  page.on("console", (m) => {
    if (m.type() === "error") seen.errors.push(m.text());
  });
  page.on("pageerror", (e) => seen.errors.push(String(e)));
  page.on("request", (r) => {
    if (r.method() === "POST") seen.posts.push(r);
  });
  // Records policy violations, and stands in for window.close, which the
  // page calls on its closed screen, so that the call can be seen.
  await page.addInitScript(() => {
    window.__csp = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__csp.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
    window.__closeAsked = 0;
    window.close = () => {
      window.__closeAsked += 1;
    };
  });
  if (init) await page.addInitScript(init);
  let passed = false;
  try {
    for (const [op, ...args] of setup) await drv.run(op, ...args);
    if (clock) {
      const now = Date.now();
      await page.clock.install({ time: now });
      await page.clock.pauseAt(now + 1000);
    }
    await page.goto(drv.url);
    await body({ drv, page, seen });
    assert.deepEqual(await page.evaluate(() => window.__csp), [], "policy violations");
    const errors = netErrors ? seen.errors.filter((e) => !/^Failed to load resource: net::/.test(e)) : seen.errors;
    assert.deepEqual(errors, [], "console errors");
    passed = true;
  } finally {
    await context.close();
    await drv.stop(!passed);
  }
}

// Polls `probe` in the page until `ok` accepts its value; gives the value.
async function until(page, probe, ok, what, arg) {
  const deadline = Date.now() + WAIT_MS;
  let last;
  for (;;) {
    last = await page.evaluate(probe, arg);
    if (ok(last)) return last;
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(last)}`);
    await sleep(40);
  }
}

function heading(page) {
  return page.evaluate(() => document.querySelector("#app h1")?.textContent ?? null);
}

async function untilHeading(page, text) {
  await until(page, () => document.querySelector("#app h1")?.textContent ?? null, (h) => h === text, `heading ${text}`);
}

function shot(page, name) {
  return page.screenshot({ path: path.join(SHOTS, `${name}.png`), animations: "disabled" });
}

// Waits for the POST that `press` causes and gives it.
async function posted(page, press) {
  const request = page.waitForRequest((r) => r.method() === "POST", { timeout: WAIT_MS });
  await press();
  return request;
}

// ---------------------------------------------------------------------------
// Screens

// What a person sees of the current screen, as plain data.
function describe() {
  const app = document.getElementById("app");
  const all = (sel) => [...app.querySelectorAll(sel)];
  const texts = (sel) => all(sel).map((e) => e.textContent);
  const top = app.firstElementChild;
  const logo = top.querySelector("img");
  const em = top.querySelector(".name em");
  return {
    header: {
      first: top.tagName,
      logo: `${logo.getAttribute("src")} alt="${logo.getAttribute("alt")}" ${logo.width}x${logo.height}`,
      logoShown: logo.complete && logo.naturalWidth > 0,
      name: top.querySelector(".name").textContent,
      nameBold: Number(getComputedStyle(top.querySelector(".name")).fontWeight) >= 700,
      emphasis: em !== null && em.textContent !== "" ? getComputedStyle(em).color : null,
      version: top.querySelector(".ver").textContent,
    },
    h1: texts("h1"),
    p: texts("p"),
    bold: texts("p b, li b"),
    cards: all(".card").map((c) => [c.querySelector("h2").textContent, ...[...c.querySelectorAll("li")].map((li) => li.textContent)]),
    tick: app.querySelector("label input[type=checkbox]")?.parentElement.textContent ?? null,
    buttons: all("button").map((b) => b.textContent + (b.classList.contains("pri") ? " [pri]" : "") + (b.disabled ? " [disabled]" : "")),
    spinner: all(".spin").length,
    gauge: all(".gauge").length,
    caption: texts(".codebox .cap"),
    finish: app.querySelector(".fin") !== null,
    done: document.body.classList.contains("done"),
    markup: all("h1 *, p.lead *, p.mono *").map((e) => e.tagName).filter((t) => t !== "B"),
    closeAsked: window.__closeAsked,
  };
}

const HEADER = {
  first: "HEADER",
  logo: 'logo.svg alt="" 38x38',
  logoShown: true,
  name: "Ostriva",
  nameBold: true,
  emphasis: "rgb(255, 68, 85)",
  version: `v${VERSION}`,
};

const BLANK = {
  h1: [],
  p: [],
  bold: [],
  cards: [],
  tick: null,
  buttons: [],
  spinner: 0,
  gauge: 0,
  caption: [],
  finish: false,
  done: false,
  markup: [],
  closeAsked: 0,
};

const CONSENT = {
  h1: ["FiveM hile taraması"],
  p: ["Sunucu yetkilisi senden bu taramayı istedi. Başlamadan önce neler yapılacağını oku."],
  bold: ["sana gösterilmez", "tarama kodu", "gönderilmez"],
  cards: [
    [
      "Ne yapılır?",
      "Çalışan ve yüklü programlara, çalıştırma geçmişine, sürücülere ve disklerdeki dosya adlarına bakılır.",
      "FiveM / GTA V klasörü incelenir.",
      "Bilinen hile yazılımlarının izleri aranır. Yaklaşık 1-3 dakika sürer.",
      "Hiçbir dosya silinmez, değiştirilmez; kalıcı bir şey kurulmaz.",
    ],
    [
      "Ne gönderilir?",
      "Tarama bitince sonuç sana gösterilmez; otomatik olarak sunucu yetkilisine gönderilir ve sana yalnızca bir tarama kodu verilir. Kodu yetkiliye ilet.",
      "Gönderilen: bulunan şüpheli izler (dosya yolları), tarama özeti ve anonim bir bilgisayar kodu.",
      "Fotoğraf, belge, şifre, tarayıcı verisi veya dosya içeriği gönderilmez.",
    ],
  ],
  tick: "Yukarıdakileri okudum; taramanın başlamasını ve sonucun bana gösterilmeden sunucu yetkililerine gönderilmesini kabul ediyorum.",
  buttons: ["Taramayı başlat [pri] [disabled]", "Vazgeç"],
};

const CLOSED = {
  h1: ["Uygulama kapandı"],
  p: ["Bu pencereyi kapatabilirsin."],
};

const CODE_FILE = "C:\\Users\\oyuncu\\Desktop\\Ostriva-kod.txt";
const SUMMARY = { dosya: 1234567, islem: 245, program: 1000, calistirma: 0, surucu: 12, sure_sn: 75, bulgu_sayi: 3 };
const TEST_SENTENCE = (took) =>
  `Tarama ${took} sürdü. Hiçbir şey gönderilmedi; sunucu adresiyle indirilmeyen uygulama yalnızca test modunda çalışır.`;

// Each case starts on the consent screen of a fresh UI, applies its steps
// and expects the screen to show exactly this.
const SCREENS = [
  { name: "01-onay", steps: [], want: CONSENT },
  {
    name: "02-yetki",
    steps: [["Stage", "yetki"]],
    want: {
      h1: ["Yönetici izni bekleniyor"],
      p: [
        "Windows bir izin penceresi açtı. Kayıt defteri ve sürücü kayıtlarını okuyabilmek için Evet de.",
        'İzin vermezsen tarama kısıtlı devam eder ve rapor "eksik" işaretlenir.',
      ],
      bold: ["Evet"],
      spinner: 1,
    },
  },
  {
    name: "03-tarama",
    steps: [["Plan", PLAN], ["Stage", "tarama"]],
    want: {
      h1: ["Taranıyor"],
      p: ["Bu pencereyi kapatma. Bittiğinde sana bir kod gösterilecek.", "Bilgisayarın inceleniyor…"],
      gauge: 1,
    },
  },
  {
    name: "04-gonderim",
    steps: [["Stage", "tarama"], ["Stage", "gonderim"]],
    want: { h1: ["Rapor gönderiliyor…"], spinner: 1 },
  },
  {
    name: "05-kod",
    steps: [["Stage", "gonderim"], ["Code", "OTV-7K2Q-91XD", CODE_FILE]],
    want: {
      h1: ["Tarama tamamlandı"],
      p: ["Bu kodu sunucu yetkilisine ver. Başka kimseyle paylaşma.", `Kod ayrıca şu dosyaya yazıldı: ${CODE_FILE}`],
      caption: ["TARAMA KODUN"],
      buttons: ["Kodu kopyala [pri]", "Kapat"],
      finish: true,
      done: true,
    },
  },
  {
    name: "05-kod-dosyasiz",
    steps: [["Code", "OTV-7K2Q-91XD", ""]],
    want: {
      h1: ["Tarama tamamlandı"],
      p: ["Bu kodu sunucu yetkilisine ver. Başka kimseyle paylaşma."],
      caption: ["TARAMA KODUN"],
      buttons: ["Kodu kopyala [pri]", "Kapat"],
      finish: true,
      done: true,
    },
  },
  {
    // Texts from the state that look like markup stay text.
    name: "06-hata",
    steps: [
      ["Stage", "gonderim"],
      [
        "Fail",
        "<b>Rapor</b> gönderilemedi",
        'Sunucuya ulaşılamadı: <img src="x"> zaman aşımı',
        "Rapor kaydedildi: C:\\Users\\oyuncu\\Desktop\\Ostriva-rapor.json",
      ],
    ],
    want: {
      h1: ["<b>Rapor</b> gönderilemedi"],
      p: ['Sunucuya ulaşılamadı: <img src="x"> zaman aşımı', "Rapor kaydedildi: C:\\Users\\oyuncu\\Desktop\\Ostriva-rapor.json"],
      buttons: ["Tekrar dene [pri]", "Kapat"],
    },
  },
  {
    name: "06-hata-kayitsiz",
    steps: [["Fail", "Rapor gönderilemedi", "Sunucu 503 döndü.", ""]],
    want: { h1: ["Rapor gönderilemedi"], p: ["Sunucu 503 döndü."], buttons: ["Tekrar dene [pri]", "Kapat"] },
  },
  {
    name: "07-son",
    steps: [["Info", "Tarama iptal edildi", "Onay verilmedi; hiçbir şey taranmadı.", ""]],
    want: { h1: ["Tarama iptal edildi"], p: ["Onay verilmedi; hiçbir şey taranmadı."], buttons: ["Kapat [pri]"] },
  },
  {
    // The test summary replaces the title and message of the final screen.
    name: "08-son-test",
    steps: [
      ["SetOffline", true],
      ["Plan", PLAN],
      ...PLAN.map((n) => ["StepDone", n, "tamam", "", 2]),
      ["SetTest", SUMMARY],
      ["Info", "Bu başlık görünmemeli", "Bu mesaj görünmemeli", "Rapor kaydedildi: C:\\Users\\oyuncu\\Desktop\\Ostriva-rapor.json"],
    ],
    want: {
      h1: ["Test tamamlandı"],
      p: [TEST_SENTENCE("01:15"), "Rapor kaydedildi: C:\\Users\\oyuncu\\Desktop\\Ostriva-rapor.json"],
      buttons: ["Kapat [pri]"],
      finish: true,
      done: true,
    },
    // The screenshot shows the counters once they have counted up.
    ready: () => document.querySelector(".stat .num").textContent === "1.234.567",
  },
  { name: "09-bitti", steps: [["Close"]], want: { ...CLOSED, closeAsked: 1 }, netErrors: true },
  // A stage without a screen of its own shows the closed screen, but only
  // the server's "bitti" asks the browser to close the window.
  { name: "10-bilinmeyen-asama", steps: [["Stage", "bilinmeyen"]], want: CLOSED },
];

test("every screen shows its texts and buttons under the header", async (t) => {
  for (const c of SCREENS) {
    await t.test(c.name, () =>
      withPage(
        async ({ drv, page }) => {
          await untilHeading(page, "FiveM hile taraması");
          for (const [op, ...args] of c.steps) await drv.run(op, ...args);
          await untilHeading(page, c.want.h1[0]);
          await until(page, () => document.querySelector("#app header img").complete, (done) => done, "logo");
          const seen = await page.evaluate(describe);
          const { header, ...rest } = seen;
          assert.deepEqual(header, HEADER);
          assert.deepEqual(rest, { ...BLANK, ...c.want });
          if (c.ready) await until(page, c.ready, (ok) => ok, `${c.name} settled`);
          await shot(page, c.name);
        },
        { netErrors: c.netErrors },
      ),
    );
  }
});

// ---------------------------------------------------------------------------
// Actions

// Each button posts its action with the headers the server demands, and the
// driver receives it.
const ACTIONS = [
  { steps: [], tick: true, button: "Taramayı başlat", action: "kabul", choices: ["kabul", "vazgec"] },
  { steps: [], button: "Vazgeç", action: "vazgec", choices: ["kabul", "vazgec"] },
  {
    steps: [["Code", "OTV-1A-2B", ""]],
    screen: "Tarama tamamlandı",
    button: "Kapat",
    action: "kapat",
    choices: ["kapat"],
  },
  {
    steps: [["Fail", "Gönderilemedi", "Zaman aşımı", ""]],
    screen: "Gönderilemedi",
    button: "Tekrar dene",
    action: "tekrar",
    choices: ["tekrar", "kapat"],
  },
  {
    steps: [["Fail", "Gönderilemedi", "Zaman aşımı", ""]],
    screen: "Gönderilemedi",
    button: "Kapat",
    action: "kapat",
    choices: ["tekrar", "kapat"],
  },
  { steps: [["Info", "Bitti", "Tamam", ""]], screen: "Bitti", button: "Kapat", action: "kapat", choices: ["kapat"] },
  {
    steps: [["SetTest", SUMMARY], ["Info", "", "", ""]],
    screen: "Test tamamlandı",
    button: "Kapat",
    action: "kapat",
    choices: ["kapat"],
  },
];

test("buttons post their actions with the required headers", async (t) => {
  for (const c of ACTIONS) {
    const screen = c.screen ?? "FiveM hile taraması";
    await t.test(`${screen}: ${c.button} posts ${c.action}`, () =>
      withPage(
        async ({ drv, page }) => {
          await untilHeading(page, "FiveM hile taraması");
          for (const [op, ...args] of c.steps) await drv.run(op, ...args);
          await untilHeading(page, screen);
          if (c.tick) await page.getByRole("checkbox").check();
          const request = await posted(page, () => page.getByRole("button", { name: c.button, exact: true }).click());
          assert.equal(request.url(), drv.url + "api/eylem");
          const headers = await request.allHeaders();
          assert.equal(headers["content-type"], "application/json");
          assert.equal(headers["x-requested-with"], "otv");
          assert.equal(request.postData(), JSON.stringify({ eylem: c.action }));
          assert.equal((await request.response()).status(), 200);
          assert.deepEqual(await drv.run("Wait", c.choices), { eylem: c.action });
          if (c.action === "kapat") {
            // The server closes; its "bitti" brings the closed screen.
            await untilHeading(page, "Uygulama kapandı");
            assert.equal(await page.evaluate(() => window.__closeAsked), 1);
          }
        },
        { netErrors: c.action === "kapat" },
      ),
    );
  }
});

test("the consent box gates the start button, and polling does not rebuild the screen", () =>
  withPage(async ({ drv, page, seen }) => {
    await untilHeading(page, "FiveM hile taraması");
    const start = page.getByRole("button", { name: "Taramayı başlat" });
    const box = page.getByRole("checkbox");
    assert.equal(await start.isDisabled(), true);
    // A press on the disabled button does nothing.
    await start.click({ force: true });
    await box.check();
    assert.equal(await start.isDisabled(), false);
    await box.uncheck();
    assert.equal(await start.isDisabled(), true);
    await box.check();
    // A change of the state within the same stage leaves the screen, and so
    // the ticked box, as it is.
    await drv.run("SetAdmin", true);
    const fetched = [];
    page.on("requestfinished", (r) => {
      if (r.url().endsWith("api/durum")) fetched.push(r);
    });
    await until(page, () => 0, () => fetched.length >= 2, "two state fetches");
    assert.equal(await box.isChecked(), true);
    assert.equal(await start.isDisabled(), false);
    assert.equal(seen.posts.length, 0, "the disabled button posted");
  }));

test("a second press while a post is under way or within 400 ms of its end is ignored", () =>
  withPage(
    async ({ page, seen }) => {
      await untilHeading(page, "Gönderilemedi");
      const again = page.getByRole("button", { name: "Tekrar dene" });
      // The state is fetched at once after a post, without waiting for the
      // (stopped) polling timer.
      const refetch = page.waitForRequest((r) => r.url().endsWith("api/durum"), { timeout: WAIT_MS });
      await again.click();
      await again.click();
      await refetch;
      await again.click();
      assert.equal(seen.posts.length, 1);
      await page.clock.runFor(399);
      await again.click();
      assert.equal(seen.posts.length, 1);
      await page.clock.runFor(1);
      await posted(page, () => again.click());
      assert.equal(seen.posts.length, 2);
    },
    { setup: [["Fail", "Gönderilemedi", "Zaman aşımı", ""]], clock: true },
  ));

// ---------------------------------------------------------------------------
// The scan gauge

function gaugeNow() {
  const arc = document.querySelector(".gauge .arc");
  if (arc === null) return null;
  const dash = arc.style.getPropertyValue("stroke-dasharray").split(/[\s,]+/).map(parseFloat);
  return { pct: Number(document.querySelector(".gauge .pct b").textContent), dash };
}

function assertArc(g) {
  assert.ok(Math.abs(g.dash[0] - (g.pct / 100) * ARC) < 0.01, `dash ${g.dash[0]} for ${g.pct}%`);
  assert.ok(Math.abs(g.dash[1] - ARC) < 0.01, `gap ${g.dash[1]}`);
}

const othersDone = (status = "tamam") => OTHER_STEPS.map((n, i) => ["StepDone", n, i % 2 ? status : "tamam", "", 1]);
const fileRunning = (elapsed, budget) => [["StepStart", FILE_STEP], ["Progress", 1000, elapsed, budget]];

// The state before the scan screen appears, how long after it appeared,
// and the percentage shown then.
const GAUGE = [
  { what: "nothing finished shows at least 1", setup: [["Plan", PLAN]], at: 40000, pct: 1 },
  { what: "no step list counts as empty", setup: [], at: 40000, pct: 1 },
  {
    what: "all finished is held to the 30-second ramp",
    setup: [["Plan", PLAN], ...othersDone(), ["StepDone", FILE_STEP, "tamam", "", 9]],
    at: 15000,
    pct: 50,
  },
  {
    what: "all finished, whatever the status word, fills it after the ramp",
    setup: [["Plan", PLAN], ...othersDone("atlandi"), ["StepDone", FILE_STEP, "kismi", "", 9]],
    at: 40000,
    pct: 100,
  },
  {
    // 15 + 85 × 85/170 = 57.5, which rounds up.
    what: "file step at half its budget, the others finished",
    setup: [["Plan", PLAN], ...othersDone("hata"), ...fileRunning(85, 170)],
    at: 40000,
    pct: 58,
  },
  {
    what: "a running file step counts at most 97% of its share",
    setup: [["Plan", PLAN], ...othersDone(), ...fileRunning(400, 170)],
    at: 40000,
    pct: 97,
  },
  {
    what: "a running file step without a budget adds nothing",
    setup: [["Plan", PLAN], ...othersDone(), ...fileRunning(50, 0)],
    at: 40000,
    pct: 15,
  },
  {
    // 15 × 4/7 = 8.57; the running step does not count.
    what: "four of the seven other steps finished",
    setup: [["Plan", PLAN], ...OTHER_STEPS.slice(0, 4).map((n) => ["StepDone", n, "tamam", "", 1]), ["StepStart", OTHER_STEPS[4]]],
    at: 40000,
    pct: 9,
  },
];

test("the gauge shows the real progress, held to the ramp, from 1 to 100", async (t) => {
  for (const c of GAUGE) {
    await t.test(c.what, () =>
      withPage(
        async ({ page }) => {
          const first = await until(page, gaugeNow, (g) => g !== null, "gauge");
          assert.equal(first.pct, 1);
          assertArc(first);
          await page.clock.runFor(c.at);
          const g = await until(page, gaugeNow, (x) => x.pct === c.pct, `gauge at ${c.pct}`);
          assertArc(g);
        },
        { setup: [...c.setup, ["Stage", "tarama"]], clock: true },
      ),
    );
  }
});

test("the gauge never goes back and reaches 100 only when every step is finished", () =>
  withPage(
    async ({ drv, page }) => {
      await until(page, gaugeNow, (g) => g !== null, "gauge");
      await page.clock.runFor(40000);
      await until(page, gaugeNow, (g) => g.pct === 58, "gauge at 58");
      await shot(page, "03-tarama-58");
      // Less real progress than before: the gauge stays where it was.
      await drv.run("Progress", 1000, 10, 170);
      const fetched = [];
      page.on("requestfinished", (r) => {
        if (r.url().endsWith("api/durum")) fetched.push(r);
      });
      for (let i = 0; i < 3; i++) {
        await page.clock.runFor(800);
        await until(page, () => 0, () => fetched.length > i, "a state fetch");
      }
      assert.equal((await page.evaluate(gaugeNow)).pct, 58);
      await drv.run("Progress", 1000, 170, 170);
      await page.clock.runFor(800);
      await until(page, gaugeNow, (g) => g.pct === 97, "gauge at 97");
      await drv.run("StepDone", FILE_STEP, "tamam", "", 170);
      await page.clock.runFor(800);
      assertArc(await until(page, gaugeNow, (g) => g.pct === 100, "gauge at 100"));
    },
    { setup: [["Plan", PLAN], ...othersDone(), ...fileRunning(85, 170), ["Stage", "tarama"]], clock: true },
  ));

// ---------------------------------------------------------------------------
// The code screen

function tilesNow() {
  return [...document.querySelectorAll(".tiles > *")].map((e) => ({
    cls: e.className,
    text: e.textContent,
    delay: getComputedStyle(e).animationDelay,
  }));
}

const TILES = [
  {
    kod: "OTV-7K2Q-91XD",
    want: [
      { cls: "tile pre", text: "OTV", delay: "0.9s" },
      { cls: "dash", text: "–", delay: "0.95s" },
      { cls: "tile", text: "7K2Q", delay: "1.06s" },
      { cls: "dash", text: "–", delay: "1.11s" },
      { cls: "tile", text: "91XD", delay: "1.22s" },
    ],
  },
  {
    kod: "AB12-OTV",
    want: [
      { cls: "tile", text: "AB12", delay: "0.9s" },
      { cls: "dash", text: "–", delay: "0.95s" },
      { cls: "tile pre", text: "OTV", delay: "1.06s" },
    ],
  },
  // Only the exact part "OTV" is the prefix.
  {
    kod: "OTVX-otv",
    want: [
      { cls: "tile", text: "OTVX", delay: "0.9s" },
      { cls: "dash", text: "–", delay: "0.95s" },
      { cls: "tile", text: "otv", delay: "1.06s" },
    ],
  },
  { kod: "7K2Q91XD", want: [{ cls: "tile", text: "7K2Q91XD", delay: "0.9s" }] },
];

test("the code is split into tiles at its hyphens, the prefix marked", async (t) => {
  for (const c of TILES) {
    await t.test(c.kod, () =>
      withPage(
        async ({ page }) => {
          await untilHeading(page, "Tarama tamamlandı");
          assert.deepEqual(await page.evaluate(tilesNow), c.want);
          const pre = await page.evaluate(() => {
            const e = document.querySelector(".tile.pre");
            return e && getComputedStyle(e).color;
          });
          assert.equal(pre, c.want.some((w) => w.cls === "tile pre") ? "rgb(255, 68, 85)" : null);
        },
        { setup: [["Code", c.kod, ""]] },
      ),
    );
  }
});

test("the finish decoration: 44 confetti pieces in five colours", () =>
  withPage(
    async ({ page }) => {
      await untilHeading(page, "Tarama tamamlandı");
      const pieces = await page.evaluate(() =>
        [...document.querySelectorAll(".fin .confetti i")].map((e) => getComputedStyle(e).backgroundColor),
      );
      const colours = ["rgb(255, 68, 85)", "rgb(25, 227, 255)", "rgb(255, 196, 0)", "rgb(255, 43, 214)", "rgb(52, 211, 153)"];
      assert.deepEqual(pieces, Array.from({ length: 44 }, (_, i) => colours[i % 5]));
    },
    { setup: [["Code", "OTV-1-2", ""]] },
  ));

const COPY = [
  { what: "copies the code", init: undefined, label: "Kopyalandı ✓" },
  {
    what: "asks for a manual copy when the clipboard refuses",
    init: () => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("refused", "NotAllowedError"));
    },
    label: "Kodu elle seç ve kopyala",
  },
];

test("the copy button", async (t) => {
  for (const c of COPY) {
    await t.test(c.what, () =>
      withPage(
        async ({ page }) => {
          await untilHeading(page, "Tarama tamamlandı");
          await page.getByRole("button", { name: "Kodu kopyala" }).click();
          await until(page, () => document.querySelector("button.pri").textContent, (l) => l === c.label, c.label);
          if (c.init === undefined) {
            assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "OTV-7K2Q-91XD");
          }
        },
        { setup: [["Code", "OTV-7K2Q-91XD", ""]], init: c.init, clipboard: true },
      ),
    );
  }
});

test("with reduced motion the finish shows at once, without confetti", () =>
  withPage(
    async ({ page }) => {
      await page.emulateMedia({ reducedMotion: "reduce" });
      await untilHeading(page, "Tarama tamamlandı");
      const look = await page.evaluate(() => {
        const css = (sel) => getComputedStyle(document.querySelector(sel));
        return {
          confetti: css(".confetti").display,
          shock: css(".fin .shock").display,
          tile: [css(".tile").animationName, css(".tile").opacity],
          box: [css(".codebox").animationName, css(".codebox").opacity],
          tick: css(".fin .check").strokeDashoffset,
          video: css(".vid").opacity,
        };
      });
      assert.deepEqual(look, {
        confetti: "none",
        shock: "none",
        tile: ["none", "1"],
        box: ["none", "1"],
        tick: "0px",
        video: "0.5",
      });
    },
    { setup: [["Code", "OTV-1-2", ""]] },
  ));

// ---------------------------------------------------------------------------
// The test-mode result

function resultNow() {
  return {
    counters: [...document.querySelectorAll(".stat")].map((s) => [s.querySelector(".lbl").textContent, s.querySelector(".num").textContent]),
    steps: [...document.querySelectorAll(".steps li")].map((li) => [...li.children].map((c) => c.textContent).concat(li.children[1].className)),
  };
}

test("the test result counts up with Turkish digit grouping and labels every step", () =>
  withPage(
    async ({ page }) => {
      await untilHeading(page, "Test tamamlandı");
      const labels = ["Dosya", "İşlem", "Program", "Çalıştırılan", "Sürücü"];
      const counted = (values) => labels.map((l, i) => [l, values[i]]);
      assert.deepEqual((await page.evaluate(resultNow)).counters, counted(["0", "0", "0", "0", "0"]));
      await page.clock.runFor(650);
      assert.deepEqual((await page.evaluate(resultNow)).counters, counted(["0", "0", "0", "0", "0"]));
      // Half-way through the count the ease-out curve is near 7/8 of the
      // value, far ahead of a straight count.
      await page.clock.runFor(600);
      const mid = Number((await page.evaluate(resultNow)).counters[2][1].replace(".", ""));
      assert.ok(mid > 800 && mid < 1000, `program counter half-way: ${mid}`);
      await page.clock.runFor(600);
      const r = await page.evaluate(resultNow);
      assert.deepEqual(r.counters, counted(["1.234.567", "245", "1.000", "0", "12"]));
      assert.deepEqual(r.steps, [
        ["İmza listesi", "Tamam", "", "tag ok"],
        ["Çalışan işlemler", "Kısmi", "3 sn", "tag warn"],
        ["Yüklü programlar", "Atlandı", "", "tag mut"],
        ["Çalıştırma geçmişi", "Hata", "2 sn", "tag bad"],
        ["Sürücüler ve hizmetler", "calisiyor", "", "tag mut"],
        ["Defender dışlamaları", "bekliyor", "", "tag mut"],
        ["FiveM ve GTA V klasörleri", "eksik", "12 sn", "tag mut"],
        ["Disklerdeki dosyalar", "Tamam", "170 sn", "tag ok"],
      ]);
      const colours = await page.evaluate(() =>
        ["ok", "warn", "bad"].map((c) => getComputedStyle(document.querySelector(`.tag.${c}`)).color),
      );
      assert.deepEqual(colours, ["rgb(52, 211, 153)", "rgb(245, 158, 11)", "rgb(255, 68, 85)"]);
    },
    {
      clock: true,
      setup: [
        ["Plan", PLAN],
        ["StepDone", "İmza listesi", "tamam", "", 0.4],
        ["StepDone", "Çalışan işlemler", "kismi", "erişim reddedildi", 3],
        ["StepDone", "Yüklü programlar", "atlandi", "", 0],
        ["StepDone", "Çalıştırma geçmişi", "hata", "", 2.9],
        ["StepStart", "Sürücüler ve hizmetler"],
        ["StepDone", "FiveM ve GTA V klasörleri", "eksik", "", 12],
        ["StepDone", FILE_STEP, "tamam", "", 170],
        ["SetTest", SUMMARY],
        ["Info", "", "", ""],
      ],
    },
  ));

test("the test result gives the scan's duration as mm:ss", async (t) => {
  for (const [sec, took] of [
    [75, "01:15"],
    [5, "00:05"],
    [3600, "60:00"],
    [0, ""],
  ]) {
    await t.test(`${sec} s`, () =>
      withPage(
        async ({ page }) => {
          await untilHeading(page, "Test tamamlandı");
          assert.equal(await page.evaluate(() => document.querySelector("p.lead").textContent), TEST_SENTENCE(took));
        },
        { setup: [["SetTest", { ...SUMMARY, sure_sn: sec }], ["Info", "", "", ""]] },
      ),
    );
  }
});

// ---------------------------------------------------------------------------
// Failures and the hand-over

// Failed state fetches bring the closed screen at the fourth in a row; an
// answer in between starts the count again.
const FAILURES = [
  { what: "after the page has shown a screen", answers: ["x", "x", "x", "ok", "x", "x", "x"], version: `v${VERSION}` },
  { what: "before any state arrived", answers: ["x", "x", "x"], fromStart: true, version: "" },
];

test("four failed fetches in a row bring the closed screen", async (t) => {
  for (const c of FAILURES) {
    await t.test(c.what, () =>
      withPage(
        async ({ page }) => {
          if (!c.fromStart) await untilHeading(page, "FiveM hile taraması");
          // The fetches after the planned answers fail; the first of them
          // waits until the screen has been looked at.
          let calls = 0;
          let reached;
          let release;
          const holding = new Promise((r) => {
            reached = r;
          });
          const held = new Promise((r) => {
            release = r;
          });
          await page.route(
            (url) => url.pathname.endsWith("/api/durum"),
            async (route) => {
              calls += 1;
              if (calls <= c.answers.length) {
                return c.answers[calls - 1] === "ok" ? route.continue() : route.abort();
              }
              if (calls === c.answers.length + 1) {
                reached();
                await held;
              }
              return route.abort();
            },
          );
          if (c.fromStart) await page.reload();
          await withTimeout(holding, WAIT_MS, "the planned fetches");
          assert.equal(await heading(page), c.fromStart ? null : "FiveM hile taraması");
          release();
          await untilHeading(page, "Uygulama kapandı");
          const seen = await page.evaluate(describe);
          assert.equal(seen.header.version, c.version);
          assert.equal(seen.closeAsked, 1);
          await shot(page, `09-bitti-${c.fromStart ? "baglantisiz" : "kopan-baglanti"}`);
        },
        { netErrors: true },
      ),
    );
  }
});

test("a redirect replaces the page with the other server's, whatever the stage", () =>
  withPage(async ({ drv, page }) => {
    await untilHeading(page, "FiveM hile taraması");
    await drv.run("Stage", "tarama");
    await untilHeading(page, "Taranıyor");
    const history = await page.evaluate(() => history.length);
    const { url } = await drv.run("Redirect");
    await page.waitForURL(url, { timeout: WAIT_MS });
    await untilHeading(page, "FiveM hile taraması");
    assert.equal(await page.evaluate(() => history.length), history, "the redirect added a history entry");
  }));
