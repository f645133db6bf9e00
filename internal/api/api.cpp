#include "internal/api/api.h"

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "internal/text/text.h"

namespace ostriva::api {

Client::Client(std::chrono::milliseconds limit) : transport_(platformTransport(limit)) {}

Client::Client(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

Result<Response> Client::Do(Request req) const {
  std::erase_if(req.headers,
                [](const Header& h) { return text::equalFold(h.first, "User-Agent"); });
  req.headers.emplace_back("User-Agent", std::string(kUserAgent));
  return transport_->roundTrip(req);
}

Result<sig::Matcher> FetchSignatures(const Client& client, std::string_view base) {
  Request req;
  req.method = "GET";
  req.url = std::string(base) + "/api/imza";
  req.bodyLimit = kSignatureCap;
  Result<Response> resp = client.Do(std::move(req));
  if (!resp.ok()) return resp.error();
  if (resp->status != 200) return Error("sunucu " + std::to_string(resp->status) + " döndürdü");
  return sig::Parse(resp->body);
}

void realSleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

submitResp decodeSubmitResp(std::string_view body) {
  submitResp out;
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  // A field of the wrong type is left empty, like one that is missing.
  if (auto it = doc.find("kod"); it != doc.end() && it->is_string())
    out.Kod = it->get<std::string>();
  if (auto it = doc.find("hata"); it != doc.end() && it->is_string())
    out.Hata = it->get<std::string>();
  return out;
}

Result<std::string> Submit(const Client& client, std::string_view base, const model::Report& report,
                           const Sleeper& sleep) {
  const std::string body = model::Encode(report, model::Layout::Compact);
  Error last;
  for (int attempt = 0; attempt < kSubmitAttempts; ++attempt) {
    if (attempt > 0) sleep(std::chrono::seconds(3 * attempt));
    Request req;
    req.method = "POST";
    req.url = std::string(base) + "/api/rapor/gonder";
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body;
    req.bodyLimit = kReplyCap;
    Result<Response> resp = client.Do(std::move(req));
    if (!resp.ok()) {
      last = resp.error();
      continue;
    }
    submitResp reply = decodeSubmitResp(resp->body);
    if (resp->status == 201 && !reply.Kod.empty()) return reply.Kod;
    last = Error("sunucu " + std::to_string(resp->status) + ": " +
                 (reply.Hata.empty() ? "bilinmeyen hata" : reply.Hata));
    // The server refused this report; sending it again would not help. Only
    // "too many requests" is worth another try.
    if (resp->status >= 400 && resp->status <= 499 && resp->status != 429) return last;
  }
  return last;
}

}  // namespace ostriva::api
