// Reading the Windows registry. Nothing in the program writes to it.
//
// The logic here (buffer sizes, limits, the retry for large data, decoding,
// name matching) runs over four platform operations behind `Registry`, so
// that it behaves the same over the real registry, the Linux stand-in in
// which every key is missing, and the in-memory registry of the tests.
// Every key is opened read-only and closed on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::winsys {

// The two roots the program reads; the values are the system's own.
enum class Hive : std::uint32_t {
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,  // every loaded user hive, by SID
};

// Registry view flags, combined with kKeyRead when a key is opened.
inline constexpr std::uint32_t kViewDefault = 0;    // the process's own view
inline constexpr std::uint32_t kView64 = 0x100;     // KEY_WOW64_64KEY
inline constexpr std::uint32_t kView32 = 0x200;     // KEY_WOW64_32KEY
inline constexpr std::uint32_t kKeyRead = 0x20019;  // KEY_READ

// Result codes of the platform operations that the logic tells apart.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorMoreData = 234;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;

// Registry type codes with a meaning here; every other type is neither text
// nor number.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// The four platform operations, with the calling conventions of the system
// functions they stand for (RegOpenKeyExW, RegEnumKeyExW, RegEnumValueW,
// RegCloseKey): results are system error codes, lengths are in/out, name
// lengths count UTF-16 units and data lengths bytes.
class Registry {
 public:
  using Key = std::uintptr_t;
  virtual ~Registry() = default;

  // `path` is NUL-terminated; `access` is kKeyRead with a view flag.
  virtual std::uint32_t open(Hive hive, const char16_t* path, std::uint32_t access, Key* key) = 0;
  // In: *nameLen is the buffer's size. Out on success: the units stored,
  // the terminator not counted.
  virtual std::uint32_t enumKey(Key key, std::uint32_t index, char16_t* name,
                                std::uint32_t* nameLen) = 0;
  // As enumKey for the name. `data` may be null when no data is wanted.
  // On kErrorMoreData with a data buffer, *dataLen is the size needed.
  virtual std::uint32_t enumValue(Key key, std::uint32_t index, char16_t* name,
                                  std::uint32_t* nameLen, std::uint32_t* type, std::uint8_t* data,
                                  std::uint32_t* dataLen) = 0;
  virtual void close(Key key) = 0;

  // Why the player's own per-user keys (what CurrentUser stands for) cannot
  // be read through this registry, or "" when they can. The sources that
  // read them name it in their step's note.
  virtual std::string userHiveProblem() const { return {}; }
};

// The registry of the machine: the real one on Windows; elsewhere one in
// which every key is missing. Its CurrentUser is the player's own hive as
// chosen by readHistoryOf.
std::unique_ptr<Registry> systemRegistry();
// The machine's registry as the process sees it, CurrentUser being the hive
// of the account the process runs as.
std::unique_ptr<Registry> machineRegistry();

// The SID, in its text form, of the account this process runs as; "" when
// it cannot be told (always, natively).
std::string currentUserSid();

// Whose per-user keys the program reads. An elevated copy may run as an
// administrator's account rather than the player's: its CurrentUser then
// describes someone else, and the player's keys are those of HKEY_USERS\<SID>.
struct UserHive {
  enum class Kind {
    Own,         // the process's own CurrentUser is the player's
    Other,       // the player's hive is read under Users\<sid>
    Unreadable,  // the player is someone else whose hive cannot be read
  };
  Kind kind = Kind::Own;
  std::string sid;

  bool operator==(const UserHive&) const = default;
};

// The text the per-user sources put in their note when the player's own
// keys cannot be read.
inline constexpr std::string_view kUserHiveUnreadable =
    "taramayı başlatan hesabın kendi kayıtları okunamadı";

// Whether `s` has the form of a SID ("S-1-" and dash-separated decimal
// numbers): the only form let into a registry path.
bool validSid(std::string_view s);

// The choice for a process running as `self` that was told the player is
// `player` (empty: not told, the process is the player's own).
UserHive chooseUserHive(Registry& machine, std::string_view player, std::string_view self);

// `base` with CurrentUser standing for the hive `hive` names; Users and
// LocalMachine pass through.
std::unique_ptr<Registry> forUser(std::unique_ptr<Registry> base, const UserHive& hive);
// The same over a registry that stays `base`'s owner's.
std::unique_ptr<Registry> forUser(Registry& base, const UserHive& hive);

// Settles, once at start-up before other threads run, whose per-user keys
// systemRegistry gives: the player named by `playerSid` (the parent passes
// its own account to an elevated copy).
void readHistoryOf(const std::string& playerSid);

// An open key. Closes itself when it goes away, so that no way out of an
// operation leaves a key open.
class RegKey {
 public:
  RegKey(Registry& registry, Registry::Key key) : registry_(&registry), key_(key) {}
  RegKey(RegKey&& other) noexcept : registry_(other.registry_), key_(other.key_) {
    other.registry_ = nullptr;
  }
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  Registry& registry() const { return *registry_; }
  Registry::Key handle() const { return key_; }

 private:
  Registry* registry_;
  Registry::Key key_;
};

// One registry value.
struct regValue {
  std::string Name;
  std::uint32_t Type = 0;          // as the system reports it
  std::vector<std::uint8_t> Data;  // raw; empty when not asked for or too large

  // REG_SZ / REG_EXPAND_SZ data as text up to its first NUL unit (an odd
  // last byte is ignored; references such as %SystemRoot% stay as stored);
  // "" for every other type.
  std::string str() const;
  // REG_DWORD data of at least four bytes, little-endian; 0 otherwise.
  std::uint32_t dword() const;
};

// Limits on what one enumeration takes in. A list of sub keys stops once it
// holds more than kMaxSubKeys names; values are looked for at kMaxValueIndexes
// indexes at most.
inline constexpr std::size_t kMaxSubKeys = 20000;
inline constexpr std::uint32_t kMaxValueIndexes = 50000;
// Sub-key indexes that answer ERROR_MORE_DATA are skipped, and a real key name
// (at most 255 units) always fits the buffer, so only a broken registry could
// keep answering it; the walk gives up after this many indexes.
inline constexpr std::uint32_t kMaxSubKeyIndexes = 1u << 20;
// Every text the program reads is a few hundred bytes; a value whose data is
// larger than this is left out rather than read into memory.
inline constexpr std::uint32_t kMaxDataBytes = 16u << 20;

// Opens `path` (backslash-separated, no leading backslash) read-only in
// `view`. The error is the system's text for the code; a path holding a NUL
// cannot be handed to the system and fails without a call.
Result<RegKey> regOpen(Registry& registry, Hive hive, std::string_view path, std::uint32_t view);

// Sub-key names in enumeration order. A failing index is skipped or ends the
// list; what was gathered is returned.
std::vector<std::string> regSubKeys(const RegKey& key);

// Values in enumeration order, with their data when `withData`.
std::vector<regValue> regValues(const RegKey& key, bool withData);

// The text of the value called `name` (letter case ignored) of `path`;
// "" when the key or value is missing or the value is not text.
std::string regString(Registry& registry, Hive hive, std::string_view path, std::string_view name,
                      std::uint32_t view);

// The system's message for an error code: in US English where the system has
// it, else in its default language, else "winapi error #<code>"; trailing
// line breaks removed.
std::string winapiErrorText(std::uint32_t code);

namespace detail {
// The platform's message for `code` as it comes, or "" when it has none.
std::string systemMessage(std::uint32_t code);
// UTF-16 units up to the first NUL or `n`, whichever comes first, as UTF-8.
std::string decodeUnits(const char16_t* units, std::size_t n);
}  // namespace detail

}  // namespace ostriva::winsys
