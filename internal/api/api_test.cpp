#include "internal/api/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/model.h"
#include "internal/sig/sig.h"

namespace ostriva::api {
namespace {

using namespace std::chrono_literals;

// Answers requests from a script and keeps every request it was given.
class ScriptedTransport final : public Transport {
 public:
  Result<Response> roundTrip(const Request& req) override {
    requests.push_back(req);
    if (replies.empty()) return Error("no reply scripted");
    Result<Response> r = replies.front();
    replies.pop_front();
    return r;
  }
  std::deque<Result<Response>> replies;
  std::vector<Request> requests;
};

struct Fixture {
  Fixture() {
    auto t = std::make_unique<ScriptedTransport>();
    transport = t.get();
    client = std::make_unique<Client>(std::move(t));
  }
  ScriptedTransport* transport;
  std::unique_ptr<Client> client;
};

std::vector<std::string> headerValues(const Request& req, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : req.headers)
    if (k == name) out.push_back(v);
  return out;
}

TEST(ValidateBase, NormalisesOrRefusesWithTheFirstFailedCheck) {
  const std::string invalid = "sunucu adresi geçersiz";
  const std::string https = "sunucu adresi https:// ile başlamalı";
  const std::string path = "sunucu adresinde yol olmamalı";
  struct Case {
    std::string in;
    std::string want;  // normalised address
    std::string err;   // or the error
  } cases[] = {
      {" \t https://oyun.example.com//// \n", "https://oyun.example.com", ""},
      {"https://oyun.example.com:8443/", "https://oyun.example.com:8443", ""},
      {"HTTPS://Oyun.Example.com", "https://Oyun.Example.com", ""},
      {"https://kullanici:sifre@oyun.example.com/?a=1#b", "https://oyun.example.com", ""},
      {"https://oyun.example.com?a=1", "https://oyun.example.com", ""},
      {"http://localhost", "http://localhost", ""},
      {"http://localhost:8080/", "http://localhost:8080", ""},
      {"http://127.0.0.1:9", "http://127.0.0.1:9", ""},
      {"http://127.255.3.4", "http://127.255.3.4", ""},
      {"http://[::1]:8080", "http://[::1]:8080", ""},
      {"http://[0:0:0:0:0:0:0:1]", "http://[0:0:0:0:0:0:0:1]", ""},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1]", ""},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443", ""},
      {"https://örnek.com.tr", "https://örnek.com.tr", ""},
      // Plain http only towards this machine, "localhost" only in lower case.
      {"http://LOCALHOST", "", https},
      {"http://Localhost:8080", "", https},
      {"http://oyun.example.com", "", https},
      {"http://128.0.0.1", "", https},
      {"http://127.0.0.01", "", https},  // not an IP address: a leading zero
      {"http://127.1", "", https},
      {"http://[::2]", "", https},
      {"http://localhost.example.com", "", https},
      {"ftp://localhost", "", https},
      {"//oyun.example.com", "", https},
      // The scheme is checked before the path.
      {"http://oyun.example.com/api", "", https},
      {"https://oyun.example.com/api", "", path},
      {"https://oyun.example.com/a/b/", "", path},
      {"http://localhost/api/imza", "", path},
      {"https://oyun.example.com/%41", "", path},
      // No host.
      {"oyun.example.com", "", invalid},
      {"localhost:8080", "", invalid},
      {"https:oyun.example.com", "", invalid},
      {"https:///yol", "", invalid},
      {"https://", "", invalid},
      {"", "", invalid},
      {"   ", "", invalid},
      {"https://:443", "", invalid},
      {"://oyun.example.com", "", invalid},
      // Does not parse.
      {"https://oyun example.com", "", invalid},
      {"https://oyun.example.com:44a3", "", invalid},
      {"https://[::1", "", invalid},
      {"https://oyun.example.com/%zz", "", invalid},
      {"https://oyun.example.com#%g", "", invalid},
      {"https://oyun.exa\x01mple.com", "", invalid},
      {"https://kullanici name@oyun.example.com", "", invalid},
      {"https://oyun%41.example.com", "", invalid},
  };
  for (const Case& c : cases) {
    Result<std::string> got = ValidateBase(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
      EXPECT_EQ(got.value(), c.want) << c.in;
    } else {
      ASSERT_FALSE(got.ok()) << c.in << " gave " << got.value();
      EXPECT_EQ(got.error().text(), c.err) << c.in;
    }
  }
}

TEST(ValidateBase, LoopbackAddressesInEveryIPv6Spelling) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"::1", true},
      {"0::1", true},
      {"::0:1", true},
      {"0:0::0:1", true},
      {"::FFFF:127.9.9.9", true},
      {"::ffff:7f00:1", true},
      {"::", false},
      {"1::", false},
      {"::1:0", false},
      {"::ffff:128.0.0.1", false},
      {"::127.0.0.1", false},
      {":::1", false},
      {"::1::", false},
      {"0:0:0:0:0:0:0:0:1", false},
      {"00000::1", false},
      {"127.0.0.1", true},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"127.0.0.1.", false},
      {"localhost", true},
      {"localhost.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(Do, SendsExactlyOneUserAgentOfTheProgram) {
  Fixture f;
  f.transport->replies.push_back(Response{204, ""});
  Request req;
  req.url = "https://oyun.example.com/x";
  req.headers = {{"user-agent", "curl/8"}, {"Accept", "*/*"}};
  ASSERT_TRUE(f.client->Do(req).ok());
  const Request& sent = f.transport->requests.at(0);
  EXPECT_EQ(headerValues(sent, "User-Agent"), std::vector<std::string>{"Ostriva/0.1"});
  EXPECT_TRUE(headerValues(sent, "user-agent").empty());
  EXPECT_EQ(headerValues(sent, "Accept"), std::vector<std::string>{"*/*"});
}

TEST(FetchSignatures, CompilesTheServedList) {
  Fixture f;
  const std::string doc =
      R"({"surum": 41, "imzalar": [{"id": "menu-x", "ad": "X", "kategori": "menu",
          "agirlik": 9, "eslesme": "alt", "desen": ["xmenu"]}]})";
  f.transport->replies.push_back(Response{200, doc});
  Result<sig::Matcher> m = FetchSignatures(*f.client, "https://oyun.example.com");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Version(), 41);
  ASSERT_EQ(m->MatchName("XMenu.exe").size(), 1u);

  const Request& req = f.transport->requests.at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, "https://oyun.example.com/api/imza");
  EXPECT_EQ(req.bodyLimit, 2u * 1024 * 1024);
  EXPECT_EQ(headerValues(req, "User-Agent"), std::vector<std::string>{"Ostriva/0.1"});
}

TEST(FetchSignatures, FailsWithTheStatusTheTransportOrTheParser) {
  const std::string list = std::string(sig::builtinDocument());
  struct Case {
    Result<Response> reply;
    std::string want;
  } cases[] = {
      {Response{404, "yok"}, "sunucu 404 döndürdü"},
      {Response{201, list}, "sunucu 201 döndürdü"},
      {Response{301, ""}, "sunucu 301 döndürdü"},
      {Error("Could not resolve host: oyun.example.com"),
       "Could not resolve host: oyun.example.com"},
      {Response{200, "null"}, sig::Parse("null").error().text()},
      // A body cut at the cap is an incomplete document.
      {Response{200, list.substr(0, list.size() / 2)},
       sig::Parse(list.substr(0, list.size() / 2)).error().text()},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.transport->replies.push_back(c.reply);
    Result<sig::Matcher> m = FetchSignatures(*f.client, "https://s");
    ASSERT_FALSE(m.ok()) << c.want;
    EXPECT_EQ(m.error().text(), c.want);
    EXPECT_EQ(f.transport->requests.size(), 1u);
  }
}

model::Report smallReport() {
  model::Report r;
  r.Surum = "0.1.0";
  r.ImzaSurumu = 3;
  r.Baslangic = "2024-05-01T10:00:00Z";
  r.Sistem.Makine = "0123456789abcdef";
  r.Moduller.push_back({"Çalışan işlemler", "tamam", "", 1});
  return r;
}

TEST(Submit, AttemptsWaitsAndOutcomes) {
  auto err = [](const char* text) -> Result<Response> { return Error(text); };
  auto resp = [](int status, const char* body) -> Result<Response> {
    return Response{status, body};
  };
  struct Case {
    const char* what;
    std::vector<Result<Response>> replies;
    std::string code;   // expected code, or
    std::string error;  // expected error
    std::size_t attempts;
  } cases[] = {
      {"accepted", {resp(201, R"({"kod":"OTV-AB12-CD34"})")}, "OTV-AB12-CD34", "", 1},
      {"refused with a reason",
       {resp(400, R"({"hata":"rapor bozuk"})")},
       "",
       "sunucu 400: rapor bozuk",
       1},
      {"refused without one", {resp(404, "<html>")}, "", "sunucu 404: bilinmeyen hata", 1},
      {"unavailable throughout",
       {resp(503, ""), resp(503, ""), resp(503, "")},
       "",
       "sunucu 503: bilinmeyen hata",
       3},
      {"rate limited, then accepted",
       {resp(429, R"({"hata":"yavaş"})"), resp(201, R"({"kod":"K"})")},
       "K",
       "",
       2},
      {"201 without a code is retried",
       {resp(201, "{}"), resp(201, R"({"kod":""})"), resp(201, R"({"kod":"Z"})")},
       "Z",
       "",
       3},
      {"only 201 counts",
       {resp(200, R"({"kod":"X"})"), resp(200, R"({"kod":"X"})"), resp(200, R"({"kod":"X"})")},
       "",
       "sunucu 200: bilinmeyen hata",
       3},
      {"a code of another type is no code",
       {resp(201, R"({"kod":5,"hata":"tur"})"), resp(302, ""), resp(500, "not json")},
       "",
       "sunucu 500: bilinmeyen hata",
       3},
      {"transport errors, the last one wins", {err("a"), err("b"), err("c")}, "", "c", 3},
      {"transport error, then a refusal",
       {err("a"), resp(403, R"({"hata":"yasak"})")},
       "",
       "sunucu 403: yasak",
       2},
      {"the last attempt's error",
       {resp(500, R"({"hata":"ilk"})"), err("kopuk"), resp(502, "")},
       "",
       "sunucu 502: bilinmeyen hata",
       3},
  };
  const model::Report report = smallReport();
  const std::string body = model::Encode(report, model::Layout::Compact);
  for (const Case& c : cases) {
    Fixture f;
    f.transport->replies.assign(c.replies.begin(), c.replies.end());
    std::vector<std::chrono::milliseconds> sleeps;
    Result<std::string> got = Submit(*f.client, "https://oyun.example.com", report,
                                     [&](std::chrono::milliseconds d) { sleeps.push_back(d); });
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text();
      EXPECT_EQ(got.value(), c.code) << c.what;
    } else {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error().text(), c.error) << c.what;
    }
    ASSERT_EQ(f.transport->requests.size(), c.attempts) << c.what;
    std::vector<std::chrono::milliseconds> wantSleeps;
    for (std::size_t n = 1; n < c.attempts; ++n) wantSleeps.push_back(std::chrono::seconds(3 * n));
    EXPECT_EQ(sleeps, wantSleeps) << c.what;
    for (const Request& req : f.transport->requests) {
      EXPECT_EQ(req.method, "POST");
      EXPECT_EQ(req.url, "https://oyun.example.com/api/rapor/gonder");
      EXPECT_EQ(req.body, body);
      EXPECT_EQ(req.bodyLimit, 64u * 1024);
      EXPECT_EQ(headerValues(req, "Content-Type"), std::vector<std::string>{"application/json"});
      EXPECT_EQ(headerValues(req, "User-Agent"), std::vector<std::string>{"Ostriva/0.1"});
    }
  }
}

TEST(DecodeSubmitResp, KeepsOnlyTextFields) {
  struct Case {
    const char* body;
    std::string kod;
    std::string hata;
  } cases[] = {
      {R"({"kod":"A","hata":"B","baska":1})", "A", "B"},
      {R"({"hata":"sadece hata"})", "", "sadece hata"},
      {R"({"kod":null,"hata":["x"]})", "", ""},
      {R"(["kod","A"])", "", ""},
      {R"({"kod":"A")", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    submitResp r = decodeSubmitResp(c.body);
    EXPECT_EQ(r.Kod, c.kod) << c.body;
    EXPECT_EQ(r.Hata, c.hata) << c.body;
  }
}

}  // namespace
}  // namespace ostriva::api
