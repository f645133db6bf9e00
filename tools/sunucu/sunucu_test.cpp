/*
 * Tests the report server at three depths: over real HTTP on a loopback port through Running, over
 * raw sockets through Conn to probe connection limits and deadlines, and by calling handle() on a
 * Service directly in the Handle fixture. Running builds a Store, then a Service on it, then a
 * Server on that, over a temporary database, and serves on its own thread; teardown stops and
 * joins that thread before destroying the three in reverse order. Receiver plays a slow webhook so
 * tests can check that announcements never hold up a submission. Free-standing tests cover code
 * generation, opening a Store and command-line parsing.
 */
#include "tools/sunucu/sunucu.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "internal/api/api.h"
#include "internal/model/model.h"
#include "internal/model/testreports.h"
#include "internal/sig/sig.h"
#include "main/options.h"
#include "main/run.h"

namespace ostriva::sunucu {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Every report code matches this shape: the prefix, then two groups of four symbols. The class
// keeps A–H, J–N, P–Z and 2–9, which leaves out I, O, 0 and 1; that is 8+5+11 letters plus 8
// digits, 32 symbols in all, the count the Codes test checks.
const std::regex kCodeShape("OTV-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}");

fs::path tempPath(const std::string& name) {
  // The process id is part of the name, so test binaries running side by side never share a
  // database or list file.
  return fs::temp_directory_path() / ("ostriva-sunucu-" + std::to_string(::getpid()) + "-" + name);
}

// The database and the files SQLite keeps beside it in WAL mode.
void removeDatabase(const fs::path& db) {
  // fs::remove returns false for a file that is not there, so calling this when no WAL files were
  // made does not throw.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
}

// A server on a free loopback port over a fresh database, serving on a
// thread of its own.
class Running {
 public:
  // Port 0 makes the kernel choose a free port; after listen() the real port is read back through
  // server->port() to build base.
  explicit Running(Config c, const std::string& name) : config(std::move(c)) {
    config.address = "127.0.0.1";
    config.port = 0;
    // An empty list means the built-in document, which is also the default the Options test
    // expects from parseArgs.
    if (config.signatures.empty()) config.signatures = std::string(sig::builtinDocument());
    db = tempPath(name + ".db");
    // Removes anything an earlier run left under this name, so every server starts with no rows.
    fs::remove(db);
    auto opened = Store::open(db.string());
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    store = std::move(opened.value());
    service = std::make_unique<Service>(config, *store);
    Error started = service->start();
    EXPECT_FALSE(started) << started.text();
    server = std::make_unique<Server>(config, *service);
    Error e = server->listen();
    EXPECT_FALSE(e) << e.text();
    base = "http://127.0.0.1:" + std::to_string(server->port());
    // The lambda captures this and calls through server, so the destructor has to join this thread
    // before it resets server.
    thread = std::thread([this] { server->run(false); });
  }
  ~Running() {
    // stop() makes run() return so join() can finish; the resets then go in reverse of
    // construction, server before service before store, and the files are deleted only after the
    // store is closed.
    server->stop();
    thread.join();
    server.reset();
    service.reset();
    store.reset();
    removeDatabase(db);
  }

  // On a store error the failure is recorded and an empty list comes back, so callers can compare
  // sizes without checking again.
  std::vector<Store::Row> rows() {
    auto r = store->rows();
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? r.value() : std::vector<Store::Row>{};
  }

  Config config;
  fs::path db;
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  std::unique_ptr<Server> server;
  std::string base;
  std::thread thread;
};

// Sends the body as JSON to any endpoint; the tests use it where a raw body is needed, for example
// one too large or one that is not a report.
Result<api::Response> post(const api::Client& client, const std::string& url, std::string body) {
  api::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = std::move(body);
  return client.Do(req);
}

std::string hata(const std::string& body) {
  // Parsing with exceptions off gives a discarded value on bad input; that value is not an object,
  // so the fallback branch runs.
  json doc = json::parse(body, nullptr, false);
  return doc.is_object() && doc.contains("hata") && doc["hata"].is_string()
             ? doc["hata"].get<std::string>()
             : "<no hata in " + body + ">";
}

// Sending the same report twice must give two different codes and two rows, stored in submission
// order.
TEST(Server, ServesTheListAndKeepsEachReportUnderANewCode) {
  Running s({}, "main");
  api::Client client;
  Result<sig::Matcher> m = api::FetchSignatures(client, s.base);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->Version(), sig::Default().Version());

  const model::Report report = model::testing::fullReport();
  Result<std::string> first = api::Submit(client, s.base, report);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_TRUE(std::regex_match(first.value(), kCodeShape)) << first.value();
  Result<std::string> second = api::Submit(client, s.base, report);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_NE(first.value(), second.value());

  std::vector<Store::Row> rows = s.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].code, first.value());
  EXPECT_EQ(rows[1].code, second.value());
  for (const Store::Row& row : rows) {
    // Each row holds the compact encoding of the report, not the bytes the client sent, and a UTC
    // time stamp to the second with a trailing Z.
    EXPECT_EQ(row.json, model::Encode(report, model::Layout::Compact));
    EXPECT_TRUE(std::regex_match(row.time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << row.time;
  }
}

TEST(Server, ServesAGivenListFileAsItIs) {
  // The unusual spacing is deliberate: the body must come back byte for byte, which would fail if
  // the server parsed the list and wrote it out again.
  const std::string doc =
      R"({"surum": 77, "imzalar": [{"id": "ab", "ad": "A", "kategori": "menu", "agirlik": 1,)"
      R"( "eslesme": "alt", "desen": ["abc"]}]})";
  Config c;
  c.signatures = doc;
  Running s(c, "list");
  api::Client client;
  api::Request req;
  req.url = s.base + "/api/imza";
  Result<api::Response> r = client.Do(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, doc);
}

// One byte over kMaxBody is refused with 413; a body of exactly kMaxBody is read and, being only
// spaces and so not JSON, refused with 400. Neither stores a row.
TEST(Server, BodiesOverTheLimitAreRefused) {
  Running s({}, "limit");
  api::Client client;
  Result<api::Response> over =
      post(client, s.base + "/api/rapor/gonder", std::string(kMaxBody + 1, ' '));
  ASSERT_TRUE(over.ok()) << over.error().text();
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(hata(over->body), "rapor çok büyük");
  // At the limit the body is read and judged.
  Result<api::Response> at = post(client, s.base + "/api/rapor/gonder", std::string(kMaxBody, ' '));
  ASSERT_TRUE(at.ok()) << at.error().text();
  EXPECT_EQ(at->status, 400);
  EXPECT_TRUE(s.rows().empty());
}

// Imposed statuses override the real answers, so client error paths can be tested against a
// working server.
TEST(Server, ImposedAnswersForTests) {
  Config c;
  c.signatureStatus = 404;
  c.reportStatus = 503;
  Running s(c, "imposed");
  api::Client client;
  Result<sig::Matcher> m = api::FetchSignatures(client, s.base);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "sunucu 404 döndürdü");

  std::vector<std::chrono::milliseconds> waits;
  // The callback records each wait between attempts; two waits mean Submit tried three times
  // before giving up on 503.
  Result<std::string> code = api::Submit(client, s.base, model::testing::fullReport(),
                                         [&](std::chrono::milliseconds d) { waits.push_back(d); });
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().text(), "sunucu 503: sunucu şu anda hizmet veremiyor");
  EXPECT_EQ(waits.size(), 2u) << "three attempts";
  EXPECT_TRUE(s.rows().empty());
}

// A 3 s server delay against a 500 ms client limit: the fetch has to fail with a timeout, not wait
// for the answer.
TEST(Server, SlowAnswersTripTheClientsLimit) {
  Config c;
  c.delay = 3s;
  Running s(c, "slow");
  api::Client client(500ms);
  Result<sig::Matcher> m = api::FetchSignatures(client, s.base);
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().text().find("timed out"), std::string::npos) << m.error().text();
}

// The program's own scan run, on this machine, reporting to the server: the
// code it shows is the code of the row the server stored.
TEST(Server, AScanRunReachesTheServer) {
  // A reporter that turns every notice, failed send or unsent report into a test failure, and
  // keeps the code, path and summary report for the checks below.
  class Player final : public reporter {
   public:
    bool AskSend() override { return true; }
    void NotSent(const std::string&) override { ADD_FAILURE() << "not sent"; }
    void Notice(const std::string& t) override { ADD_FAILURE() << "notice: " << t; }
    void Plan(const std::vector<std::string>&) override {}
    void Progress(std::int64_t, Clock::duration, std::int64_t) override {}
    // The reason is recorded as a failure and false is returned.
    bool SendFailed(const std::string& reason, const std::string&) override {
      ADD_FAILURE() << reason;
      return false;
    }
    void Sending() override {}
    void Sent(const std::string& c, const std::string& p) override {
      code = c;
      path = p;
    }
    void StepDone(const std::string&, const std::string&, const std::string&,
                  Clock::duration) override {}
    void StepStart(const std::string&) override {}
    void Summary(const model::Report& r, const sig::Matcher&) override { report = r; }
    std::string code, path;
    model::Report report;
  };

  Running s({}, "run");
  api::Client client;
  runEnv env = systemEnv(client);
  // The stubs keep the run off the disk and out of real sleeps; the fixed return value lets the
  // test see that Sent receives whatever saveCode returned.
  env.saveCode = [](const std::string&) { return std::string("KOD-DOSYASI"); };
  env.saveLocal = [](const model::Report&) { return std::string("YEREL"); };
  env.sleep = [](Clock::duration) {};
  Player player;
  // No time for the file scan: this test is about the way to the server.
  ASSERT_EQ(run(s.base, false, 0, player, env), 0);
  EXPECT_TRUE(std::regex_match(player.code, kCodeShape)) << player.code;
  EXPECT_EQ(player.path, "KOD-DOSYASI");
  std::vector<Store::Row> rows = s.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].code, player.code);
  // The stored row must be the compact encoding of the very report the run summarised, which ties
  // what the user is shown to what the server kept.
  EXPECT_EQ(rows[0].json, model::Encode(player.report, model::Layout::Compact));
  EXPECT_EQ(player.report.ImzaSurumu, sig::Default().Version());
  // A full run on this machine yields seven module rows.
  EXPECT_EQ(player.report.Moduller.size(), 7u);
}

// A raw TCP connection to the server from a chosen loopback address (all
// of 127/8 is this machine), so one test can be two clients.
class Conn {
 public:
  // Binding to the source address before connecting (the port stays 0, so the kernel picks one)
  // makes the server see that address as the client; the same sockaddr is then reused for the
  // destination.
  Conn(const char* source, std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Conn() { ::close(fd_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // MSG_NOSIGNAL turns a write to a socket the server already closed into an error instead of
  // SIGPIPE; the result is dropped on purpose, since read() is what the tests check.
  void send(std::string_view s) { (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // What arrives within `limit`, until the server closes or `until` is seen.
  std::string read(std::chrono::milliseconds limit, std::string_view until = "") {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The time left is worked out again on every pass, so a run of partial reads cannot stretch
      // past limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      // A poll timeout or error returns what has arrived so far and leaves closed false; only
      // recv() returning 0 or an error marks the connection closed.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        return got;
      }
      got.append(buf, static_cast<std::size_t>(n));
      if (!until.empty() && got.find(until) != std::string::npos) return got;
    }
  }
  // Set once recv() sees end of stream or an error; tests read it to tell a refused or expired
  // connection from one that was merely silent.
  bool closed = false;

 private:
  int fd_;
};

// The smallest valid HTTP/1.1 request: that version requires a Host header, and the empty line
// ends the headers.
constexpr std::string_view kGet = "GET /api/imza HTTP/1.1\r\nHost: x\r\n\r\n";

// One client holding its share of connections leaves the server to the
// others: its next connection is closed at once, another client's is
// served, and a connection it gives back can be used again.
TEST(Limits, OneClientCannotTakeTheServer) {
  Config c;
  c.limits.perClient = 3;
  Running s(c, "perclient");
  const std::uint16_t port = s.server->port();
  std::vector<std::unique_ptr<Conn>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Conn>("127.0.0.1", port));
  // A connect can complete before the server accepts it; the pause lets all three count against
  // the share before the fourth arrives.
  std::this_thread::sleep_for(300ms);  // all three accepted

  Conn refused("127.0.0.1", port);
  refused.send(kGet);
  // A refused connection gets no bytes at all, not an error response, and is closed.
  EXPECT_EQ(refused.read(3s), "");
  EXPECT_TRUE(refused.closed);

  Conn other("127.0.0.2", port);
  other.send(kGet);
  EXPECT_EQ(other.read(3s, "\r\n").substr(0, 15), "HTTP/1.1 200 OK");

  held.pop_back();
  std::this_thread::sleep_for(300ms);
  Conn again("127.0.0.1", port);
  again.send(kGet);
  EXPECT_EQ(again.read(3s, "\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

// Headers trickled in, and a kept-alive connection left idle, both end at
// the header deadline: neither holds a slot for the body's longer limit.
TEST(Limits, HeadersHaveAShortDeadline) {
  Config c;
  // The header limit is far below the body limit, so a close near 700 ms shows the header deadline
  // applied and not the 20 s one.
  c.limits.header = 700ms;
  c.limits.body = 20s;
  Running s(c, "deadline");
  const std::uint16_t port = s.server->port();

  Conn slow("127.0.0.1", port);
  const auto start = std::chrono::steady_clock::now();
  slow.send("GET /api/imza HTTP/1.1\r\n");
  // One header line about every 100 ms keeps the request incomplete but never idle; 60 rounds cap
  // the loop near 6 s if the server never closes.
  for (int i = 0; i < 60 && !slow.closed; ++i) {
    slow.send("X-Bekle: " + std::to_string(i) + "\r\n");
    slow.read(100ms);
  }
  EXPECT_TRUE(slow.closed);
  const auto took = std::chrono::steady_clock::now() - start;
  // Between 600 ms and 3 s: no earlier than the deadline allows with some slack, and far below the
  // 20 s body limit.
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 3s);

  Conn idle("127.0.0.1", port);
  idle.send(kGet);
  EXPECT_EQ(idle.read(3s, "\r\n").substr(0, 15), "HTTP/1.1 200 OK");
  // With no until string this waits for close; closing within 3 s shows a kept-alive connection
  // waiting for its next request is also bound by the header deadline.
  idle.read(3s);
  EXPECT_TRUE(idle.closed);
}

// A chat webhook on loopback that takes its time: it keeps each request
// `hold` before answering 204, and records the bodies it got.
class Receiver {
 public:
  // Binding to port 0 and reading the address back with getsockname gives the port the kernel
  // chose.
  explicit Receiver(std::chrono::milliseconds hold) : hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~Receiver() {
    // serve() polls with a 100 ms timeout, so it sees stop_ within about that long and the join
    // returns.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::uint16_t port = 0;

 private:
  // Handles one connection at a time, so while one request is held the next waits in the listen
  // backlog; this is what spaces out successive notices by hold_.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0) return;
      // A poll timeout leaves revents empty, and the loop goes round to check stop_ again.
      if (!(p.revents & POLLIN)) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string got;
      char buf[4096];
      for (;;) {
        // Once the blank line that ends the headers is in, the body length comes from
        // Content-Length (matched case-insensitively), or 0 if the header is absent; reading goes
        // on until that many body bytes follow the four-byte separator.
        std::size_t end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
          std::smatch m;
          std::regex len("Content-Length: (\\d+)", std::regex::icase);
          std::string head = got.substr(0, end);
          std::size_t want = std::regex_search(head, m, len) ? std::stoul(m[1]) : 0;
          if (got.size() >= end + 4 + want) {
            std::lock_guard lock(mutex_);
            bodies_.push_back(got.substr(end + 4, want));
            break;
          }
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // If the peer closes before the body is complete, nothing is recorded for that connection.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      // The answer comes only after hold_, so a sender that waited for it would be held up by at
      // least that long.
      std::this_thread::sleep_for(hold_);
      const char reply[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::chrono::milliseconds hold_;
  std::atomic<bool> stop_{false};
  int fd_ = -1;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

// The finding's value contains a path marked "gizli-yol", so the notify test can check that values
// never appear in announcements.
model::Report withFinding(const std::string& signature) {
  model::Report r = model::testing::fullReport();
  model::Finding f;
  f.Imza = signature;
  f.Kaynak = "dosya";
  f.Deger = "C:\\Users\\oyuncu\\gizli-yol\\x.exe";
  r.Bulgular = std::vector<model::Finding>{f};
  return r;
}

// Reports at or above the threshold are announced; a receiver that holds
// each notice for seconds delays no submission, and one that is not there
// loses none.
TEST(Notify, OffTheRequestPath) {
  // The receiver holds each notice for 3 s, twice the 1500 ms each submission is allowed below.
  Receiver slow(3s);
  Config c;
  c.notifyURL = "http://127.0.0.1:" + std::to_string(slow.port) + "/kanca";
  // With threshold 80 the test expects exactly two notices from three reports: one for each
  // hile-eulen report, none for arac-ahk.
  c.notifyThreshold = 80;
  Running s(c, "notify");
  api::Client client;
  std::vector<std::string> codes;
  for (const char* sig : {"hile-eulen", "hile-eulen", "arac-ahk"}) {
    const auto start = std::chrono::steady_clock::now();
    Result<std::string> code = api::Submit(client, s.base, withFinding(sig));
    ASSERT_TRUE(code.ok()) << code.error().text();
    // Each submission has to come back well before the receiver's 3 s hold ends, which shows the
    // server does not wait for the notice before answering.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << sig;
    codes.push_back(code.value());
  }
  EXPECT_EQ(s.rows().size(), 3u);
  // Two notices, one after the other, the second after the first's hold.
  std::vector<std::string> got;
  // Polls for up to 100 × 100 ms = 10 s, enough for two notices each held 3 s.
  for (int i = 0; i < 100 && got.size() < 2; ++i) {
    std::this_thread::sleep_for(100ms);
    got = slow.bodies();
  }
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    json doc = json::parse(got[i]);
    ASSERT_TRUE(doc["content"].is_string()) << got[i];
    const std::string text = doc["content"];
    // got[i] is checked against codes[i], so notices have to arrive in the order the reports were
    // stored.
    EXPECT_NE(text.find(codes[i]), std::string::npos) << text;
    EXPECT_NE(text.find("en yüksek ağırlık 100"), std::string::npos) << text;
    EXPECT_NE(text.find("Eulen (FiveM hile menüsü)"), std::string::npos) << text;
    EXPECT_EQ(text.find("gizli-yol"), std::string::npos) << "no paths: " << text;
  }
}

TEST(Notify, AMissingReceiverLosesNothing) {
  Config c;
  {
    // The receiver is destroyed at the end of this block, closing its socket, so the URL points at
    // a port with no listener.
    Receiver gone(0ms);
    c.notifyURL = "http://127.0.0.1:" + std::to_string(gone.port) + "/kanca";
  }
  Running s(c, "notify-gone");
  api::Client client;
  Result<std::string> code = api::Submit(client, s.base, withFinding("hile-eulen"));
  // The submission still succeeds and its row is stored even though the notice cannot be
  // delivered.
  ASSERT_TRUE(code.ok()) << code.error().text();
  ASSERT_EQ(s.rows().size(), 1u);
  EXPECT_EQ(s.rows()[0].code, code.value());
}

// Builds only a Store and a started Service, with no Server or socket, so handle() can be called
// directly and its Answer inspected.
class Handle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name goes into the database name, so each test in this fixture has its own
    // file.
    db = tempPath(std::string("handle-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    fs::remove(db);
    auto opened = Store::open(db.string());
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    store = std::move(opened.value());
    config.signatures = std::string(sig::builtinDocument());
    service = std::make_unique<Service>(config, *store);
    Error e = service->start();
    ASSERT_FALSE(e) << e.text();
  }
  void TearDown() override {
    service.reset();
    store.reset();
    removeDatabase(db);
  }
  // Unlike Running::rows(), this calls value() without checking the result first.
  std::size_t rows() { return store->rows().value().size(); }

  fs::path db;
  std::unique_ptr<Store> store;
  Config config;
  std::unique_ptr<Service> service;
};

TEST_F(Handle, RoutesAndMethods) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* allow;
  } cases[] = {
      {"GET", "/api/imza", 200, ""},
      {"GET", "/api/imza?v=2", 200, ""},
      {"POST", "/api/imza", 405, "GET"},
      {"GET", "/api/rapor/gonder", 405, "POST"},
      {"GET", "/", 404, ""},
      {"GET", "/api/imza/", 404, ""},
      {"DELETE", "/api/rapor", 404, ""},
  };
  for (const Case& c : cases) {
    Answer a = handle(*service, c.method, c.target, "");
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.allow, c.allow) << c.method << " " << c.target;
    // Every answer that is not 200 has a JSON body with a "hata" key.
    if (a.status != 200) {
      EXPECT_TRUE(json::parse(a.body).contains("hata")) << a.body;
    }
  }
  // The config holds the built-in document, so the list endpoint serves exactly that text.
  EXPECT_EQ(handle(*service, "GET", "/api/imza", "").body, sig::builtinDocument());
}

TEST_F(Handle, OnlyReportsAreStored) {
  const json good =
      json::parse(model::Encode(model::testing::fullReport(), model::Layout::Compact));
  auto with = [&](auto change) {
    json doc = good;
    change(doc);
    return doc.dump();
  };
  struct Case {
    const char* what;
    std::string body;
    std::string hata;  // "" when accepted
  } cases[] = {
      {"the program's report", good.dump(), ""},
      {"no findings", with([](json& d) { d["bulgular"] = nullptr; }), ""},
      {"keys of a newer program", with([](json& d) { d["yeni"] = 1; }), ""},
      {"not JSON", "rapor", "rapor geçersiz: gövde JSON değil"},
      {"empty", "", "rapor geçersiz: gövde JSON değil"},
      {"invalid UTF-8", with([](json&) {}).replace(2, 4, "\xff\xfe\xfd\xfc"),
       "rapor geçersiz: gövde JSON değil"},
      {"a list", "[]", "rapor geçersiz: gövde bir JSON nesnesi değil"},
      {"missing key", with([](json& d) { d.erase("sistem"); }), "rapor geçersiz: \"sistem\" eksik"},
      {"wrong type", with([](json& d) { d["sure_sn"] = "12"; }),
       "rapor geçersiz: \"sure_sn\" tam sayı olmalı"},
      {"fractional count", with([](json& d) { d["istatistik"]["islemler"] = 1.5; }),
       "rapor geçersiz: \"istatistik.islemler\" tam sayı olmalı"},
      {"nested flag", with([](json& d) { d["sistem"]["yonetici"] = 1; }),
       "rapor geçersiz: \"sistem.yonetici\" true ya da false olmalı"},
      {"unknown status word", with([](json& d) { d["moduller"][1]["durum"] = "bitti"; }),
       "rapor geçersiz: \"moduller[1].durum\" tamam, kismi, hata ya da atlandi olmalı"},
      {"row not an object", with([](json& d) { d["moduller"][0] = "x"; }),
       "rapor geçersiz: \"moduller[0]\" nesne olmalı"},
      {"findings of another type", with([](json& d) { d["bulgular"] = 3; }),
       "rapor geçersiz: \"bulgular\" liste ya da null olmalı"},
      {"finding without its value", with([](json& d) { d["bulgular"][0].erase("deger"); }),
       "rapor geçersiz: \"bulgular[0].deger\" eksik"},
      {"optional key of the wrong type", with([](json& d) { d["fivem"]["yol"] = false; }),
       "rapor geçersiz: \"fivem.yol\" metin olmalı"},
      {"findings left out", with([](json& d) { d.erase("bulgular"); }),
       "rapor geçersiz: \"bulgular\" eksik"},
  };
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    Answer a = handle(*service, "POST", "/api/rapor/gonder", c.body);
    if (c.hata.empty()) {
      EXPECT_EQ(a.status, 201) << c.what << ": " << a.body;
      EXPECT_TRUE(std::regex_match(json::parse(a.body)["kod"].get<std::string>(), kCodeShape))
          << c.what;
      ++accepted;
    } else {
      EXPECT_EQ(a.status, 400) << c.what;
      EXPECT_EQ(hata(a.body), c.hata) << c.what;
    }
    // The row count is checked after every case, so a refused body that still wrote a row fails at
    // that case.
    EXPECT_EQ(rows(), accepted) << c.what;
  }
}

TEST(Codes, ShapeAndSpread) {
  std::set<std::string> seen;
  std::set<char> symbols;
  // 2000 codes of 8 symbols each make 16000 draws, about 500 per symbol on average, so a symbol
  // missing from the output would point to a skewed or short alphabet.
  for (int i = 0; i < 2000; ++i) {
    Result<std::string> c = newCode();
    ASSERT_TRUE(c.ok()) << c.error().text();
    ASSERT_TRUE(std::regex_match(c.value(), kCodeShape)) << c.value();
    seen.insert(c.value());
    // substr(4) skips the fixed prefix, which would otherwise add its letters to the set; the dash
    // between groups is removed afterwards.
    for (char ch : c.value().substr(4)) symbols.insert(ch);
  }
  EXPECT_EQ(seen.size(), 2000u);
  symbols.erase('-');
  EXPECT_EQ(symbols.size(), 32u) << "every symbol of the alphabet turns up";
}

TEST(Store, UnusablePathFailsWithTheReason) {
  // The directory does not exist, so opening fails, and the message has to start with the fixed
  // prefix followed by the reason.
  auto s = Store::open((tempPath("yok") / "alt" / "db").string());
  ASSERT_FALSE(s.ok());
  // rfind with start position 0 can only match at the beginning, so comparing to 0 tests for a
  // prefix.
  EXPECT_EQ(s.error().text().rfind("veritabanı açılamadı: ", 0), 0u) << s.error().text();
}

TEST(Options, CommandLine) {
  fs::path good = tempPath("liste.json");
  fs::path bad = tempPath("bozuk.json");
  std::ofstream(good) << R"({"surum": 5, "imzalar": [{"id": "ab", "ad": "A", "kategori": "menu",)"
                         R"( "agirlik": 1, "eslesme": "alt", "desen": ["abc"]}]})";
  std::ofstream(bad) << R"({"surum": 5})";

  // With no arguments every field takes its default; the default list is the built-in document.
  ParseOutcome d = parseArgs({});
  ASSERT_FALSE(d.exit) << d.message;
  EXPECT_EQ(d.config.address, "127.0.0.1");
  EXPECT_EQ(d.config.port, 8080);
  EXPECT_EQ(d.config.signatures, sig::builtinDocument());
  EXPECT_EQ(d.config.database, "ostriva-sunucu.db");
  EXPECT_EQ(d.config.signatureStatus, 0);
  EXPECT_EQ(d.config.reportStatus, 0);
  EXPECT_EQ(d.config.delay, 0ms);

  ParseOutcome all =
      parseArgs({"--adres=0.0.0.0", "--port", "0", "-imza", good.string(), "--veritabani=r.db",
                 "--imza-durum", "404", "--rapor-durum=503", "--gecikme-ms", "1500"});
  ASSERT_FALSE(all.exit) << all.message;
  EXPECT_EQ(all.config.address, "0.0.0.0");
  EXPECT_EQ(all.config.port, 0);
  EXPECT_EQ(all.config.signaturesFrom, good.string());
  EXPECT_EQ(sig::Parse(all.config.signatures).value().Version(), 5);
  EXPECT_EQ(all.config.database, "r.db");
  EXPECT_EQ(all.config.signatureStatus, 404);
  EXPECT_EQ(all.config.reportStatus, 503);
  EXPECT_EQ(all.config.delay, 1500ms);

  struct Bad {
    std::vector<std::string> args;
    std::string first;  // the message's first line
  } bads[] = {
      {{"--port", "65536"}, "--port 0 ile 65535 arasında bir sayı olmalı"},
      {{"--port=8o"}, "--port 0 ile 65535 arasında bir sayı olmalı"},
      {{"--imza-durum=200"}, "--imza-durum 400 ile 599 arasında bir durum kodu olmalı"},
      {{"--gecikme-ms=-1"}, "--gecikme-ms 0 ile 600000 arasında bir sayı olmalı"},
      {{"--imza", tempPath("olmayan").string()},
       "imza dosyası okunamadı: " + tempPath("olmayan").string()},
      {{"--imza", bad.string()}, "imza dosyası kullanılamaz: imza listesi boş"},
      {{"--sunucu=x"}, "bilinmeyen seçenek: --sunucu"},
      {{"serve"}, "beklenmeyen argüman: serve"},
      {{"--port"}, "--port bir değer ister"},
  };
  for (const Bad& b : bads) {
    ParseOutcome o = parseArgs(b.args);
    EXPECT_TRUE(o.exit);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.message.substr(0, o.message.find('\n')), "ostriva-sunucu: " + b.first);
  }
  // Help also stops, but with exit code 0 and the usage text as the whole message.
  ParseOutcome help = parseArgs({"--yardim"});
  EXPECT_TRUE(help.exit);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.message, usage());
  fs::remove(good);
  fs::remove(bad);
}

}  // namespace
}  // namespace ostriva::sunucu
