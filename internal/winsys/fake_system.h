// In-memory stand-ins for the platform operations, for the tests of the
// logic. Each behaves as the system calls it stands for, can be told to
// answer any result code at chosen indexes, and counts the handles it gives
// out and takes back.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/winsys/history.h"
#include "internal/winsys/inventory.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys::fake {

// Test data is written in UTF-8 unless a case needs units UTF-8 cannot hold.
std::u16string u16(std::string_view utf8);
// Data of a REG_SZ / REG_EXPAND_SZ value: the units little-endian, with a
// terminating NUL unit.
std::vector<std::uint8_t> sz(std::u16string_view units);
std::vector<std::uint8_t> sz(std::string_view utf8);
std::vector<std::uint8_t> dword(std::uint32_t v);
// "<prefix><n>", for keys with many names.
std::u16string numbered(std::string_view prefix, int n);

struct Value {
  std::u16string name;
  std::uint32_t type = kRegSz;
  std::vector<std::uint8_t> data;
};

// A result given instead of the key's own answer, once, at one index. For
// values, `dataLen` is what the call reports as the data length (with code 0
// it is written after an otherwise normal success).
struct Answer {
  std::uint32_t code;
  std::optional<std::uint32_t> dataLen = std::nullopt;
};

// One registry key.
struct Node {
  std::vector<std::u16string> subKeys;
  std::vector<Value> values;
  std::map<std::uint32_t, std::deque<Answer>> keyAnswers;
  std::map<std::uint32_t, std::deque<Answer>> valueAnswers;
  // Given at every index that has no answer of its own left.
  std::optional<std::uint32_t> everyKeyIndex;
  // When set, `open` fails with this code.
  std::uint32_t openError = 0;

  Node& sub(std::string_view name) {
    subKeys.push_back(u16(name));
    return *this;
  }
  Node& value(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
    values.push_back(Value{u16(name), type, std::move(data)});
    return *this;
  }
  Node& str(std::string_view name, std::string_view text) { return value(name, kRegSz, sz(text)); }
};

// One call of an enumeration, with the sizes the caller offered.
struct EnumCall {
  std::uint32_t index;
  std::uint32_t nameLen;
  std::uint32_t dataLen;
  bool dataBuffer;
};

struct OpenCall {
  Hive hive;
  std::string path;
  std::uint32_t access;
};

// A 64-bit machine's registry: the default view is the 64-bit one, the
// 32-bit view holds keys of its own. Key paths ignore letter case.
class Registry final : public winsys::Registry {
 public:
  // The key at `path` in `view`, made (empty) if it does not exist yet.
  Node& key(Hive hive, std::string_view path, std::uint32_t view = kViewDefault);

  std::uint32_t open(Hive hive, const char16_t* path, std::uint32_t access,
                     winsys::Registry::Key* out) override;
  std::uint32_t enumKey(winsys::Registry::Key key, std::uint32_t index, char16_t* name,
                        std::uint32_t* nameLen) override;
  std::uint32_t enumValue(winsys::Registry::Key key, std::uint32_t index, char16_t* name,
                          std::uint32_t* nameLen, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* dataLen) override;
  void close(winsys::Registry::Key key) override;

  std::vector<OpenCall> opens;
  std::vector<EnumCall> keyCalls;
  std::vector<EnumCall> valueCalls;
  std::size_t closes = 0;
  std::size_t badCloses = 0;  // handles closed twice or never given out
  std::set<winsys::Registry::Key> openKeys;

 private:
  using Path = std::tuple<Hive, bool, std::string>;  // hive, 32-bit view, lower-case path
  std::map<Path, Node> keys_;
  std::map<winsys::Registry::Key, Node*> handles_;
  winsys::Registry::Key nextHandle_ = 0x1000;
};

struct Process {
  std::uint32_t pid;
  std::u16string exe;
  bool canOpen = true;
  std::optional<std::u16string> image;  // nothing: the query fails
};

class Processes final : public ProcessApi {
 public:
  std::uint32_t snapshot(Handle* out) override;
  std::uint32_t first(Handle snapshot, Entry* entry) override;
  std::uint32_t next(Handle snapshot, Entry* entry) override;
  Handle openProcess(std::uint32_t pid) override;
  bool imageName(Handle process, char16_t* buf, std::uint32_t* size) override;
  void close(Handle handle) override;

  std::vector<Process> list;
  std::uint32_t snapshotError = 0;
  std::uint32_t firstError = 0;

  std::vector<std::uint32_t> opened;  // pids asked for
  std::set<Handle> openHandles;
  std::size_t badCloses = 0;

 private:
  Handle give();
  std::map<Handle, std::size_t> cursor_;    // snapshot -> next entry
  std::map<Handle, const Process*> procs_;  // process handle -> process
  Handle next_ = 0x10;
};

class Machine final : public MachineApi {
 public:
  std::uint32_t logicalDrives() override { return mask; }
  std::uint32_t driveType(const char16_t* root) override;
  int userDefaultLocaleName(char16_t* buf, int size) override;
  bool isUserAnAdmin() override { return admin; }

  std::uint32_t mask = 0;
  std::map<char, std::uint32_t> types;  // drive letter -> type
  std::optional<std::u16string> locale;
  bool admin = false;
  std::vector<std::string> asked;  // roots handed to driveType
};

class Env final : public EnvApi {
 public:
  std::string getenv(std::string_view name) override;
  Result<std::vector<std::string>> listDir(std::string_view path) override;
  std::optional<std::int64_t> modified(std::string_view path) override;

  std::map<std::string, std::string, std::less<>> vars;
  std::map<std::string, std::vector<std::string>, std::less<>> dirs;  // missing: cannot list
  std::map<std::string, std::int64_t, std::less<>> mtimes;            // missing: unreadable
  std::vector<std::string> listed;
};

}  // namespace ostriva::winsys::fake
