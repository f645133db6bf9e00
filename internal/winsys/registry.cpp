#include "internal/winsys/registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "internal/text/text.h"

namespace ostriva::winsys {

namespace {

// Name buffers, in UTF-16 units: a key name is at most 255 units and a value
// name at most 16,383, so these fit every real name with its terminator.
constexpr std::uint32_t kKeyNameUnits = 512;
constexpr std::uint32_t kValueNameUnits = 16384;
// Most value data fits this; larger data is read again in a buffer of the
// size the system reports.
constexpr std::uint32_t kDataBytes = 4096;

}  // namespace

namespace detail {

std::string decodeUnits(const char16_t* units, std::size_t n) {
  std::u16string_view s(units, n);
  return text::fromUtf16(s.substr(0, s.find(u'\0')));
}

}  // namespace detail

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    if (registry_ != nullptr) registry_->close(key_);
    registry_ = std::exchange(other.registry_, nullptr);
    key_ = other.key_;
  }
  return *this;
}

RegKey::~RegKey() {
  if (registry_ != nullptr) registry_->close(key_);
}

std::string regValue::str() const {
  if ((Type != kRegSz && Type != kRegExpandSz) || Data.size() < 2) return "";
  std::u16string units(Data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(Data[2 * i] | (Data[2 * i + 1] << 8));
  }
  return detail::decodeUnits(units.data(), units.size());
}

std::uint32_t regValue::dword() const {
  if (Type != kRegDword || Data.size() < 4) return 0;
  return std::uint32_t{Data[0]} | std::uint32_t{Data[1]} << 8 | std::uint32_t{Data[2]} << 16 |
         std::uint32_t{Data[3]} << 24;
}

Result<RegKey> regOpen(Registry& registry, Hive hive, std::string_view path, std::uint32_t view) {
  // The system reads the path up to its first NUL; one inside it would open
  // a different key from the one asked for.
  if (path.find('\0') != std::string_view::npos) return Error("invalid argument");
  std::u16string wide = text::toUtf16(path);
  Registry::Key key = 0;
  std::uint32_t rc = registry.open(hive, wide.c_str(), kKeyRead | view, &key);
  if (rc != kErrorSuccess) return Error(winapiErrorText(rc));
  return RegKey(registry, key);
}

std::vector<std::string> regSubKeys(const RegKey& key) {
  std::vector<std::string> names;
  for (std::uint32_t index = 0; index < kMaxSubKeyIndexes; ++index) {
    char16_t name[kKeyNameUnits] = {};
    std::uint32_t len = kKeyNameUnits;
    std::uint32_t rc = key.registry().enumKey(key.handle(), index, name, &len);
    if (rc == kErrorMoreData) continue;  // a name too long for any real key
    if (rc != kErrorSuccess) break;      // the end, or a key we may not read
    names.push_back(detail::decodeUnits(name, std::min(len, kKeyNameUnits)));
    if (names.size() > kMaxSubKeys) break;
  }
  return names;
}

std::vector<regValue> regValues(const RegKey& key, bool withData) {
  std::vector<regValue> values;
  // Every index starts from cleared buffers, as if freshly made; they are
  // allocated once since a key may have tens of thousands of values.
  std::vector<char16_t> name(kValueNameUnits);
  std::vector<std::uint8_t> data;
  auto clear = [](auto& buf) {
    if (!buf.empty()) std::memset(buf.data(), 0, buf.size() * sizeof(buf[0]));
  };
  for (std::uint32_t index = 0; index < kMaxValueIndexes; ++index) {
    clear(name);
    std::uint32_t nameLen = kValueNameUnits;
    std::uint32_t type = 0;
    data.resize(withData ? kDataBytes : 0);
    clear(data);
    std::uint32_t dataLen = static_cast<std::uint32_t>(data.size());
    auto call = [&] {
      return key.registry().enumValue(key.handle(), index, name.data(), &nameLen, &type,
                                      withData ? data.data() : nullptr, &dataLen);
    };
    std::uint32_t rc = call();
    if (rc == kErrorNoMoreItems) break;
    if (rc == kErrorMoreData && withData) {
      // The data is larger than the buffer and dataLen says how large; the
      // two spare bytes leave room for a terminator the writer left out.
      // Data beyond kMaxDataBytes is not worth the memory: skipped.
      if (dataLen > kMaxDataBytes) continue;
      data.assign(std::size_t{dataLen} + 2, 0);
      clear(name);
      nameLen = kValueNameUnits;
      dataLen = static_cast<std::uint32_t>(data.size());
      rc = call();
    }
    if (rc != kErrorSuccess) continue;
    regValue v;
    v.Name = detail::decodeUnits(name.data(), std::min(nameLen, kValueNameUnits));
    v.Type = type;
    if (withData && dataLen <= data.size()) {
      v.Data.assign(data.begin(), data.begin() + dataLen);
    }
    values.push_back(std::move(v));
  }
  return values;
}

std::string regString(Registry& registry, Hive hive, std::string_view path, std::string_view name,
                      std::uint32_t view) {
  Result<RegKey> key = regOpen(registry, hive, path, view);
  if (!key.ok()) return "";
  for (const regValue& v : regValues(key.value(), true)) {
    if (text::equalFold(v.Name, name)) return v.str();
  }
  return "";
}

bool validSid(std::string_view s) {
  if (s.size() < 5 || s.size() > 184 || (s[0] != 'S' && s[0] != 's') || s.substr(1, 3) != "-1-") {
    return false;
  }
  // After "S-1-": the authority, then at least one sub-authority, each a
  // run of digits.
  std::size_t parts = 0;
  std::size_t digits = 0;
  for (char c : s.substr(4)) {
    if (c >= '0' && c <= '9') {
      if (++digits > 20) return false;
    } else if (c == '-' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && parts >= 1 && parts <= 15;
}

UserHive chooseUserHive(Registry& machine, std::string_view player, std::string_view self) {
  if (player.empty() || text::equalFold(player, self)) return {};
  UserHive out{UserHive::Kind::Unreadable, std::string(player)};
  if (!validSid(player)) return out;
  if (regOpen(machine, Hive::Users, player, kViewDefault).ok()) out.kind = UserHive::Kind::Other;
  return out;
}

namespace {

// A registry whose CurrentUser is another account's hive under Users, or
// none at all.
class UserHiveRegistry final : public Registry {
 public:
  UserHiveRegistry(Registry& base, UserHive hive, std::unique_ptr<Registry> owned)
      : owned_(std::move(owned)), base_(&base), hive_(std::move(hive)) {}

  std::uint32_t open(Hive hive, const char16_t* path, std::uint32_t access, Key* key) override {
    if (hive != Hive::CurrentUser || hive_.kind == UserHive::Kind::Own) {
      return base_->open(hive, path, access, key);
    }
    if (hive_.kind != UserHive::Kind::Other) return kErrorFileNotFound;
    const std::u16string sid = text::toUtf16(hive_.sid);
    std::u16string_view rest(path);
    // The user's classes (HKEY_CURRENT_USER\Software\Classes) are a hive
    // of their own, loaded as Users\<SID>_Classes.
    constexpr std::u16string_view kClasses = u"Software\\Classes";
    if (rest.size() >= kClasses.size() &&
        text::equalFold(text::fromUtf16(rest.substr(0, kClasses.size())),
                        text::fromUtf16(kClasses)) &&
        (rest.size() == kClasses.size() || rest[kClasses.size()] == u'\\')) {
      std::u16string classes = sid + u"_Classes" + std::u16string(rest.substr(kClasses.size()));
      std::uint32_t rc = base_->open(Hive::Users, classes.c_str(), access, key);
      if (rc != kErrorFileNotFound) return rc;
    }
    std::u16string full = rest.empty() ? sid : sid + u"\\" + std::u16string(rest);
    return base_->open(Hive::Users, full.c_str(), access, key);
  }
  std::uint32_t enumKey(Key key, std::uint32_t index, char16_t* name,
                        std::uint32_t* nameLen) override {
    return base_->enumKey(key, index, name, nameLen);
  }
  std::uint32_t enumValue(Key key, std::uint32_t index, char16_t* name, std::uint32_t* nameLen,
                          std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* dataLen) override {
    return base_->enumValue(key, index, name, nameLen, type, data, dataLen);
  }
  void close(Key key) override { base_->close(key); }
  std::string userHiveProblem() const override {
    return hive_.kind == UserHive::Kind::Unreadable ? std::string(kUserHiveUnreadable) : "";
  }

 private:
  std::unique_ptr<Registry> owned_;
  Registry* base_;
  UserHive hive_;
};

// Set once by readHistoryOf before any other thread starts; read only after.
UserHive& playerHive() {
  static UserHive hive;
  return hive;
}

}  // namespace

std::unique_ptr<Registry> forUser(std::unique_ptr<Registry> base, const UserHive& hive) {
  if (hive.kind == UserHive::Kind::Own) return base;
  Registry& ref = *base;
  return std::make_unique<UserHiveRegistry>(ref, hive, std::move(base));
}

std::unique_ptr<Registry> forUser(Registry& base, const UserHive& hive) {
  return std::make_unique<UserHiveRegistry>(base, hive, nullptr);
}

void readHistoryOf(const std::string& playerSid) {
  playerHive() = chooseUserHive(*machineRegistry(), playerSid, currentUserSid());
}

std::unique_ptr<Registry> systemRegistry() { return forUser(machineRegistry(), playerHive()); }

std::string winapiErrorText(std::uint32_t code) {
  std::string msg = detail::systemMessage(code);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  if (msg.empty()) return "winapi error #" + std::to_string(code);
  return msg;
}

}  // namespace ostriva::winsys
