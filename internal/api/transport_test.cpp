// The platform's transport against the servers of testdata/servers.py, which
// starts this program and tells it where the servers listen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/api/api.h"

namespace ostriva::api {
namespace {

using namespace std::chrono_literals;

std::string server(const char* var) {
  const char* v = std::getenv(var);
  return v == nullptr ? "" : v;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    http = server("OSTRIVA_TEST_HTTP");
    https = server("OSTRIVA_TEST_HTTPS");
    self = server("OSTRIVA_TEST_HTTPS_SELF");
    closed = server("OSTRIVA_TEST_CLOSED");
    if (http.empty() || https.empty() || self.empty() || closed.empty())
      GTEST_SKIP() << "run through testdata/servers.py";
  }

  static Result<Response> get(const Client& c, const std::string& url,
                              std::size_t limit = kReplyCap) {
    Request req;
    req.url = url;
    req.bodyLimit = limit;
    return c.Do(req);
  }

  std::string http, https, self, closed;
};

TEST_F(Transport, PlainHTTPCarriesTheRequestAsGiven) {
  Client c;
  Request req;
  req.method = "POST";
  req.url = http + "/echo";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = R"({"surum":"0.1.0"})";
  Result<Response> r = c.Do(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  nlohmann::json seen = nlohmann::json::parse(r->body);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["ua"], nlohmann::json::array({"Ostriva/0.1"}));
  EXPECT_EQ(seen["ctype"], "application/json");
  EXPECT_EQ(seen["body"], R"({"surum":"0.1.0"})");
}

TEST_F(Transport, HTTPSFromATrustedCA) {
  Client c;
  Result<Response> r = get(c, https + "/echo");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->body)["ua"], nlohmann::json::array({"Ostriva/0.1"}));
}

TEST_F(Transport, UntrustedCertificateFailsWithThePlatformsText) {
  Client c;
  Result<Response> r = get(c, self + "/echo");
  ASSERT_FALSE(r.ok()) << "status " << r->status;
  // libcurl: "SSL certificate problem: ..."; WinHTTP: "A security error
  // occurred", or under Wine "An error occurred in the secure channel support".
  std::string text = lower(r.error().text());
  EXPECT_TRUE(text.find("certificate") != std::string::npos ||
              text.find("secur") != std::string::npos)
      << r.error().text();
}

TEST_F(Transport, FollowsUpToTenRedirects) {
  Client c;
  for (const std::string& base : {http, https}) {
    Result<Response> r = get(c, base + "/redirect/10");
    ASSERT_TRUE(r.ok()) << base << ": " << r.error().text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "son");
    Result<Response> tooMany = get(c, base + "/redirect/11");
    EXPECT_FALSE(tooMany.ok()) << base << ": status " << tooMany->status;
  }
}

// The redirect comes back as it is (libcurl) or as the platform's redirect
// error (WinHTTP); either way the plain server is never asked.
TEST_F(Transport, NeverFollowsFromHTTPSToHTTP) {
  Client c;
  Result<Response> r = get(c, https + "/downgrade");
  if (r.ok()) {
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->body.find("Ostriva"), std::string::npos) << "reached the plain server";
  } else {
    EXPECT_NE(lower(r.error().text()).find("redirect"), std::string::npos) << r.error().text();
  }
}

TEST_F(Transport, BodyIsCutAtTheLimitWithoutAnError) {
  Client c;
  Result<Response> r = get(c, http + "/big/3145728", kSignatureCap);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, std::string(kSignatureCap, 'a'));
  Result<Response> whole = get(c, http + "/big/100000", kSignatureCap);
  ASSERT_TRUE(whole.ok()) << whole.error().text();
  EXPECT_EQ(whole->body.size(), 100000u);
}

// The servers send something every 0.3 seconds, so only a limit on the
// whole request can end these; one per network operation never would.
TEST_F(Transport, TheLimitCoversTheWholeRequest) {
  Client c(2s);
  for (const char* path : {"/stall", "/trickle", "/trickle-headers"}) {
    Result<Response> r = get(c, http + path);
    ASSERT_FALSE(r.ok()) << path << ": status " << r->status;
    EXPECT_NE(lower(r.error().text()).find("timed out"), std::string::npos)
        << path << ": " << r.error().text();
  }
}

TEST_F(Transport, RefusedConnectionIsAnError) {
  Client c;
  Result<Response> r = get(c, closed + "/echo");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().text().empty());
}

}  // namespace
}  // namespace ostriva::api
