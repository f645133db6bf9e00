"use strict";
// The staff console in Debian's Chromium, driven by Playwright against the
// real server of this build: hostile reports (markup, control characters,
// reordering marks, invalid UTF-8, 4 MiB of findings, deep nesting, wrong
// types) either refused at submission with 400 and a text, or shown as text
// with nothing run, no style changed and every table whole; the list upload
// with a broken and a good list; logging out. Every page is also saved as a
// screenshot in $OSTRIVA_SUNUCU_SHOTS for a person to look at.

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { spawn, spawnSync } = require("node:child_process");
const readline = require("node:readline");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const { launchBrowser } = require("../../internal/gui/web_test/browser.js");

const SERVER = process.env.OSTRIVA_SUNUCU_BIN;
const SHOTS = process.env.OSTRIVA_SUNUCU_SHOTS || path.join(os.tmpdir(), "ostriva-sunucu-shots");
const PASSWORD = "konsol-parolasi-2024";
const EVIL = "<script>window.pwned=1</script><img src=x onerror=\"window.pwned=2\">";

let dir, server, base, browser;

function report(changes) {
  const r = {
    surum: "0.1.0", imza_surumu: 3, baslangic: "2024-05-17T09:03:07Z", sure_sn: 40,
    tamamlandi: true,
    sistem: { os: "Windows 11 Pro", yonetici: true, makine: "3f9a0c1d2e4b5a69", dil: "tr-TR" },
    istatistik: { dosya_taranan: 10, hash_alinan: 1, suruculer: 2, calistirilan: 3,
                  programlar: 4, islemler: 5 },
    fivem: { bulundu: false },
    moduller: [{ ad: "Çalışan işlemler", durum: "tamam", sure_sn: 0 }],
    bulgular: null,
  };
  changes(r);
  return r;
}

function submit(body) {
  return new Promise((resolve, reject) => {
    const data = Buffer.isBuffer(body) ? body : Buffer.from(body);
    const req = http.request(`${base}/api/rapor/gonder`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "Content-Length": data.length },
    }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode,
                                    doc: JSON.parse(Buffer.concat(chunks).toString()) }));
    });
    req.on("error", reject);
    req.end(data);
  });
}

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: false });
}

// A page that records what a hostile value could set off: dialogs, a global
// set by a script, and CSP violations the browser reports.
async function watchedPage(context) {
  const page = await context.newPage();
  page.dialogs = [];
  page.violations = [];
  page.on("dialog", (d) => { page.dialogs.push(d.message()); d.dismiss(); });
  page.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text())) page.violations.push(m.text());
  });
  return page;
}

async function login(page) {
  await page.goto(`${base}/yonetim/`);
  assert.match(page.url(), /\/yonetim\/giris$/);
  await page.fill("input[name=ad]", "ayse");
  await page.fill("input[name=parola]", PASSWORD);
  await Promise.all([page.waitForURL(/\/yonetim\/kod$/), page.click("button:has-text('Giriş')")]);
}

before(async () => {
  assert.ok(SERVER, "OSTRIVA_SUNUCU_BIN must name ostriva-sunucu (CTest sets it)");
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "ostriva-konsol-"));
  const db = path.join(dir, "r.db");
  const add = spawnSync(SERVER, ["yetkili", "ekle", "ayse", "--veritabani", db],
                        { input: PASSWORD + "\n", encoding: "utf8" });
  assert.equal(add.status, 0, add.stderr);
  server = spawn(SERVER, ["--port", "0", "--veritabani", db], { stdio: ["ignore", "pipe", "ignore"] });
  const line = await new Promise((resolve) => readline.createInterface({ input: server.stdout })
    .once("line", resolve));
  base = line.match(/^ostriva-sunucu dinliyor: (http:\/\/127\.0\.0\.1:\d+) /)[1];
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test("bodies that are no report are refused at submission with a text", async () => {
  const cases = [
    ["invalid UTF-8", Buffer.concat([Buffer.from(JSON.stringify(report(() => {})).slice(0, 20)),
                                     Buffer.from([0xff, 0xfe]),
                                     Buffer.from(JSON.stringify(report(() => {})).slice(20))]),
     "rapor geçersiz: gövde JSON değil"],
    ["deep nesting", "[".repeat(100000) + "]".repeat(100000),
     "rapor geçersiz: iç içe geçme çok derin"],
    ["nesting inside a report", JSON.stringify(report((r) => {
      let v = "dip";
      for (let i = 0; i < 40; i++) v = [v];
      r.bulgular = [{ imza: "x", kaynak: "y", deger: "z", detay: v }];
    })), "rapor geçersiz: iç içe geçme çok derin"],
    ["wrong types", JSON.stringify(report((r) => { r.bulgular = [{ imza: 1, kaynak: "y", deger: "z" }]; })),
     'rapor geçersiz: "bulgular[0].imza" metin olmalı'],
    ["a text for the steps", JSON.stringify(report((r) => { r.moduller = EVIL; })),
     'rapor geçersiz: "moduller" liste olmalı'],
  ];
  for (const [what, body, text] of cases) {
    const r = await submit(body);
    assert.equal(r.status, 400, what);
    assert.equal(r.doc.hata, text, what);
  }
});

test("hostile values are shown as text, nothing runs, every table stays whole", async () => {
  const hostile = report((r) => {
    r.surum = EVIL;
    r.sistem.os = "Windows\u0001\u001b[31m kırmızı";
    r.sistem.makine = "\"><a href=\"javascript:window.pwned=3\">tıkla</a>";
    r.sistem.dil = "tr\u202Eexe.gnp";
    r.moduller = [
      { ad: "</td></tr></table><h1>sahte</h1>", durum: "tamam", not: "<style>body{display:none}</style>", sure_sn: 1 },
    ];
    r.bulgular = [
      { imza: "hile-eulen", kaynak: "islem", deger: EVIL, detay: "<iframe src=\"https://x\"></iframe>", silinmis: true },
      { imza: "<b>uydurma</b>", kaynak: "dosya", deger: "C:\\Users\\%USERPROFILE%\\a.exe", zaman: "{{7*7}}" },
      { imza: "arac-ahk", kaynak: "dosya", deger: "x.ahk" },
    ];
  });
  const r = await submit(JSON.stringify(hostile));
  assert.equal(r.status, 201);
  const code = r.doc.kod;

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await watchedPage(context);
  await login(page);
  await shot(page, "01-kod-sorgula");
  await page.fill("input[name=kod]", code.toLowerCase().replace(/-/g, ""));
  await Promise.all([page.waitForURL(/kod\?kod=/), page.click("button:has-text('Aç')")]);
  await shot(page, "02-dusmanca-rapor");

  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(page.dialogs, []);
  assert.equal(await page.locator("script, img, iframe, style").count(), 0);
  assert.equal(await page.locator("h1").count(), 1, "no heading smuggled in");
  // The values read back exactly as text, hidden characters made visible.
  assert.equal(await page.locator("tr:has(th:text-is('Program sürümü')) td").innerText(), EVIL);
  assert.equal(await page.locator("tr:has(th:text-is('İşletim sistemi')) td").innerText(),
               "Windows\\u0001\\u001B[31m kırmızı");
  assert.equal(await page.locator("tr:has(th:text-is('Dil')) td").innerText(), "tr\\u202Eexe.gnp");
  for (const href of await page.locator("a").evaluateAll((as) => as.map((a) => a.getAttribute("href"))))
    assert.ok(href.startsWith("/"), href);
  assert.equal(await page.locator("body").isVisible(), true);
  // The findings: three rows, by weight, with name, band and the deleted flag.
  const rows = await page.locator("h2:text-is('Bulgular') + table tbody tr").evaluateAll(
    (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText)));
  assert.equal(rows.length, 3);
  assert.deepEqual(rows.map((c) => [c[0], c[1], c[2]]), [
    ["100", "güçlü", "Eulen (FiveM hile menüsü)"],
    ["15", "zayıf", "AutoHotkey betiği (makro / recoil)"],
    ["0", "zayıf", "<b>uydurma</b> (listede yok)"],
  ]);
  assert.equal(rows[0][4], "islem");
  assert.equal(rows[0][5], EVIL);
  assert.equal(rows[0][7], "evet");
  assert.equal(rows[1][8], "");
  assert.equal(rows[2][8], "{{7*7}}");
  const steps = await page.locator("h2:text-is('Adımlar') + table tbody tr td").allInnerTexts();
  assert.deepEqual(steps, ["</td></tr></table><h1>sahte</h1>", "tamam", "<style>body{display:none}</style>", "1"]);
  assert.deepEqual(page.violations, []);
  await context.close();
});

test("4 MiB of findings: stored, and the pages stay usable", async () => {
  const one = { imza: "hile-esp", kaynak: "dosya", deger: "C:\\Oyunlar\\" + "a".repeat(150) + ".exe" };
  const perFinding = JSON.stringify(one).length + 1;
  const n = Math.floor((4 * 1024 * 1024 - 2000) / perFinding);
  const big = JSON.stringify(report((r) => { r.bulgular = Array(n).fill(one); }));
  assert.ok(big.length <= 4 * 1024 * 1024 && big.length > 4 * 1024 * 1024 - 4000, String(big.length));
  const r = await submit(big);
  assert.equal(r.status, 201);
  const over = await submit(big + " ".repeat(5000));
  assert.equal(over.status, 413);
  assert.equal(over.doc.hata, "rapor çok büyük");

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await watchedPage(context);
  await login(page);
  const started = Date.now();
  await page.goto(`${base}/yonetim/kod?kod=${r.doc.kod}`);
  const took = Date.now() - started;
  await shot(page, "03-buyuk-rapor");
  assert.match(await page.locator("p.uyari").first().innerText(),
               new RegExp(`^${n} bulgudan en ağır 1000 tanesi gösteriliyor\\.$`));
  assert.equal(await page.locator("h2:text-is('Bulgular') + p + table tbody tr").count(), 1000);
  console.log(`big report page: ${n} findings, ${took} ms`);

  await page.goto(`${base}/yonetim/raporlar`);
  await shot(page, "04-son-raporlar");
  const first = await page.locator("tbody tr").first().locator("td").allInnerTexts();
  assert.equal(first[0], r.doc.kod);
  assert.equal(first[2], "30");
  assert.equal(first[3], String(n));
  await page.goto(`${base}/yonetim/raporlar?en_az=50`);
  assert.equal(await page.locator(`text=${r.doc.kod}`).count(), 0, "filtered out by weight");
  await page.goto(`${base}/yonetim/makine?no=3f9a0c1d2e4b5a69`);
  await shot(page, "05-makine-gecmisi");
  assert.ok((await page.locator("tbody tr").count()) >= 1);
  await context.close();
});

test("the list upload: a broken list is refused with its text, a good one served", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await watchedPage(context);
  await login(page);
  // The built-in list is served at first; the one uploaded must differ from it.
  const builtin = JSON.parse(await (await context.request.get(`${base}/api/imza`)).text()).surum;
  const uploaded = builtin + 100;
  await page.goto(`${base}/yonetim/imza`);
  const broken = path.join(dir, "bozuk.json");
  fs.writeFileSync(broken, JSON.stringify({ surum: 4, imzalar: [{ id: "<x>" }] }));
  await page.setInputFiles("input[name=dosya]", broken);
  await page.click("button:has-text('Yükle')");
  await shot(page, "06-imza-reddedildi");
  assert.equal(await page.locator("p.uyari").innerText(),
               'Liste reddedildi: geçersiz imza kimliği: "<x>"');
  const good = path.join(dir, "iyi.json");
  const doc = JSON.stringify({ surum: uploaded, imzalar: [{ id: "yeni", ad: "Yeni", agirlik: 9, desen: ["q"] }] });
  fs.writeFileSync(good, doc);
  await page.setInputFiles("input[name=dosya]", good);
  await page.click("button:has-text('Yükle')");
  await shot(page, "07-imza-yuklendi");
  assert.match(await page.locator("p.tamam").innerText(), new RegExp(`sürüm ${uploaded}\\b`));
  const served = await (await context.request.get(`${base}/api/imza`)).text();
  assert.equal(served, doc);
  await page.click("button:has-text('Geri yükle')");
  assert.match(await page.locator("main > p").first().innerText(), new RegExp(`sürüm ${builtin}\\b`));
  await page.goto(`${base}/yonetim/yetkililer`);
  await shot(page, "08-yetkililer");
  assert.ok((await page.locator("td", { hasText: "imza listesi yükledi" }).count()) >= 1);
  await page.goto(`${base}/yonetim/indirme`);
  await shot(page, "09-indirme");
  await page.click("button:has-text('Çıkış')");
  assert.match(page.url(), /\/yonetim\/giris$/);
  await page.goto(`${base}/yonetim/raporlar`);
  assert.match(page.url(), /\/yonetim\/giris$/, "no session after logout");
  await context.close();
});
