// What the two endpoints answer. Every answer is a JSON object; the
// failures carry a "hata" text the program shows to the player.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {
namespace {

constexpr int kCodeTries = 5;

Answer failure(int status, const std::string& text, std::string allow = "") {
  return Answer{status, nlohmann::json{{"hata", text}}.dump(), std::move(allow)};
}

// The text that goes with a status the options impose.
std::string imposed(int status) {
  if (status == 404) return "bulunamadı";
  if (status == 429) return "çok fazla istek";
  if (status >= 500) return "sunucu şu anda hizmet veremiyor";
  return "istek reddedildi";
}

Answer submit(const Config& config, Store& store, std::string_view body) {
  if (config.reportStatus != 0) return failure(config.reportStatus, imposed(config.reportStatus));
  if (Error e = checkReport(body)) return failure(400, e.text());
  // A collision of 40 random bits is all but impossible; should one happen,
  // the next code is taken, never the earlier report's row.
  for (int i = 0; i < kCodeTries; ++i) {
    Result<std::string> code = newCode();
    if (!code.ok()) return failure(500, "kod üretilemedi");
    Result<bool> stored = store.insert(code.value(), nowUTC(), body);
    if (!stored.ok()) return failure(500, "rapor kaydedilemedi");
    if (stored.value()) return Answer{201, nlohmann::json{{"kod", code.value()}}.dump(), ""};
  }
  return failure(500, "kod üretilemedi");
}

}  // namespace

Answer handle(const Config& config, Store& store, std::string_view method, std::string_view target,
              std::string_view body) {
  // The query, if any, does not choose the endpoint.
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/api/imza") {
    if (method != "GET") return failure(405, "yöntem desteklenmiyor", "GET");
    if (config.signatureStatus != 0)
      return failure(config.signatureStatus, imposed(config.signatureStatus));
    return Answer{200, config.signatures, ""};
  }
  if (path == "/api/rapor/gonder") {
    if (method != "POST") return failure(405, "yöntem desteklenmiyor", "POST");
    return submit(config, store, body);
  }
  return failure(404, "bulunamadı");
}

}  // namespace ostriva::sunucu
