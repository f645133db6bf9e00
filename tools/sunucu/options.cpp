/*
 * Turns the command-line words into a Config, an optional command and its operand, or an outcome
 * that ends the program with a message. Options are read in one pass, each as --name value,
 * --name=value or with a single dash, and the last of a repeated option wins. Words without a dash
 * are gathered and may stand anywhere among the options. Once certificate and key are checked
 * together, the words choose a command, which returns before any signature list is read. Otherwise
 * the list is loaded from --imza, or the built-in one is used, and a loaded file is parsed so a
 * broken one is refused at startup.
 */
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "internal/sig/sig.h"
#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {
namespace {

// The whole text must be a decimal number in [lo, hi]: "8080x" fails because parsing stops before
// the end, and "" and "+1" already fail in from_chars.
std::optional<long long> number(std::string_view s, long long lo, long long hi) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Errors exit with code 2 and put the usage text after a blank line.
ParseOutcome fail(const std::string& message) {
  ParseOutcome out;
  out.exit = true;
  out.exitCode = 2;
  out.message = "ostriva-sunucu: " + message + "\n\n" + usage();
  return out;
}

}  // namespace

std::string usage() {
  return "Kullanım: ostriva-sunucu [seçenekler]\n"
         "       ostriva-sunucu yetkili ekle AD [--veritabani DOSYA]   (parola terminalden "
         "sorulur)\n"
         "       ostriva-sunucu yedek DOSYA [--veritabani DOSYA]       (çalışırken tutarlı "
         "yedek)\n"
         "\n"
         "  --adres ADRES        dinlenecek adres (varsayılan 127.0.0.1: yalnızca bu makine)\n"
         "  --port PORT          dinlenecek port (varsayılan 8080; 0: boş bir port)\n"
         "  --imza DOSYA         GET /api/imza ile sunulan imza listesi (varsayılan: gömülü "
         "liste)\n"
         "  --veritabani DOSYA   raporların tutulduğu SQLite dosyası (varsayılan "
         "ostriva-sunucu.db)\n"
         "  --imza-durum KOD     GET /api/imza her zaman bu durum koduyla yanıtlanır (400-599)\n"
         "  --rapor-durum KOD    POST /api/rapor/gonder her zaman bu durum koduyla yanıtlanır "
         "(400-599)\n"
         "  --gecikme-ms MS      her yanıttan önce beklenecek süre, milisaniye (varsayılan 0)\n"
         "  --sertifika DOSYA    TLS sertifikası (PEM, zincirle); --anahtar ile birlikte HTTPS\n"
         "  --anahtar DOSYA      sertifikanın özel anahtarı (PEM)\n"
         "  --genel-adres ADRES  oyuncuların ulaştığı https:// adres; /indir/Ostriva.exe buna "
         "damgalanır\n"
         "  --exe DOSYA          oyunculara verilen Ostriva.exe (varsayılan: sunucu programının "
         "yanındaki)\n"
         "  --bildirim-url URL   ağır raporlar için {\"content\": ...} gönderilen sohbet "
         "webhook'u\n"
         "  --bildirim-esik N    bildirim için en yüksek ağırlık en az (varsayılan 80)\n"
         "  --yardim             bu metin\n";
}

ParseOutcome parseArgs(const std::vector<std::string>& args) {
  ParseOutcome out;
  Config& c = out.config;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help ends parsing at once, before any later argument is checked.
    if (arg == "-h" || arg == "--yardim" || arg == "-yardim" || arg == "--help") {
      out.exit = true;
      out.message = usage();
      return out;
    }
    // A lone "-" counts as a word, not an option.
    if (arg.size() < 2 || arg[0] != '-') {
      words.emplace_back(arg);
      continue;
    }
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    const std::size_t eq = arg.find('=');
    std::string name(arg.substr(0, eq));
    std::string value;
    if (eq != std::string_view::npos) {
      value = std::string(arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // Without '=', the next argument becomes the value even if it starts with a dash: "--imza
      // --port" names a file called "--port".
      value = args[++i];
    } else {
      return fail("--" + name + " bir değer ister");
    }
    if (name == "adres") {
      if (value.empty()) return fail("--adres boş olamaz");
      c.address = value;
    } else if (name == "port") {
      // Port 0 is allowed; the system then picks a free port.
      auto v = number(value, 0, 65535);
      if (!v) return fail("--port 0 ile 65535 arasında bir sayı olmalı");
      c.port = static_cast<std::uint16_t>(*v);
    } else if (name == "imza") {
      c.signaturesFrom = value;
    } else if (name == "veritabani") {
      if (value.empty()) return fail("--veritabani boş olamaz");
      c.database = value;
    } else if (name == "imza-durum" || name == "rapor-durum") {
      auto v = number(value, 400, 599);
      if (!v) return fail("--" + name + " 400 ile 599 arasında bir durum kodu olmalı");
      (name == "imza-durum" ? c.signatureStatus : c.reportStatus) = static_cast<int>(*v);
    } else if (name == "gecikme-ms") {
      auto v = number(value, 0, 600000);
      if (!v) return fail("--gecikme-ms 0 ile 600000 arasında bir sayı olmalı");
      c.delay = std::chrono::milliseconds(*v);
    } else if (name == "sertifika" || name == "anahtar") {
      if (value.empty()) return fail("--" + name + " boş olamaz");
      (name == "sertifika" ? c.certificate : c.key) = value;
    } else if (name == "genel-adres") {
      while (value.ends_with("/")) value.pop_back();
      if (!value.starts_with("https://") || value.size() <= 8)
        return fail("--genel-adres https:// ile başlayan bir adres olmalı");
      c.publicAddress = value;
    } else if (name == "exe") {
      if (value.empty()) return fail("--exe boş olamaz");
      c.exe = value;
    } else if (name == "bildirim-url") {
      if (!validNotifyURL(value))
        return fail("--bildirim-url http:// ya da https:// ile başlayan bir adres olmalı");
      c.notifyURL = value;
    } else if (name == "bildirim-esik") {
      auto v = number(value, 0, 1000000000);
      if (!v) return fail("--bildirim-esik 0 ile 1000000000 arasında bir sayı olmalı");
      c.notifyThreshold = *v;
    } else {
      return fail("bilinmeyen seçenek: --" + name);
    }
  }
  // Checked after every option is read, so the order of --sertifika and --anahtar does not matter.
  if (c.certificate.empty() != c.key.empty())
    return fail("--sertifika ile --anahtar birlikte verilmeli");

  if (!words.empty()) {
    // Only exactly three words "yetkili ekle AD" or exactly two "yedek DOSYA" are accepted; any
    // other count or first word is refused, naming the first word.
    if (words.size() == 3 && words[0] == "yetkili" && words[1] == "ekle") {
      out.command = Command::AddStaff;
      out.operand = words[2];
      if (!validStaffName(out.operand))
        return fail("yetkili adı 2-32 karakter olmalı: a-z, 0-9, '.', '_', '-'");
    } else if (words.size() == 2 && words[0] == "yedek") {
      out.command = Command::Backup;
      out.operand = words[1];
    } else {
      return fail("beklenmeyen argüman: " + words[0]);
    }
    // Commands return here, so a file named by --imza is never read for them.
    return out;
  }

  if (c.signaturesFrom.empty()) {
    // The built-in document is kept as it is, without being parsed here.
    c.signatures = std::string(sig::builtinDocument());
  } else {
    std::ifstream in(c.signaturesFrom, std::ios::binary);
    if (!in) return fail("imza dosyası okunamadı: " + c.signaturesFrom);
    c.signatures.assign(std::istreambuf_iterator<char>(in), {});
    // The program would refuse a broken list and fall back to its own:
    // better to find out now than from every player's screen.
    Result<sig::Matcher> m = sig::Parse(c.signatures);
    if (!m.ok()) return fail("imza dosyası kullanılamaz: " + m.error().text());
  }
  return out;
}

}  // namespace ostriva::sunucu
