/*
 * Test doubles for the registry, process, machine and environment interfaces, plus helpers that
 * build registry value bytes. Each fake records its calls in public lists and answers from public
 * tables; per-index scripted answers can override the registry enumerations. Handles are counters,
 * and the fakes track which are open so a test can check each is closed once.
 */
#include "internal/winsys/fake_system.h"

#include <algorithm>

#include "internal/text/text.h"

namespace ostriva::winsys::fake {

std::u16string u16(std::string_view utf8) { return text::toUtf16(utf8); }

// Little-endian UTF-16 with a two-byte terminator, as registry strings are stored: "A" gives 41 00
// 00 00.
std::vector<std::uint8_t> sz(std::u16string_view units) {
  std::vector<std::uint8_t> out;
  for (char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> sz(std::string_view utf8) { return sz(u16(utf8)); }

// Little-endian: 0x01020304 gives 04 03 02 01.
std::vector<std::uint8_t> dword(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::u16string numbered(std::string_view prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return u16(s);
}

namespace {

// Each answer for an index is used once, in queue order; when the queue is empty the index behaves
// normally again.
std::optional<Answer> takeAnswer(std::map<std::uint32_t, std::deque<Answer>>& answers,
                                 std::uint32_t index) {
  auto it = answers.find(index);
  if (it == answers.end() || it->second.empty()) return std::nullopt;
  Answer a = it->second.front();
  it->second.pop_front();
  return a;
}

// Copies a name as the system does: only when it fits with its terminator.
bool putName(const std::u16string& name, char16_t* buf, std::uint32_t* len) {
  // `len` comes in as the capacity counting the terminator and goes out as the length without it:
  // "ab" fits a capacity of 3 and sets 2; with 2 it fails and leaves `len` unchanged.
  if (name.size() + 1 > *len) return false;
  std::copy(name.begin(), name.end(), buf);
  buf[name.size()] = u'\0';
  *len = static_cast<std::uint32_t>(name.size());
  return true;
}

}  // namespace

// Keys differ by hive, by the 32-bit view flag and by lower-cased path, so lookups ignore case.
Node& Registry::key(Hive hive, std::string_view path, std::uint32_t view) {
  return keys_[Path{hive, (view & kView32) != 0, text::lower(path)}];
}

std::uint32_t Registry::open(Hive hive, const char16_t* path, std::uint32_t access,
                             winsys::Registry::Key* out) {
  std::string p = text::fromUtf16(path);
  opens.push_back(OpenCall{hive, p, access});
  auto it = keys_.find(Path{hive, (access & kView32) != 0, text::lower(p)});
  if (it == keys_.end()) return kErrorFileNotFound;
  if (it->second.openError != 0) return it->second.openError;
  // Every open, failed ones included, is recorded; each success gets a fresh number, so opening a
  // key twice gives two handles to close.
  winsys::Registry::Key h = nextHandle_++;
  handles_[h] = &it->second;
  openKeys.insert(h);
  *out = h;
  return kErrorSuccess;
}

std::uint32_t Registry::enumKey(winsys::Registry::Key key, std::uint32_t index, char16_t* name,
                                std::uint32_t* nameLen) {
  keyCalls.push_back(EnumCall{index, *nameLen, 0, false});
  Node& k = *handles_.at(key);
  // A scripted answer wins, then a code set for every index, and only then the subkey list.
  if (auto a = takeAnswer(k.keyAnswers, index)) return a->code;
  if (k.everyKeyIndex) return *k.everyKeyIndex;
  if (index >= k.subKeys.size()) return kErrorNoMoreItems;
  return putName(k.subKeys[index], name, nameLen) ? kErrorSuccess : kErrorMoreData;
}

std::uint32_t Registry::enumValue(winsys::Registry::Key key, std::uint32_t index, char16_t* name,
                                  std::uint32_t* nameLen, std::uint32_t* type, std::uint8_t* data,
                                  std::uint32_t* dataLen) {
  valueCalls.push_back(EnumCall{index, *nameLen, dataLen ? *dataLen : 0, data != nullptr});
  Node& k = *handles_.at(key);
  std::optional<Answer> a = takeAnswer(k.valueAnswers, index);
  // A scripted failure replaces the call; a scripted success lets the real value through and only
  // overrides the reported size at the end.
  if (a && a->code != kErrorSuccess) {
    if (a->dataLen && dataLen) *dataLen = *a->dataLen;
    return a->code;
  }
  if (index >= k.values.size()) return kErrorNoMoreItems;
  const Value& v = k.values[index];
  // The data size is checked before the name, so a too-small data buffer reports the needed size
  // and writes no name.
  if (data != nullptr && v.data.size() > *dataLen) {
    *dataLen = static_cast<std::uint32_t>(v.data.size());
    return kErrorMoreData;
  }
  if (!putName(v.name, name, nameLen)) return kErrorMoreData;
  *type = v.type;
  if (data != nullptr) std::copy(v.data.begin(), v.data.end(), data);
  if (dataLen) *dataLen = static_cast<std::uint32_t>(v.data.size());
  if (a && a->dataLen && dataLen) *dataLen = *a->dataLen;
  return kErrorSuccess;
}

void Registry::close(winsys::Registry::Key key) {
  ++closes;
  // Closing a handle that is not open, or closing one twice, counts as a bad close.
  if (openKeys.erase(key) == 0) ++badCloses;
  handles_.erase(key);
}

ProcessApi::Handle Processes::give() {
  Handle h = next_++;
  openHandles.insert(h);
  return h;
}

std::uint32_t Processes::snapshot(Handle* out) {
  if (snapshotError != 0) return snapshotError;
  *out = give();
  cursor_[*out] = 0;
  return 0;
}

std::uint32_t Processes::first(Handle snapshot, Entry* entry) {
  if (firstError != 0) return firstError;
  // Rewinding lets a second call to first restart the list.
  cursor_.at(snapshot) = 0;
  return next(snapshot, entry);
}

std::uint32_t Processes::next(Handle snapshot, Entry* entry) {
  std::size_t& i = cursor_.at(snapshot);
  if (i >= list.size()) return 18;  // ERROR_NO_MORE_FILES
  const Process& p = list[i++];
  entry->pid = p.pid;
  std::fill(std::begin(entry->exeFile), std::end(entry->exeFile), u'\0');
  std::copy_n(p.exe.begin(), std::min(p.exe.size(), std::size(entry->exeFile)), entry->exeFile);
  return 0;
}

ProcessApi::Handle Processes::openProcess(std::uint32_t pid) {
  opened.push_back(pid);
  auto it = std::find_if(list.begin(), list.end(), [&](const Process& p) { return p.pid == pid; });
  // Unknown pids and processes marked not openable give the null handle 0.
  if (it == list.end() || !it->canOpen) return 0;
  Handle h = give();
  procs_[h] = &*it;
  return h;
}

bool Processes::imageName(Handle process, char16_t* buf, std::uint32_t* size) {
  const Process& p = *procs_.at(process);
  if (!p.image) return false;
  return putName(*p.image, buf, size);
}

void Processes::close(Handle handle) {
  if (openHandles.erase(handle) == 0) ++badCloses;
  cursor_.erase(handle);
  procs_.erase(handle);
}

std::uint32_t Machine::driveType(const char16_t* root) {
  std::string r = text::fromUtf16(root);
  asked.push_back(r);
  auto it = types.find(r.empty() ? '\0' : r[0]);
  return it == types.end() ? 1 : it->second;  // DRIVE_NO_ROOT_DIR
}

int Machine::userDefaultLocaleName(char16_t* buf, int size) {
  // Returns the length with its terminator: "tr-TR" needs and returns 6; 0 means no locale or too
  // small a buffer.
  if (!locale || locale->size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::copy(locale->begin(), locale->end(), buf);
  buf[locale->size()] = u'\0';
  return static_cast<int>(locale->size()) + 1;
}

std::string Env::getenv(std::string_view name) {
  auto it = vars.find(name);
  return it == vars.end() ? "" : it->second;
}

Result<std::vector<std::string>> Env::listDir(std::string_view path) {
  listed.emplace_back(path);
  auto it = dirs.find(path);
  // A folder absent from `dirs` fails with the system's own message text.
  if (it == dirs.end()) return Error("The system cannot find the path specified.");
  return it->second;
}

std::optional<std::int64_t> Env::modified(std::string_view path) {
  auto it = mtimes.find(path);
  if (it == mtimes.end()) return std::nullopt;
  return it->second;
}

}  // namespace ostriva::winsys::fake
