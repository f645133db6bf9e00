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

std::string winapiErrorText(std::uint32_t code) {
  std::string msg = detail::systemMessage(code);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  if (msg.empty()) return "winapi error #" + std::to_string(code);
  return msg;
}

}  // namespace ostriva::winsys
