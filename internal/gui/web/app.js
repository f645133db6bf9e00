"use strict";
// The window mode's page. It holds no scan logic: it fetches the state
// document over and over, shows the screen of the current stage and posts
// the player's choices as actions. The server's Content-Security-Policy
// allows no inline script or style, so every element is made here with the
// DOM, every text from the state goes in as textContent, and dynamic values
// reach the style sheet only as custom properties set through CSSOM.
(() => {
  const FILE_STEP = "Disklerdeki dosyalar"; // the scan run's name for the file-system step
  const POLL_MS = 800;
  const FAILS_TO_CLOSE = 4; // about 3.2 s without an answer
  const BUSY_MS = 400; // no new post this long after one ends
  const GAUGE_MS = 200;
  const RAMP_MS = 30000; // the gauge needs at least this long to fill
  const ARC = 2 * Math.PI * 88; // circumference of the gauge's arc
  const COUNT_DELAY_MS = 700;
  const COUNT_MS = 1100;
  const CONFETTI = 44;
  const CONFETTI_COLOURS = ["#ff4455", "#19e3ff", "#ffc400", "#ff2bd6", "#34d399"];
  const SVG = "http://www.w3.org/2000/svg";

  const app = document.getElementById("app");
  const numbers = new Intl.NumberFormat("tr-TR");

  let state = null; // the last state document received
  let shownKey = ""; // the key of the screen on display
  let fails = 0; // failed fetches in a row
  let busy = false; // a post is under way or has just ended
  let leaving = false; // a redirect has been started
  let generation = 0; // counts screen builds, so late callbacks of an old screen stop
  let scan = null; // while the scan screen is shown: its start, the value shown, its elements

  // ---- small builders

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function svg(tag, attrs) {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    return e;
  }

  // A fixed text with bold parts: plain strings stay text, a one-element
  // array becomes a <b>.
  function rich(tag, cls, parts) {
    const e = el(tag, cls);
    for (const p of parts) e.append(typeof p === "string" ? p : el("b", "", p[0]));
    return e;
  }

  // A text field of the state: anything that is not a string shows as empty.
  function str(v) {
    return typeof v === "string" ? v : "";
  }

  function int(v) {
    return typeof v === "number" && Number.isFinite(v) ? v : 0;
  }

  function add(...children) {
    app.append(...children);
  }

  function button(label, primary, onPress) {
    const b = el("button", primary ? "btn pri" : "btn", label);
    b.type = "button";
    b.addEventListener("click", () => onPress(b));
    return b;
  }

  function poster(action) {
    return () => post(action);
  }

  function buttons(...list) {
    const row = el("div", "btns");
    row.append(...list);
    return row;
  }

  function mono(text) {
    return el("p", "mono", text);
  }

  // ---- talking to the server

  async function poll() {
    try {
      const r = await fetch("api/durum", { cache: "no-store" });
      if (!r.ok) throw new Error(String(r.status));
      const s = await r.json();
      if (s === null || typeof s !== "object" || Array.isArray(s)) throw new Error("not a state document");
      state = s;
      fails = 0;
    } catch {
      fails += 1;
      if (fails < FAILS_TO_CLOSE || shownKey === "bitti") return;
      if (state === null) state = { surum: "" };
      state.bitti = true;
    }
    render();
  }

  async function post(action) {
    if (busy) return;
    busy = true;
    try {
      await fetch("api/eylem", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Requested-With": "otv" },
        body: JSON.stringify({ eylem: action }),
      });
    } catch {
      // The next fetch shows whatever the server decided.
    }
    setTimeout(() => {
      busy = false;
    }, BUSY_MS);
    poll();
  }

  // ---- rendering

  function render() {
    if (state === null) return;
    const target = str(state.yonlendir);
    if (target !== "") {
      if (!leaving) {
        leaving = true;
        try {
          location.replace(target);
        } catch {
          leaving = false;
        }
      }
      return;
    }
    const key = state.bitti === true ? "bitti" : str(state.asama);
    if (key !== shownKey) {
      shownKey = key;
      generation += 1;
      if (scan !== null) clearInterval(scan.timer);
      scan = null;
      app.replaceChildren();
      document.body.classList.remove("done");
      add(header());
      (Object.hasOwn(screens, key) ? screens[key] : closed)();
      window.scrollTo(0, 0);
      if (key === "bitti") window.close();
    }
    const ver = app.querySelector(".ver");
    if (ver !== null) ver.textContent = str(state.surum) === "" ? "" : "v" + state.surum;
    if (key === "tarama") updateGauge();
  }

  // The header is made once and moved into every new screen: a fresh logo
  // would be fetched again (the server forbids caching), and on the closed
  // screen the server may already be gone.
  let top = null;
  function header() {
    if (top === null) top = makeHeader();
    return top;
  }

  function makeHeader() {
    const h = el("header", "top");
    const logo = el("img", "logo");
    logo.src = "logo.svg";
    logo.alt = "";
    logo.width = 38;
    logo.height = 38;
    const name = el("b", "name");
    name.append("Os", el("em", "", "tri"), "va");
    h.append(logo, name, el("span", "ver"));
    return h;
  }

  const screens = {
    onay() {
      add(
        el("h1", "", "FiveM hile taraması"),
        el("p", "lead", "Sunucu yetkilisi senden bu taramayı istedi. Başlamadan önce neler yapılacağını oku."),
      );
      const cards = el("div", "cards");
      cards.append(
        card("Ne yapılır?", [
          "Çalışan ve yüklü programlara, çalıştırma geçmişine, sürücülere ve disklerdeki dosya adlarına bakılır.",
          "FiveM / GTA V klasörü incelenir.",
          "Bilinen hile yazılımlarının izleri aranır. Yaklaşık 1-3 dakika sürer.",
          "Hiçbir dosya silinmez, değiştirilmez; kalıcı bir şey kurulmaz.",
        ]),
        card("Ne gönderilir?", [
          [
            "Tarama bitince sonuç ",
            ["sana gösterilmez"],
            "; otomatik olarak sunucu yetkilisine gönderilir ve sana yalnızca bir ",
            ["tarama kodu"],
            " verilir. Kodu yetkiliye ilet.",
          ],
          "Gönderilen: bulunan şüpheli izler (dosya yolları), tarama özeti ve anonim bir bilgisayar kodu.",
          ["Fotoğraf, belge, şifre, tarayıcı verisi veya dosya içeriği ", ["gönderilmez"], "."],
        ]),
      );
      const tick = el("label", "tick");
      const box = el("input");
      box.type = "checkbox";
      tick.append(
        box,
        el(
          "span",
          "",
          "Yukarıdakileri okudum; taramanın başlamasını ve sonucun bana gösterilmeden sunucu yetkililerine gönderilmesini kabul ediyorum.",
        ),
      );
      const start = button("Taramayı başlat", true, poster("kabul"));
      start.disabled = true;
      box.addEventListener("change", () => {
        start.disabled = !box.checked;
      });
      add(cards, tick, buttons(start, button("Vazgeç", false, poster("vazgec"))));
    },

    yetki() {
      add(
        el("div", "spin"),
        el("h1", "", "Yönetici izni bekleniyor"),
        rich("p", "lead", [
          "Windows bir izin penceresi açtı. Kayıt defteri ve sürücü kayıtlarını okuyabilmek için ",
          ["Evet"],
          " de.",
        ]),
        el("p", "lead", "İzin vermezsen tarama kısıtlı devam eder ve rapor \"eksik\" işaretlenir."),
      );
    },

    tarama() {
      add(
        el("h1", "", "Taranıyor"),
        el("p", "lead", "Bu pencereyi kapatma. Bittiğinde sana bir kod gösterilecek."),
      );
      const gauge = el("div", "gauge");
      gauge.setAttribute("role", "progressbar");
      gauge.setAttribute("aria-valuemin", "1");
      gauge.setAttribute("aria-valuemax", "100");
      const ring = svg("svg", { viewBox: "0 0 200 200", "aria-hidden": "true" });
      const arc = svg("circle", { class: "arc", cx: 100, cy: 100, r: 88 });
      ring.append(svg("circle", { class: "track", cx: 100, cy: 100, r: 88 }), arc);
      const pct = el("div", "pct");
      const num = el("b", "", "1");
      pct.append(num, el("span", "", "%"));
      gauge.append(el("div", "orbit"), el("div", "sweep"), ring, pct);
      const hint = el("p", "hint");
      hint.append(el("span", "", "Bilgisayarın inceleniyor…"));
      add(gauge, hint);
      scan = { start: performance.now(), shown: 0, num, arc, gauge, timer: setInterval(updateGauge, GAUGE_MS) };
    },

    gonderim() {
      add(el("div", "spin"), el("h1", "", "Rapor gönderiliyor…"));
    },

    kod() {
      finish();
      add(
        el("h1", "", "Tarama tamamlandı"),
        el("p", "lead", "Bu kodu sunucu yetkilisine ver. Başka kimseyle paylaşma."),
      );
      const box = el("div", "codebox");
      box.append(el("small", "cap", "TARAMA KODUN"), tiles(str(state.kod)));
      add(box);
      if (str(state.kayit) !== "") add(mono("Kod ayrıca şu dosyaya yazıldı: " + state.kayit));
      add(buttons(button("Kodu kopyala", true, copyCode), button("Kapat", false, poster("kapat"))));
    },

    hata() {
      message();
      add(buttons(button("Tekrar dene", true, poster("tekrar")), button("Kapat", false, poster("kapat"))));
    },

    son() {
      const t = state.test;
      if (t !== null && typeof t === "object") testResult(t);
      else message();
      add(buttons(button("Kapat", true, poster("kapat"))));
    },

    bitti: closed,
  };

  function closed() {
    add(el("h1", "", "Uygulama kapandı"), el("p", "lead", "Bu pencereyi kapatabilirsin."));
  }

  function message() {
    add(el("h1", "", str(state.baslik)), el("p", "lead", str(state.mesaj)));
    if (str(state.kayit) !== "") add(mono(state.kayit));
  }

  function card(title, items) {
    const c = el("section", "card");
    const list = el("ul");
    for (const item of items) list.append(typeof item === "string" ? el("li", "", item) : rich("li", "", item));
    c.append(el("h2", "", title), list);
    return c;
  }

  // ---- the scan gauge

  // How much of the scan is really done, in percent: the file-system step
  // is 85 of it (by its share of the time budget while it runs), the other
  // steps share the remaining 15. Kept in percent so that halves such as
  // 57.5 stay exact and round up.
  function realPercent(s) {
    const steps = Array.isArray(s.adimlar) ? s.adimlar.filter((x) => x !== null && typeof x === "object") : [];
    const others = steps.filter((x) => x.ad !== FILE_STEP).length;
    let othersDone = 0;
    let file = 0;
    for (const step of steps) {
      const finished = step.durum !== "bekliyor" && step.durum !== "calisiyor";
      if (step.ad !== FILE_STEP) {
        if (finished) othersDone += 1;
      } else if (finished) {
        file += 85;
      } else if (step.durum === "calisiyor" && int(s.butce_sn) > 0) {
        file += 85 * Math.min(0.97, int(s.gecen_sn) / int(s.butce_sn));
      }
    }
    return (15 * othersDone) / Math.max(1, others) + file;
  }

  // Never faster than RAMP_MS from empty to full, never backwards, 1 to 100.
  function updateGauge() {
    if (scan === null || state === null) return;
    const ramp = ((performance.now() - scan.start) / RAMP_MS) * 100;
    const target = Math.min(realPercent(state), ramp, 100);
    scan.shown = Math.max(scan.shown, target);
    const pct = Math.min(100, Math.max(1, Math.round(scan.shown)));
    scan.num.textContent = String(pct);
    scan.gauge.setAttribute("aria-valuenow", String(pct));
    scan.arc.style.setProperty("stroke-dasharray", `${(pct / 100) * ARC} ${ARC}`);
  }

  // ---- finish screens

  // The ring, the tick, the shock ring and the confetti burst.
  function finish() {
    document.body.classList.add("done");
    const fin = el("div", "fin");
    fin.setAttribute("aria-hidden", "true");
    const mark = svg("svg", { class: "mark", viewBox: "0 0 120 120" });
    mark.append(
      svg("circle", { class: "ring", cx: 60, cy: 60, r: 54, pathLength: 100 }),
      svg("polyline", { class: "check", points: "36,62 52,78 84,42", pathLength: 100 }),
    );
    const burst = el("div", "confetti");
    for (let i = 0; i < CONFETTI; i++) {
      const piece = el("i");
      const angle = (2 * Math.PI * i) / CONFETTI + Math.random() * 0.4;
      const dist = 120 + Math.random() * 190;
      const set = (name, value) => piece.style.setProperty(name, value);
      set("--c", CONFETTI_COLOURS[i % CONFETTI_COLOURS.length]);
      set("--x", `${(Math.cos(angle) * dist).toFixed(1)}px`);
      set("--y", `${(Math.sin(angle) * dist - 40).toFixed(1)}px`);
      set("--r", `${Math.round(Math.random() * 720 - 360)}deg`);
      set("--d", `${Math.round(450 + Math.random() * 250)}ms`);
      set("--w", `${(5 + Math.random() * 6).toFixed(1)}px`);
      set("--h", `${(8 + Math.random() * 8).toFixed(1)}px`);
      burst.append(piece);
    }
    fin.append(el("div", "shock"), mark, burst);
    add(fin);
  }

  // The code's parts as tiles, an en dash between two; "OTV" is the prefix.
  function tiles(code) {
    const row = el("div", "tiles");
    code.split("-").forEach((part, i) => {
      if (i > 0) {
        const dash = el("span", "dash", "–");
        dash.style.setProperty("--d", `${Math.round(950 + 160 * (i - 1))}ms`);
        row.append(dash);
      }
      const tile = el("span", part === "OTV" ? "tile pre" : "tile", part);
      tile.style.setProperty("--d", `${Math.round(900 + 160 * i)}ms`);
      row.append(tile);
    });
    return row;
  }

  async function copyCode(b) {
    try {
      await navigator.clipboard.writeText(str(state.kod));
      b.textContent = "Kopyalandı ✓";
    } catch {
      b.textContent = "Kodu elle seç ve kopyala";
    }
  }

  function mmss(sec) {
    const two = (n) => String(n).padStart(2, "0");
    return `${two(Math.floor(sec / 60))}:${two(sec % 60)}`;
  }

  function testResult(t) {
    finish();
    const took = int(t.sure_sn) === 0 ? "" : mmss(Math.trunc(int(t.sure_sn)));
    add(
      el("h1", "", "Test tamamlandı"),
      el(
        "p",
        "lead",
        "Tarama " +
          took +
          " sürdü. Hiçbir şey gönderilmedi; sunucu adresiyle indirilmeyen uygulama yalnızca test modunda çalışır.",
      ),
    );
    const stats = el("div", "stats");
    const counters = [];
    for (const [label, key] of [
      ["Dosya", "dosya"],
      ["İşlem", "islem"],
      ["Program", "program"],
      ["Çalıştırılan", "calistirma"],
      ["Sürücü", "surucu"],
    ]) {
      const box = el("div", "stat");
      const num = el("b", "num", numbers.format(0));
      box.append(num, el("span", "lbl", label));
      stats.append(box);
      counters.push([num, int(t[key])]);
    }
    add(stats);
    countUp(counters);

    const list = el("ul", "steps");
    for (const step of Array.isArray(state.adimlar) ? state.adimlar : []) {
      if (step === null || typeof step !== "object") continue;
      const [label, cls] = statusLabel(str(step.durum));
      const row = el("li");
      row.append(el("span", "step", str(step.ad)), el("span", "tag " + cls, label));
      row.append(el("span", "sn", int(step.sn) !== 0 ? `${step.sn} sn` : ""));
      list.append(row);
    }
    list.style.setProperty("--rows", String(Math.ceil(list.children.length / 2)));
    add(list);
    if (str(state.kayit) !== "") add(mono(state.kayit));
  }

  function statusLabel(word) {
    switch (word) {
      case "tamam":
        return ["Tamam", "ok"];
      case "kismi":
        return ["Kısmi", "warn"];
      case "atlandi":
        return ["Atlandı", "mut"];
      case "hata":
        return ["Hata", "bad"];
      default:
        return [word, "mut"];
    }
  }

  // Each counter eases from 0 to its value, starting a moment after the
  // screen appears.
  function countUp(counters) {
    const mine = generation;
    setTimeout(() => {
      const start = performance.now();
      const frame = (now) => {
        if (generation !== mine) return;
        const k = Math.min(1, Math.max(0, (now - start) / COUNT_MS));
        const ease = 1 - (1 - k) ** 3;
        for (const [num, value] of counters) num.textContent = numbers.format(Math.round(value * ease));
        if (k < 1) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }, COUNT_DELAY_MS);
  }

  poll();
  setInterval(poll, POLL_MS);
})();
