"use strict";
// Debian's Chromium as every browser test here starts it: headless, without
// the sandbox (the tests may run as root), and with nothing that would go
// out to the network on its own. Playwright gives it a fresh profile folder
// and removes it when the browser is closed.
const { chromium } = require("playwright-core");

const BROWSER = "/usr/bin/chromium";

function launchBrowser() {
  return chromium.launch({
    executablePath: BROWSER,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

module.exports = { launchBrowser };
