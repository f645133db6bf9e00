// The staff console through Service::handle, without the network: who may
// see what, the login's brake, the form tokens, the list and the accounts,
// and how a report's values reach a page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "internal/model/model.h"
#include "internal/model/testreports.h"
#include "internal/sig/sig.h"
#include "tools/sunucu/service.h"
#include "tools/sunucu/sunucu.h"

namespace ostriva::sunucu {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kPassword = "dogru-parola-123";

// Returns the value of the first header whose name matches `name` exactly, or "" when there is
// none. Repeated headers such as several Set-Cookie lines are not all seen here, which is why
// setCookie scans on its own.
std::string header(const Answer& a, const std::string& name) {
  for (const auto& [k, v] : a.headers)
    if (k == name) return v;
  return "";
}

// The value a Set-Cookie of `a` gives `name`, or "" when none does.
std::string setCookie(const Answer& a, const std::string& name) {
  // For "otv_giris=abc; Path=/" and name "otv_giris", the value starts after the 10 characters
  // "otv_giris=" and runs for find(';') - 10 = 3 characters, giving "abc". With no ';' at all,
  // find gives npos and substr takes the rest of the line.
  for (const auto& [k, v] : a.headers)
    if (k == "Set-Cookie" && v.starts_with(name + "="))
      return v.substr(name.size() + 1, v.find(';') - name.size() - 1);
  return "";
}

// Finds a hidden form value by matching name="…" value="…" in that attribute order, and returns ""
// when there is none. `name` goes into the pattern unescaped, so it must contain no regex
// metacharacters.
std::string field(const std::string& html, const std::string& name) {
  std::smatch m;
  std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(html, m, re) ? m[1].str() : "";
}

// Each test gets its own empty store directory holding one staff account, "ayse" with kPassword,
// and a started Service. The test drives the Service by handing it Request values directly.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joining the process id and the test name keeps parallel runs and separate tests from sharing
    // a store. remove_all first clears whatever a killed earlier run left behind.
    dir = fs::temp_directory_path() /
          ("ostriva-konsol-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opened = Store::open((dir / "db").string());
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    store = std::move(opened.value());
    // The test stops here unless addStaff reports that the account was added. Every login in the
    // tests depends on this account.
    ASSERT_TRUE(store->addStaff("ayse", hashPassword(kPassword), nowUTC()).value());
    start();
  }
  // Builds a new Service over the same store with the current `config`. Tests call this again
  // after changing config, or to show what a restart keeps. The old Service is destroyed before
  // the new one is built.
  void start() {
    service.reset();
    service = std::make_unique<Service>(config, *store);
    Error e = service->start();
    ASSERT_FALSE(e) << e.text();
  }
  // The Service is released before the store because it was built over *store. The directory goes
  // last, once nothing holds files in it.
  void TearDown() override {
    service.reset();
    store.reset();
    fs::remove_all(dir);
  }

  // Requests carry the fixture's current `client`, so assigning to it makes later calls appear to
  // come from another address.
  Answer get(const std::string& target, const std::string& cookies = "") {
    Request r;
    r.method = "GET";
    r.target = target;
    r.cookie = cookies;
    r.client = client;
    return service->handle(r);
  }
  // Every POST has host "sunucu.test" and, by default, a form content type. A request whose Origin
  // names another site is built by hand in StateChangesNeedTheSessionsToken.
  Answer post(const std::string& target, const std::string& body, const std::string& cookies,
              const std::string& contentType = "application/x-www-form-urlencoded") {
    Request r;
    r.method = "POST";
    r.target = target;
    r.body = body;
    r.cookie = cookies;
    r.contentType = contentType;
    r.client = client;
    r.host = "sunucu.test";
    return service->handle(r);
  }
  // Logs in; the session cookie header, or "" with the failed answer in `last`.
  std::string login(const std::string& name, const std::string& password) {
    Answer page = get("/yonetim/giris");
    const std::string token = setCookie(page, "otv_giris");
    last = post("/yonetim/giris", "csrf=" + token + "&ad=" + name + "&parola=" + password,
                "otv_giris=" + token);
    const std::string id = setCookie(last, "otv_oturum");
    return id.empty() ? "" : "otv_oturum=" + id;
  }
  // Every state-changing POST in these tests takes its form token from the /yonetim/kod page of
  // the given session.
  std::string csrfOf(const std::string& cookies) {
    return field(get("/yonetim/kod", cookies).body, "csrf");
  }
  // Posts a report to the public endpoint without a session. On 201 it returns the reply's "kod".
  // Otherwise it records a failed expectation and returns "".
  std::string submit(const std::string& body) {
    Answer a = handle(*service, "POST", "/api/rapor/gonder", body);
    EXPECT_EQ(a.status, 201) << a.body;
    return a.status == 201 ? json::parse(a.body)["kod"].get<std::string>() : "";
  }

  fs::path dir;
  Config config;
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  // An address from the documentation range. FailedLoginsAreSlowedPerClientAndPerAccount switches
  // to a second one partway through.
  std::string client = "192.0.2.7";
  // The answer from login()'s last POST, kept so a test can check why a login produced no cookie.
  Answer last;
};

// Each console route, plus one that does not exist, is tried three ways: with no cookie, with an
// unknown random session, and with an empty session value.
TEST_F(Console, NothingAnswersWithoutASession) {
  struct Case {
    const char* method;
    const char* target;
  } cases[] = {
      {"GET", "/yonetim/"},
      {"GET", "/yonetim/kod?kod=OTV-AAAA-AAAA"},
      {"GET", "/yonetim/raporlar"},
      {"GET", "/yonetim/makine?no=0123456789abcdef"},
      {"GET", "/yonetim/imza"},
      {"POST", "/yonetim/imza"},
      {"POST", "/yonetim/imza/geri"},
      {"GET", "/yonetim/indirme"},
      {"GET", "/yonetim/yetkililer"},
      {"POST", "/yonetim/yetkililer/ekle"},
      {"POST", "/yonetim/yetkililer/sil"},
      {"POST", "/yonetim/cikis"},
      {"GET", "/yonetim/yok"},
  };
  for (const std::string& cookies :
       std::vector<std::string>{"", "otv_oturum=" + randomToken(), "otv_oturum="}) {
    for (const Case& c : cases) {
      // One POST body holds the fields of every form, so a refusal cannot be put down to a missing
      // field. The staff count staying at 1 shows that the add form did nothing.
      Answer a = std::string(c.method) == "GET"
                     ? get(c.target, cookies)
                     : post(c.target, "ad=x&parola=yyyyyyyyyy&parola2=yyyyyyyyyy&no=1", cookies);
      if (std::string(c.method) == "GET") {
        EXPECT_EQ(a.status, 303) << c.target;
        EXPECT_EQ(header(a, "Location"), "/yonetim/giris") << c.target;
      } else {
        EXPECT_EQ(a.status, 403) << c.target;
      }
      EXPECT_EQ(a.body.find("ayse"), std::string::npos) << c.target;
    }
  }
  EXPECT_EQ(store->staff().value().size(), 1u);
  // The two endpoints of the program need none.
  EXPECT_EQ(get("/api/imza").status, 200);
}

TEST_F(Console, LoginSessionAndLogout) {
  Answer page = get("/yonetim/giris");
  EXPECT_EQ(page.status, 200);
  // The login page must come with a default-src 'none' policy and contain no script tag.
  EXPECT_NE(header(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page.body.find("<script"), std::string::npos);

  // A wrong password and an unknown name both give 401, so the answer does not reveal which
  // accounts exist.
  EXPECT_EQ(login("ayse", "yanlis-parola"), "");
  EXPECT_EQ(last.status, 401);
  EXPECT_EQ(login("kimse", kPassword), "");
  EXPECT_EQ(last.status, 401);

  const std::string cookies = login("ayse", kPassword);
  ASSERT_FALSE(cookies.empty()) << last.body;
  std::string line;
  for (const auto& [k, v] : last.headers)
    if (k == "Set-Cookie" && v.starts_with("otv_oturum=")) line = v;
  EXPECT_NE(line.find("HttpOnly"), std::string::npos) << line;
  EXPECT_NE(line.find("SameSite=Strict"), std::string::npos) << line;
  EXPECT_NE(line.find("Max-Age="), std::string::npos) << line;
  // The fixture's config serves plain HTTP, and the test requires the cookie not to be marked
  // Secure there.
  EXPECT_EQ(line.find("Secure"), std::string::npos) << "plain HTTP: " << line;
  // Stored hashed: the identifier in the cookie is nowhere in the file.
  const std::string id = cookies.substr(std::string("otv_oturum=").size());
  // The store finds the session only under the SHA-256 hex of the cookie value, never under the
  // raw value.
  EXPECT_TRUE(store->session(id, 0).value() == std::nullopt);
  EXPECT_TRUE(store->session(sha256Hex(id), 0).value().has_value());

  Answer in = get("/yonetim/kod", cookies);
  EXPECT_EQ(in.status, 200);
  EXPECT_NE(in.body.find("Çıkış (ayse)"), std::string::npos);

  // A login form without its own token is refused.
  Answer forged = post("/yonetim/giris", "csrf=x&ad=ayse&parola=" + kPassword, "otv_giris=y");
  EXPECT_EQ(forged.status, 403);
  EXPECT_EQ(setCookie(forged, "otv_oturum"), "");

  // Logout needs the form token, then the session is gone.
  EXPECT_EQ(post("/yonetim/cikis", "csrf=yanlis", cookies).status, 403);
  EXPECT_EQ(get("/yonetim/kod", cookies).status, 200);
  Answer out = post("/yonetim/cikis", "csrf=" + csrfOf(cookies), cookies);
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(get("/yonetim/kod", cookies).status, 303);
}

TEST_F(Console, SessionsExpire) {
  // This session was stored directly and is treated as expired. Meeting it redirects to login and
  // also deletes the row.
  ASSERT_FALSE(store->addSession(sha256Hex("eski"), {"ayse", "t", 1000}));
  EXPECT_EQ(get("/yonetim/kod", "otv_oturum=eski").status, 303);
  EXPECT_FALSE(store->session(sha256Hex("eski"), 0).value().has_value()) << "removed when met";
}

TEST_F(Console, FailedLoginsAreSlowedPerClientAndPerAccount) {
  // Five wrong passwords from one client against one account all get 401. The sixth attempt gets
  // 429 even with the right password.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(login("ayse", "yanlis-" + std::to_string(i)), "");
    EXPECT_EQ(last.status, 401) << i;
  }
  // The right password does not help now, from this client...
  EXPECT_EQ(login("ayse", kPassword), "");
  EXPECT_EQ(last.status, 429);
  EXPECT_NE(last.body.find("saniye sonra yeniden deneyin"), std::string::npos);
  // ...nor for this account from elsewhere.
  client = "198.51.100.9";
  EXPECT_EQ(login("ayse", kPassword), "");
  EXPECT_EQ(last.status, 429);
  // Another account from another client is not held up.
  ASSERT_TRUE(store->addStaff("mehmet", hashPassword(kPassword), nowUTC()).value());
  // "mehmet" has no failures and logs in from the second address, so the brake applies only to the
  // account and client it counted.
  EXPECT_NE(login("mehmet", kPassword), "");
}

TEST_F(Console, StateChangesNeedTheSessionsToken) {
  const std::string cookies = login("ayse", kPassword);
  ASSERT_FALSE(cookies.empty());
  const std::string add = "ad=mehmet&parola=cok-gizli-99&parola2=cok-gizli-99";
  // The add form is refused with no token and with a random token. The next request has the
  // session's real token but an Origin from another site, and is also refused.
  EXPECT_EQ(post("/yonetim/yetkililer/ekle", add, cookies).status, 403);
  EXPECT_EQ(post("/yonetim/yetkililer/ekle", add + "&csrf=" + randomToken(), cookies).status, 403);
  // Another site's form, even with a token.
  Request r;
  r.method = "POST";
  r.target = "/yonetim/yetkililer/ekle";
  r.body = add + "&csrf=" + csrfOf(cookies);
  r.cookie = cookies;
  r.host = "sunucu.test";
  r.origin = "https://kotu.example";
  r.contentType = "application/x-www-form-urlencoded";
  EXPECT_EQ(service->handle(r).status, 403);
  EXPECT_EQ(store->staff().value().size(), 1u);

  // Only a request with the session, its own token and no foreign Origin gets 303. The new account
  // can log in straight away.
  EXPECT_EQ(post("/yonetim/yetkililer/ekle", add + "&csrf=" + csrfOf(cookies), cookies).status,
            303);
  EXPECT_EQ(store->staff().value().size(), 2u);
  EXPECT_NE(login("mehmet", "cok-gizli-99"), "");
}

TEST_F(Console, AccountsAndTheLog) {
  const std::string cookies = login("ayse", kPassword);
  const std::string csrf = csrfOf(cookies);
  struct Case {
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {"ad=A&parola=cok-gizli-99&parola2=cok-gizli-99", 400, "Ad 2-32 karakter"},
      {"ad=veli&parola=kisa&parola2=kisa", 400, "en az 10 karakter"},
      {"ad=veli&parola=cok-gizli-99&parola2=cok-gizli-98", 400, "aynı değil"},
      {"ad=ayse&parola=cok-gizli-99&parola2=cok-gizli-99", 400, "zaten var"},
      {"ad=veli&parola=cok-gizli-99&parola2=cok-gizli-99", 303, ""},
  };
  for (const Case& c : cases) {
    Answer a = post("/yonetim/yetkililer/ekle", c.body + "&csrf=" + csrf, cookies);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_NE(a.body.find(c.text), std::string::npos) << c.body << "\n" << a.body;
  }
  const std::string veli = login("veli", "cok-gizli-99");
  ASSERT_FALSE(veli.empty());
  // Deleting "veli" ends veli's live session at once. Deleting "ayse", the last account left, gets
  // 400.
  EXPECT_EQ(post("/yonetim/yetkililer/sil", "ad=veli&csrf=" + csrf, cookies).status, 303);
  EXPECT_EQ(get("/yonetim/kod", veli).status, 303) << "a removed account's session ends";
  Answer last1 = post("/yonetim/yetkililer/sil", "ad=ayse&csrf=" + csrf, cookies);
  EXPECT_EQ(last1.status, 400);
  EXPECT_NE(last1.body.find("Son yetkili silinemez"), std::string::npos);

  const std::string code =
      submit(model::Encode(model::testing::fullReport(), model::Layout::Compact));
  EXPECT_EQ(get("/yonetim/kod?kod=" + code, cookies).status, 200);
  std::vector<std::string> what;
  auto log = store->logRows(100);
  ASSERT_TRUE(log.ok());
  for (const Store::LogRow& row : log.value()) what.push_back(row.who + ": " + row.what);
  EXPECT_NE(std::find(what.begin(), what.end(), "ayse: raporu görüntüledi: " + code), what.end());
  EXPECT_NE(std::find(what.begin(), what.end(), "ayse: yetkili ekledi: veli"), what.end());
  EXPECT_NE(std::find(what.begin(), what.end(), "ayse: yetkili sildi: veli"), what.end());
  Answer page = get("/yonetim/yetkililer", cookies);
  EXPECT_NE(page.body.find("raporu görüntüledi: " + code), std::string::npos);
}

// Case is folded, outer spaces are trimmed, and the OTV prefix and dashes are optional. A wrong
// length, an extra group or markup gives "".
TEST(Codes, AsStaffTypeThem) {
  struct Case {
    const char* typed;
    const char* code;
  } cases[] = {
      {"OTV-ABCD-EF23", "OTV-ABCD-EF23"},
      {"otv-abcd-ef23", "OTV-ABCD-EF23"},
      {"abcdef23", "OTV-ABCD-EF23"},
      {" OTVABCDEF23 ", "OTV-ABCD-EF23"},
      {"ABCD-EF23", "OTV-ABCD-EF23"},
      {"OTV-ABCD-EF2O", ""},  // O is not in the alphabet
      {"OTV-ABCD-EF2", ""},
      {"", ""},
      {"<script>", ""},
      {"OTV-ABCD-EF23-X", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeCode(c.typed), c.code) << c.typed;
}

// A report as a player could send it: every text the console shows holds
// markup, a control character or a reordering mark.
std::string hostileReport() {
  // Starts from a fully encoded report so the rest of the document still passes submission. It
  // then overwrites each value the console shows.
  json doc = json::parse(model::Encode(model::testing::fullReport(), model::Layout::Compact));
  const std::string evil = "<script>window.pwned=1</script><img src=x onerror=alert(1)>\"'&";
  doc["surum"] = evil;
  // This adds a control character and an escape sequence after the markup.
  doc["sistem"]["os"] = evil + "\x01\x1b[31m";
  doc["sistem"]["makine"] = "\"><a href=javascript:alert(1)>";
  doc["sistem"]["dil"] = "tr\u202Egnp.exe";
  doc["moduller"][0]["not"] = evil;
  // There are two findings. The first has a known signature id with hostile value and detail; the
  // second has an id that is not in the list and is made of markup.
  doc["bulgular"] = json::array({{{"imza", "hile-eulen"},
                                  {"kaynak", "islem"},
                                  {"deger", evil},
                                  {"detay", "</td></tr></table><style>body{display:none}</style>"},
                                  {"silinmis", true}},
                                 {{"imza", "<b>uydurma</b>"}, {"kaynak", "x"}, {"deger", "y"}}});
  return doc.dump();
}

TEST_F(Console, AReportIsShownAsText) {
  const std::string cookies = login("ayse", kPassword);
  const std::string code = submit(hostileReport());
  Answer a = get("/yonetim/kod?kod=" + code, cookies);
  ASSERT_EQ(a.status, 200);
  const std::string& h = a.body;
  EXPECT_EQ(h.find("<script"), std::string::npos);
  EXPECT_EQ(h.find("<img"), std::string::npos);
  EXPECT_EQ(h.find("<style"), std::string::npos);
  // Every link goes where the console put it; no report value is an address.
  const std::regex link("<a href=\"([^\"]*)\"");
  for (std::sregex_iterator it(h.begin(), h.end(), link), end; it != end; ++it)
    EXPECT_TRUE((*it)[1].str().starts_with("/")) << (*it)[1].str();
  EXPECT_EQ(h.find("<a href=javascript"), std::string::npos);
  EXPECT_EQ(h.find("\x1b"), std::string::npos);
  EXPECT_EQ(h.find("\u202E"), std::string::npos);
  EXPECT_NE(h.find("&lt;script&gt;window.pwned=1&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(h.find("\\u0001\\u001B[31m"), std::string::npos);
  EXPECT_NE(h.find("tr\\u202Egnp.exe"), std::string::npos);
  EXPECT_NE(h.find("&lt;b&gt;uydurma&lt;/b&gt; (listede yok)"), std::string::npos);
  // The machine value was replaced with markup, so the page offers no machine link for it.
  EXPECT_EQ(h.find("/yonetim/makine"), std::string::npos) << "no link for a made-up machine";
  // Findings by weight: the known signature first, its name and band.
  const std::size_t eulen = h.find("Eulen (FiveM hile menüsü)");
  ASSERT_NE(eulen, std::string::npos);
  EXPECT_LT(eulen, h.find("uydurma"));
  EXPECT_NE(h.find("<td>100</td><td>güçlü</td>"), std::string::npos);
}

TEST_F(Console, ReportPagesListsAndMachineHistory) {
  const std::string cookies = login("ayse", kPassword);
  // c1 has no findings and uses machine 00112233aabbccdd. c2 is the same machine with an eulen
  // finding. c3 has the same finding on machine ffffffffffffffff.
  json clean = json::parse(model::Encode(model::testing::fullReport(), model::Layout::Compact));
  clean["bulgular"] = nullptr;
  clean["sistem"]["makine"] = "00112233aabbccdd";
  const std::string c1 = submit(clean.dump());
  json heavy = clean;
  heavy["bulgular"] = json::array({{{"imza", "hile-eulen"}, {"kaynak", "islem"}, {"deger", "e"}}});
  const std::string c2 = submit(heavy.dump());
  heavy["sistem"]["makine"] = "ffffffffffffffff";
  const std::string c3 = submit(heavy.dump());

  // substr(4) drops "OTV-", which normalizeCode accepts. A well-formed code that is unknown gives
  // 404, and text that is not a code gives 400.
  Answer one = get("/yonetim/kod?kod=" + c1.substr(4), cookies);
  EXPECT_NE(one.body.find("temiz"), std::string::npos);
  EXPECT_NE(one.body.find("/yonetim/makine?no=00112233aabbccdd"), std::string::npos);
  EXPECT_EQ(get("/yonetim/kod?kod=OTV-2222-2222", cookies).status, 404);
  EXPECT_EQ(get("/yonetim/kod?kod=hello", cookies).status, 400);

  Answer all = get("/yonetim/raporlar", cookies);
  // The list is newest first. en_az=50 keeps c2, which carries eulen, and drops the clean c1.
  // Today's date range includes c1, and an end date of 2000-01-01 excludes it.
  EXPECT_LT(all.body.find(c3), all.body.find(c1)) << "newest first";
  Answer strong = get("/yonetim/raporlar?en_az=50", cookies);
  EXPECT_NE(strong.body.find(c2), std::string::npos);
  EXPECT_EQ(strong.body.find(c1), std::string::npos);
  const std::string today = nowUTC().substr(0, 10);
  EXPECT_NE(get("/yonetim/raporlar?bas=" + today + "&bit=" + today, cookies).body.find(c1),
            std::string::npos);
  EXPECT_EQ(get("/yonetim/raporlar?bit=2000-01-01", cookies).body.find(c1), std::string::npos);

  // The machine page lists both reports from 00112233aabbccdd and none from the other machine. A
  // malformed number gives 400.
  Answer machine = get("/yonetim/makine?no=00112233aabbccdd", cookies);
  EXPECT_NE(machine.body.find(c1), std::string::npos);
  EXPECT_NE(machine.body.find(c2), std::string::npos);
  EXPECT_EQ(machine.body.find(c3), std::string::npos);
  EXPECT_EQ(get("/yonetim/makine?no=x", cookies).status, 400);
}

// Builds a two-part form body: first the csrf field, then the list as file field "dosya". The
// boundary SINIR must match the one in the content type the test sends.
std::string multipart(const std::string& csrf, const std::string& file) {
  return "--SINIR\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\n" + csrf +
         "\r\n--SINIR\r\nContent-Disposition: form-data; name=\"dosya\"; "
         "filename=\"liste.json\"\r\nContent-Type: application/json\r\n\r\n" +
         file + "\r\n--SINIR--\r\n";
}

TEST_F(Console, ListUploadIsCheckedKeptAndRestorable) {
  const std::string cookies = login("ayse", kPassword);
  const std::string csrf = csrfOf(cookies);
  const std::string type = "multipart/form-data; boundary=SINIR";
  const std::string builtin(sig::builtinDocument());

  // A list with an invalid signature id gets 400. The error quotes the id as &quot;A&quot;, and
  // /api/imza still serves the built-in list.
  Answer broken = post("/yonetim/imza",
                       multipart(csrf, R"({"surum": 9, "imzalar": [{"id": "A"}]})"), cookies, type);
  EXPECT_EQ(broken.status, 400);
  EXPECT_NE(broken.body.find("Liste reddedildi: geçersiz imza kimliği: &quot;A&quot;"),
            std::string::npos);
  EXPECT_EQ(get("/api/imza").body, builtin);

  // A valid list is served from the very next request and is still served after start() rebuilds
  // the Service.
  const std::string next =
      R"({"surum": 9, "imzalar": [{"id": "yeni", "ad": "Yeni", "agirlik": 5, "desen": ["x"]}]})";
  Answer ok = post("/yonetim/imza", multipart(csrf, next), cookies, type);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(get("/api/imza").body, next) << "served from the next request";

  // Kept across a restart without --imza, and the earlier one restorable.
  start();
  EXPECT_EQ(get("/api/imza").body, next);
  std::int64_t builtinNumber = 0;
  auto lists = store->lists();
  ASSERT_TRUE(lists.ok());
  // The built-in list has its own row in the store and is found by its version. Restoring it by
  // that row number gives 303.
  for (const Store::ListRow& row : lists.value())
    if (row.version == sig::Default().Version()) builtinNumber = row.number;
  ASSERT_NE(builtinNumber, 0);
  EXPECT_EQ(
      post("/yonetim/imza/geri", "no=" + std::to_string(builtinNumber) + "&csrf=" + csrf, cookies)
          .status,
      303);
  EXPECT_EQ(get("/api/imza").body, builtin);
  // Number 999 matches no row, so the restore gets 400 and the served list stays as it was.
  EXPECT_EQ(post("/yonetim/imza/geri", "no=999&csrf=" + csrf, cookies).status, 400);
  EXPECT_EQ(get("/api/imza").body, builtin);
}

TEST_F(Console, DownloadIsStampedWithThePublicAddress) {
  // Without an address or without the program: 404 with a text saying why.
  Answer none = get("/indir/Ostriva.exe");
  EXPECT_EQ(none.status, 404);
  EXPECT_NE(none.body.find("--genel-adres"), std::string::npos);

  config.publicAddress = "https://oyun.example.com.tr";
  config.exe = (dir / "yok.exe").string();
  start();
  Answer missing = get("/indir/Ostriva.exe");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("Ostriva.exe bu sunucuda yok"), std::string::npos);

  // The image holds the marker "@@OTV-URL@@" followed by 200 '#'. The served body keeps the same
  // size, with the address written after "URL@@" and '#' still following it.
  const std::string image =
      "MZ" + std::string(100, '\0') + "@@OTV-" + "URL@@" + std::string(200, '#') + "son";
  std::ofstream(dir / "yok.exe", std::ios::binary) << image;
  Answer a = get("/indir/Ostriva.exe");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body.size(), image.size());
  EXPECT_NE(a.body.find("URL@@https://oyun.example.com.tr###"), std::string::npos);
  EXPECT_NE(header(a, "Content-Disposition").find("Ostriva.exe"), std::string::npos);

  // The download page shows the full link built from the public address.
  const std::string cookies = login("ayse", kPassword);
  EXPECT_NE(
      get("/yonetim/indirme", cookies).body.find("https://oyun.example.com.tr/indir/Ostriva.exe"),
      std::string::npos);
}

// In the notice, the highest weight is 100 and the known signatures are named once each, eulen
// before Cheat Engine. The "@everyone" id, which is not in the list, is only counted. No finding
// value appears in it, neither the Windows user path nor the "@everyone" text.
TEST(Notice, NamesNoPathsAndNoPlayerText) {
  json doc = json::parse(model::Encode(model::testing::fullReport(), model::Layout::Compact));
  doc["bulgular"] = json::array(
      {{{"imza", "arac-cheatengine"}, {"kaynak", "dosya"}, {"deger", "C:\\Users\\ali\\ce.exe"}},
       {{"imza", "hile-eulen"}, {"kaynak", "islem"}, {"deger", "@everyone eulen.exe"}},
       {{"imza", "hile-eulen"}, {"kaynak", "dosya"}, {"deger", "x"}},
       {{"imza", "@everyone"}, {"kaynak", "dosya"}, {"deger", "x"}}});
  sig::Matcher list = sig::Default();
  EXPECT_EQ(notice("OTV-ABCD-EF23", doc.dump(), list, "https://oyun.example"),
            "Ostriva: OTV-ABCD-EF23 raporunda en yüksek ağırlık 100. İmzalar: Eulen (FiveM hile "
            "menüsü), Cheat Engine; 1 bulgu listede olmayan imzayla. "
            "https://oyun.example/yonetim/kod?kod=OTV-ABCD-EF23");
  // The notifier wraps the text as {"content": text}, escaping the quote so that it parses back
  // unchanged.
  EXPECT_EQ(json::parse(Notifier::body("a\"b")), json({{"content", "a\"b"}}));
}

}  // namespace
}  // namespace ostriva::sunucu
