// What the server answers: the two endpoints of the program (every answer
// a JSON object, failures with a "hata" text the program shows to the
// player), the download of the stamped program, and the staff console
// (console.cpp).
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "internal/sig/sig.h"
#include "tools/stamp/stamp.h"
#include "tools/sunucu/service.h"

namespace ostriva::sunucu {
namespace {

constexpr int kCodeTries = 5;

Answer failure(int status, const std::string& text, std::string allow = "") {
  return Answer{status, nlohmann::json{{"hata", text}}.dump(), std::move(allow)};
}

Answer plainText(int status, std::string text) {
  Answer a{status, std::move(text), ""};
  a.contentType = "text/plain; charset=utf-8";
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return a;
}

// The text that goes with a status the options impose.
std::string imposed(int status) {
  if (status == 404) return "bulunamadı";
  if (status == 429) return "çok fazla istek";
  if (status >= 500) return "sunucu şu anda hizmet veremiyor";
  return "istek reddedildi";
}

// Where the program players download lies when --exe names none: beside
// this server program.
std::string besideServer() {
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0) return "Ostriva.exe";
  self.resize(static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "Ostriva.exe";
}

}  // namespace

Service::Service(const Config& config, Store& store) : config_(config), store_(store) {
  if (!config.notifyURL.empty()) notifier_ = std::make_unique<Notifier>(config.notifyURL);
}
Service::~Service() = default;

Error Service::start() {
  Result<std::optional<Store::ListRow>> active = store_.activeList();
  if (!active.ok()) return active.error();
  const std::string builtinBy = "gömülü liste";
  const std::string start =
      config_.signatures.empty() ? std::string(sig::builtinDocument()) : config_.signatures;
  // A list named on the command line is what staff chose now; without one,
  // an upload from the console stays served across restarts, and only the
  // built-in list of an older version gives way to this version's.
  const bool given = !config_.signaturesFrom.empty();
  const bool replace = !active.value() || (active.value()->document != start &&
                                           (given || active.value()->by == builtinBy));
  if (replace) {
    Result<sig::Matcher> m = sig::Parse(start);
    if (!m.ok()) return Error("imza listesi kullanılamaz: " + m.error().text());
    Result<std::int64_t> n = store_.addList(
        nowUTC(), given ? "--imza " + config_.signaturesFrom : builtinBy, m->Version(), start);
    if (!n.ok()) return n.error();
    if (Error e = store_.activateList(n.value())) return e;
  }
  Result<std::optional<Store::ListRow>> now = store_.activeList();
  if (!now.ok()) return now.error();
  if (!now.value()) return Error("imza listesi seçilemedi");
  return setList(now.value()->number);
}

std::shared_ptr<const Service::List> Service::list() const {
  std::lock_guard lock(listMutex_);
  return list_;
}

Error Service::setList(std::int64_t number) {
  Result<std::optional<Store::ListRow>> row = store_.list(number);
  if (!row.ok()) return row.error();
  if (!row.value()) return Error("imza listesi bulunamadı: " + std::to_string(number));
  Result<sig::Matcher> m = sig::Parse(row.value()->document);
  if (!m.ok())
    return Error("imza listesi " + std::to_string(number) + " kullanılamaz: " + m.error().text());
  if (Error e = store_.activateList(number)) return e;
  auto l = std::make_shared<List>(List{row.value()->document, std::move(m.value()), number});
  std::lock_guard lock(listMutex_);
  list_ = std::move(l);
  return Error();
}

Answer Service::submit(std::string_view body) {
  if (config_.reportStatus != 0)
    return failure(config_.reportStatus, imposed(config_.reportStatus));
  if (Error e = checkReport(body)) return failure(400, e.text());
  std::shared_ptr<const List> l = list();
  const Summary summary = summarize(body, l->matcher);
  // A collision of 40 random bits is all but impossible; should one happen,
  // the next code is taken, never the earlier report's row.
  for (int i = 0; i < kCodeTries; ++i) {
    Result<std::string> code = newCode();
    if (!code.ok()) return failure(500, "kod üretilemedi");
    Result<bool> stored = store_.insert(code.value(), nowUTC(), body, summary);
    if (!stored.ok()) return failure(500, "rapor kaydedilemedi");
    if (stored.value()) {
      if (notifier_ && summary.findings > 0 && summary.highest >= config_.notifyThreshold)
        notifier_->post(notice(code.value(), body, l->matcher, config_.publicAddress));
      return Answer{201, nlohmann::json{{"kod", code.value()}}.dump(), ""};
    }
  }
  return failure(500, "kod üretilemedi");
}

Answer Service::download() {
  const std::string path = config_.exe.empty() ? besideServer() : config_.exe;
  if (config_.publicAddress.empty())
    return plainText(404,
                     "İndirme kapalı: sunucu --genel-adres olmadan başlatıldı, programa yazılacak "
                     "adres yok.\n");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return plainText(404,
                     "Ostriva.exe bu sunucuda yok: sunucu programının yanına koyun ya da --exe ile "
                     "gösterin.\n");
  std::string image((std::istreambuf_iterator<char>(in)), {});
  Result<std::string> stamped = stamp::stampImage(image, config_.publicAddress);
  if (!stamped.ok())
    return plainText(500, "Ostriva.exe hazırlanamadı: " + stamped.error().text() + "\n");
  Answer a{200, std::move(stamped.value()), ""};
  a.contentType = "application/vnd.microsoft.portable-executable";
  a.headers.emplace_back("Content-Disposition", "attachment; filename=\"Ostriva.exe\"");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.headers.emplace_back("Cache-Control", "no-store");
  return a;
}

Answer Service::handle(const Request& r) {
  // The query, if any, does not choose the endpoint.
  std::string_view path = std::string_view(r.target).substr(0, r.target.find('?'));
  if (path == "/api/imza") {
    if (r.method != "GET") return failure(405, "yöntem desteklenmiyor", "GET");
    if (config_.signatureStatus != 0)
      return failure(config_.signatureStatus, imposed(config_.signatureStatus));
    return Answer{200, list()->document, ""};
  }
  if (path == "/api/rapor/gonder") {
    if (r.method != "POST") return failure(405, "yöntem desteklenmiyor", "POST");
    return submit(r.body);
  }
  if (path == "/indir/Ostriva.exe") {
    if (r.method != "GET") return failure(405, "yöntem desteklenmiyor", "GET");
    return download();
  }
  if (path == "/yonetim" || path.starts_with("/yonetim/")) return console(r);
  return failure(404, "bulunamadı");
}

Answer handle(Service& service, std::string_view method, std::string_view target,
              std::string_view body) {
  Request r;
  r.method = std::string(method);
  r.target = std::string(target);
  r.body = std::string(body);
  r.client = "127.0.0.1";
  return service.handle(r);
}

}  // namespace ostriva::sunucu
