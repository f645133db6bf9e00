// The native build's transport: libcurl with the system's CA bundle and the
// proxy variables of the environment, both libcurl's defaults.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/api/api.h"
#include "internal/text/text.h"

namespace ostriva::api {
namespace {

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return text::equalFold(s.substr(0, prefix.size()), prefix);
}

// One request's state, seen by the callbacks.
struct Transfer {
  CURL* handle = nullptr;
  std::size_t limit = 0;
  std::string body;
  bool capped = false;  // the body reached the limit; the rest was not read
  long refused = 0;     // status of a redirect from https to http, not followed
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  std::size_t room = t->limit - t->body.size();
  if (len > room) {
    t->body.append(data, room);
    t->capped = true;
    return CURL_WRITEFUNC_ERROR;  // stop reading
  }
  t->body.append(data, len);
  return len;
}

// libcurl follows redirects on its own and can only restrict their schemes
// for the whole chain. A redirect that leaves https for http is stopped here
// instead, and handed back like any reply that is not followed.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithFold(line, "location:")) {
    long status = 0;
    char* current = nullptr;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &current);
    std::string_view target = text::trimSpace(line.substr(9));
    if (status >= 300 && status <= 399 && current != nullptr && startsWithFold(current, "https:") &&
        startsWithFold(target, "http:")) {
      t->refused = status;
      return 0;  // ends the transfer
    }
  }
  return size * count;
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(std::chrono::milliseconds limit) : limit_(limit) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<Response> roundTrip(const Request& req) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) return Error(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* c = h.get();

    struct curl_slist* raw = nullptr;
    for (const Header& hd : req.headers)
      raw = curl_slist_append(raw, (hd.first + ": " + hd.second).c_str());
    // No "Expect: 100-continue" round trip before a report.
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw, curl_slist_free_all);

    Transfer t;
    t.handle = c;
    t.limit = req.bodyLimit;
    char errors[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (req.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && t.refused != 0) return Response{static_cast<int>(t.refused), ""};
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.capped))
      return Error(errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return Response{static_cast<int>(status), std::move(t.body)};
  }

 private:
  const std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<Transport> platformTransport(std::chrono::milliseconds limit) {
  return std::make_unique<CurlTransport>(limit);
}

}  // namespace ostriva::api
