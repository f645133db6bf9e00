// The reference game server: the two endpoints the program talks to, for
// demonstrations, end-to-end tests and server staff who want to try the
// program before building their own. It serves a signature list, checks
// that a submitted body is a report, keeps it in SQLite and answers with a
// code the player hands to staff.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::sunucu {

inline constexpr std::size_t kMaxBody = std::size_t{4} * 1024 * 1024;
inline constexpr std::size_t kMaxHeader = std::size_t{8} * 1024;
inline constexpr std::chrono::seconds kReadLimit{30};
inline constexpr std::size_t kMaxConnections = 128;

struct Config {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;   // 0: any free port
  std::string signatures;      // the list document served
  std::string signaturesFrom;  // the file it came from, "" for the built-in list
  std::string database = "ostriva-sunucu.db";
  int signatureStatus = 0;             // when set, GET /api/imza answers this instead
  int reportStatus = 0;                // when set, POST /api/rapor/gonder answers this instead
  std::chrono::milliseconds delay{0};  // before every answer
};

// Parses the command line (the arguments after the program name). Reads
// the signature file, if one is given, and checks it is a valid list.
struct ParseOutcome {
  Config config;
  bool exit = false;  // print `message` and end with `exitCode`
  int exitCode = 0;
  std::string message;
};
ParseOutcome parseArgs(const std::vector<std::string>& args);
std::string usage();

// "OTV-XXXX-XXXX" from 40 bits of the system's cryptographic random source,
// in an alphabet without the look-alikes 0/O and 1/I.
Result<std::string> newCode();

// Nothing when `body` is a report as the program sends it, else what is
// wrong with it (Turkish, for the "hata" reply).
Error checkReport(std::string_view body);

// The reports received, one row each: code, time of receipt, the body as
// it came.
class Store {
 public:
  static Result<std::unique_ptr<Store>> open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // False with no error when the code is taken already.
  Result<bool> insert(const std::string& code, const std::string& time, std::string_view json);

  struct Row {
    std::string code, time, json;
  };
  Result<std::vector<Row>> rows();

 private:
  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One answer of the server.
struct Answer {
  int status = 200;
  std::string body;   // JSON
  std::string allow;  // the Allow header of a 405
};

// The answer to one request, without the network: what both endpoints do.
Answer handle(const Config& config, Store& store, std::string_view method, std::string_view target,
              std::string_view body);

// The current time in UTC, RFC 3339 to the second.
std::string nowUTC();

// Listens on the configured address and serves until stop() (from any
// thread) or SIGINT / SIGTERM when `signals` is set.
class Server {
 public:
  Server(const Config& config, Store& store);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds; the error carries the system's text.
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
