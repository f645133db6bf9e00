"use strict";
// Plays the player on the window mode's page in the machine's Chromium,
// without a screen: ticks consent, starts the scan, follows the stages and
// prints them, and presses "Kapat" on the final screen.
//
//   node scripts/window-walk.js PAGE-ADDRESS [SCREENSHOT.png]
//
// Exits 0 when the page reached the code (or, in test mode, the test
// summary), 1 otherwise.
const { chromium } = require("playwright-core");

const LIMIT_MS = 15 * 60 * 1000;

async function main() {
  const [url, shot] = process.argv.slice(2);
  if (!url) throw new Error("usage: window-walk.js PAGE-ADDRESS [SCREENSHOT.png]");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 920, height: 800 } });
    await page.goto(url);
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Taramayı başlat" }).click();
    console.log("sayfa: izin verildi, tarama başlatıldı");

    const deadline = Date.now() + LIMIT_MS;
    let last = "";
    for (;;) {
      // The page may have moved to an elevated copy's address.
      const st = await page.evaluate(() => fetch("api/durum", { cache: "no-store" }).then((r) => r.json()));
      const line =
        st.asama === "tarama"
          ? `sayfa: tarama (${st.dosya} dosya, ${st.gecen_sn}/${st.butce_sn} sn)`
          : `sayfa: ${st.asama}${st.baslik ? ` - ${st.baslik}` : ""}`;
      const final = st.asama === "kod" || st.asama === "son" || st.asama === "hata";
      if (line !== last && !final) console.log(line);
      last = line;
      if (final) {
        if (st.baslik) console.log(`sayfa: ${st.baslik}`);
        if (st.kod) console.log(`sayfa: kod ${st.kod}${st.kayit ? ` (${st.kayit})` : ""}`);
        if (st.mesaj) console.log(`sayfa: ${st.mesaj}`);
        if (st.kayit && !st.kod) console.log(`sayfa: ${st.kayit}`);
        if (shot) await page.screenshot({ path: shot });
        await page.getByRole("button", { name: "Kapat", exact: true }).click();
        return st.asama === "kod" || (st.asama === "son" && st.test !== undefined) ? 0 : 1;
      }
      if (Date.now() > deadline) throw new Error(`the page is still at ${st.asama}`);
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  } finally {
    await browser.close();
  }
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(`window-walk: ${err.message}`);
    process.exit(1);
  },
);
