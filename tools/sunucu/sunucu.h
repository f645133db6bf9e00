// The game server a community runs: the two endpoints the program talks to
// (a signature list, and report submission answered with the code the
// player hands to staff) and the staff console at /yonetim/ where staff
// look those codes up, follow a machine's scans, manage the list and the
// accounts, and find the download link for players. Reports and sessions
// live in one SQLite file; the server speaks TLS itself when given a
// certificate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::sig {
class Matcher;
}

namespace ostriva::sunucu {

inline constexpr std::size_t kMaxBody = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxHeader = std::size_t{8} * 1024;

// How much the connection layer lets one client hold.
struct Limits {
  // From the connection's start (TLS handshake included) to the end of the
  // request headers, and again for each further request on the connection:
  // a client trickling its headers holds its slot no longer than this.
  std::chrono::milliseconds header{10000};
  // For the body and for writing the answer.
  std::chrono::milliseconds body{30000};
  // Connections open at once, and of those from one client (one IPv4
  // address, one IPv6 /64): no client can take more than its share.
  std::size_t connections = 1024;
  std::size_t perClient = 16;
};

struct Config {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;   // 0: any free port
  std::string signatures;      // the list document given at start
  std::string signaturesFrom;  // the file it came from, "" for the built-in list
  std::string database = "ostriva-sunucu.db";
  int signatureStatus = 0;             // when set, GET /api/imza answers this instead
  int reportStatus = 0;                // when set, POST /api/rapor/gonder answers this instead
  std::chrono::milliseconds delay{0};  // before every answer
  std::string certificate, key;        // PEM files; both set: TLS
  std::string publicAddress;           // https address stamped into downloads
  std::string exe;                     // the program players download; "" beside this one
  std::string notifyURL;               // chat webhook, "" for none
  std::int64_t notifyThreshold = 80;   // highest weight that triggers a notice
  Limits limits;
  int threads = 4;
};

// What the command line asks for.
enum class Command { Serve, AddStaff, Backup };

// Parses the command line (the arguments after the program name). Reads
// the signature file, if one is given, and checks it is a valid list.
struct ParseOutcome {
  Config config;
  Command command = Command::Serve;
  std::string operand;  // the account name or the backup file
  bool exit = false;    // print `message` and end with `exitCode`
  int exitCode = 0;
  std::string message;
};
ParseOutcome parseArgs(const std::vector<std::string>& args);
std::string usage();

// "OTV-XXXX-XXXX" from 40 bits of the system's cryptographic random source,
// in an alphabet without the look-alikes 0/O and 1/I.
Result<std::string> newCode();
// A code as staff type it (any case, with or without dashes or the "OTV"
// prefix) in its stored form, or "" when it cannot be one.
std::string normalizeCode(std::string_view typed);

// Nothing when `body` is a report as the program sends it, else what is
// wrong with it (Turkish, for the "hata" reply).
Error checkReport(std::string_view body);

// What the console lists about a report, taken from it at receipt.
struct Summary {
  std::string machine;  // 16 lower-case hex digits, or "" when the report has none of that form
  std::int64_t highest = 0;   // highest weight among the findings under the list then served
  std::int64_t findings = 0;  // number of findings
};

// The summary of a report that checkReport accepted, under `list`.
Summary summarize(std::string_view json, const sig::Matcher& list);

// The reports received, the staff accounts and their sessions, the
// signature lists uploaded and the staff log, in one SQLite file (WAL).
class Store {
 public:
  // Opens or creates the file and brings its tables to this version's
  // shape; refuses a file it cannot open, that is no database, or that a
  // newer version has shaped.
  static Result<std::unique_ptr<Store>> open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // False with no error when the code is taken already.
  Result<bool> insert(const std::string& code, const std::string& time, std::string_view json,
                      const Summary& summary = {});

  struct Row {
    std::string code, time, json;
    Summary summary;
  };
  Result<std::vector<Row>> rows();
  Result<std::optional<Row>> report(const std::string& code);
  // Newest first; `minWeight` < 0 and empty dates do not filter; dates are
  // "YYYY-MM-DD", both ends included.
  struct Filter {
    std::int64_t minWeight = -1;
    std::string from, to;
    std::int64_t offset = 0, limit = 50;
  };
  Result<std::vector<Row>> recent(const Filter& filter);  // rows without json
  Result<std::vector<Row>> byMachine(const std::string& machine);

  // Staff accounts: the Argon2id string of each.
  Result<bool> addStaff(const std::string& name, const std::string& hash, const std::string& time);
  Result<std::optional<std::string>> staffHash(const std::string& name);
  struct Staff {
    std::string name, time;
  };
  Result<std::vector<Staff>> staff();
  // False when there is no such account; also ends its sessions.
  Result<bool> removeStaff(const std::string& name);

  // Sessions, under the SHA-256 of their identifier.
  struct Session {
    std::string name, csrf;
    std::int64_t expires = 0;  // Unix seconds
  };
  Error addSession(const std::string& idHash, const Session& s);
  Result<std::optional<Session>> session(const std::string& idHash, std::int64_t now);
  Error removeSession(const std::string& idHash);

  // Signature lists: every upload kept under a number; one of them is served.
  struct ListRow {
    std::int64_t number = 0, version = 0;
    std::string time, by, document;
    bool active = false;
  };
  Result<std::int64_t> addList(const std::string& time, const std::string& by, std::int64_t version,
                               const std::string& document);
  Error activateList(std::int64_t number);
  Result<std::optional<ListRow>> activeList();
  Result<std::optional<ListRow>> list(std::int64_t number);
  Result<std::vector<ListRow>> lists();  // newest first, without documents

  // The staff log.
  Error log(const std::string& time, const std::string& who, const std::string& what);
  struct LogRow {
    std::string time, who, what;
  };
  Result<std::vector<LogRow>> logRows(std::int64_t limit);

  // A consistent copy of the whole database into `path`, while serving.
  Error backup(const std::string& path);

  // The connection and its helpers (store.cpp).
  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Copies `from` into a new file `to` with SQLite's online backup; `to`
// must not exist.
Error backupDatabase(const std::string& from, const std::string& to);

// One request as the handlers see it.
struct Request {
  std::string method, target, body;
  std::string contentType, cookie, origin, host;
  std::string client;  // the peer's address
  bool tls = false;
};

// One answer of the server.
struct Answer {
  Answer(int s = 200, std::string b = "", std::string a = "")
      : status(s), body(std::move(b)), allow(std::move(a)) {}
  int status = 200;
  std::string body;   // JSON unless contentType says otherwise
  std::string allow;  // the Allow header of a 405
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

// Password hashing (Argon2id) and the random values of sessions.
std::string hashPassword(const std::string& password);  // "" when out of memory
bool verifyPassword(const std::string& hash, const std::string& password);
std::string randomToken();  // 32 random bytes, hex
std::string sha256Hex(std::string_view data);
// An account name staff can type: 2 to 32 of a-z, 0-9, '.', '_', '-'.
bool validStaffName(std::string_view name);

// Failed logins, per client and per account: after a few in a row, the next
// try must wait, longer each time.
class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  // Seconds still to wait before `key` may try again; 0 when it may.
  std::int64_t wait(const std::string& key, Clock::time_point now);
  void failed(const std::string& key, Clock::time_point now);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last;
  };
  std::mutex mutex_;
  std::vector<std::pair<std::string, Entry>> entries_;
};

// Posts a short message about serious reports to a chat webhook, on a
// thread of its own: a slow or failing receiver never holds up a
// submission.
class Notifier {
 public:
  explicit Notifier(std::string url);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // Queues the message; drops it (with a line on the error stream) when the
  // queue is full.
  void post(std::string content);
  // The JSON body sent for `content`.
  static std::string body(const std::string& content);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `url` is an http:// or https:// address the notifier can post to.
bool validNotifyURL(const std::string& url);

// Everything a request may touch, shared by the serving threads.
class Service {
 public:
  Service(const Config& config, Store& store);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  // Makes the list given at start the served one when it is new; refuses
  // a stored list that no longer parses.
  Error start();

  Answer handle(const Request& request);
  const Config& config() const { return config_; }
  Store& store() { return store_; }

  // The list served now (document and its parsed form).
  struct List;
  std::shared_ptr<const List> list() const;
  Error setList(std::int64_t number);

 private:
  Answer console(const Request& r);
  Answer submit(std::string_view body);
  Answer download();

  const Config& config_;
  Store& store_;
  mutable std::mutex listMutex_;
  std::shared_ptr<const List> list_;
  Throttle throttle_;
  std::unique_ptr<Notifier> notifier_;
};

// The answer to one of the program's requests, without the network.
Answer handle(Service& service, std::string_view method, std::string_view target,
              std::string_view body);

// The current time in UTC, RFC 3339 to the second.
std::string nowUTC();

// Listens on the configured address and serves until stop() (from any
// thread) or SIGINT / SIGTERM when `signals` is set.
class Server {
 public:
  Server(const Config& config, Service& service);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and loads the certificate; the error carries the system's text.
  Error listen();
  // The bound port (after listen()).
  std::uint16_t port() const;
  void run(bool signals);
  void stop();

  // What the listener and its connections share (server.cpp).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostriva::sunucu
