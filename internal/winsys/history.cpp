#include "internal/winsys/history.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "internal/text/text.h"
#include "internal/winsys/dirlist.h"
#include "internal/winsys/files.h"
#include "internal/winsys/process.h"
#include "internal/winsys/timetext.h"

namespace ostriva::winsys {

namespace {

constexpr std::string_view kUserAssist =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";
constexpr std::string_view kBamKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings",
    "SYSTEM\\CurrentControlSet\\Services\\bam\\UserSettings",
};
constexpr std::string_view kMuiCache =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
constexpr std::string_view kCompatAssistant =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant";

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool hasBackslash(std::string_view s) { return s.find('\\') != std::string_view::npos; }

// The records of one call: each path once per source, in any letter case.
// A path met again keeps the latest of the times recorded for it.
class Recorder {
 public:
  void record(std::string_view found, std::string_view source, std::string time = {}) {
    std::string_view path = text::trimSpace(found);
    if (path.empty()) return;
    std::string key = text::lower(path);
    key += '|';
    key += source;
    auto [at, added] = seen_.emplace(std::move(key), records_.size());
    if (!added) {
      // One text form throughout, so the later time is the greater text.
      std::string& kept = records_[at->second].Time;
      if (time > kept) kept = std::move(time);
      return;
    }
    records_.push_back(Exec{std::string(path), std::string(source), std::move(time)});
  }
  std::vector<Exec>& records() { return records_; }

 private:
  std::unordered_map<std::string, std::size_t> seen_;  // key -> index in records_
  std::vector<Exec> records_;
};

// The value names of `path`, or nothing when the key does not open.
std::vector<std::string> valueNames(Registry& registry, Hive hive, const std::string& path) {
  std::vector<std::string> names;
  Result<RegKey> key = regOpen(registry, hive, path, kViewDefault);
  if (!key.ok()) return names;
  for (regValue& v : regValues(key.value(), false)) names.push_back(std::move(v.Name));
  return names;
}

// The values of `path` with their data, or nothing when the key does not
// open.
std::vector<regValue> valuesWithData(Registry& registry, Hive hive, const std::string& path) {
  Result<RegKey> key = regOpen(registry, hive, path, kViewDefault);
  if (!key.ok()) return {};
  return regValues(key.value(), true);
}

// False when the UserAssist key itself cannot be read.
bool readUserAssist(Registry& registry, Recorder& rec) {
  Result<RegKey> root = regOpen(registry, Hive::CurrentUser, kUserAssist, kViewDefault);
  if (!root.ok()) return false;
  for (const std::string& sub : regSubKeys(root.value())) {
    std::string path = std::string(kUserAssist) + "\\" + sub + "\\Count";
    for (const regValue& v : valuesWithData(registry, Hive::CurrentUser, path)) {
      // Not only paths: also entries such as "UEME_CTLSESSION".
      rec.record(rot13(v.Name), "userassist", userAssistLastRun(v.Type, v.Data));
    }
  }
  return true;
}

// False when neither bam key can be read.
bool readBam(Registry& registry, Recorder& rec) {
  bool read = false;
  for (std::string_view base : kBamKeys) {
    Result<RegKey> root = regOpen(registry, Hive::LocalMachine, base, kViewDefault);
    if (!root.ok()) continue;
    read = true;
    for (const std::string& sid : regSubKeys(root.value())) {
      std::string path = std::string(base) + "\\" + sid;
      for (const regValue& v : valuesWithData(registry, Hive::LocalMachine, path)) {
        // Beside the paths the key holds "Version" and "SequenceNumber".
        if (hasBackslash(v.Name)) rec.record(v.Name, "bam", bamLastRun(v.Type, v.Data));
      }
    }
  }
  return read;
}

void readMuiCache(Registry& registry, Recorder& rec) {
  for (const std::string& name : valueNames(registry, Hive::CurrentUser, std::string(kMuiCache))) {
    std::string_view path = name;
    if (endsWith(path, ".FriendlyAppName")) path.remove_suffix(16);
    if (endsWith(path, ".ApplicationCompany")) path.remove_suffix(19);
    if (hasBackslash(path)) rec.record(path, "muicache");
  }
}

void readCompatAssistant(Registry& registry, Recorder& rec) {
  for (std::string_view word : {"Store", "Persisted"}) {
    std::string path = std::string(kCompatAssistant) + "\\" + std::string(word);
    for (const std::string& name : valueNames(registry, Hive::CurrentUser, path)) {
      if (hasBackslash(name)) rec.record(name, "appcompat");
    }
  }
}

// False when the Prefetch folder cannot be listed.
bool readPrefetch(EnvApi& env, Recorder& rec) {
  std::string root = env.getenv("SystemRoot");
  if (root.empty()) root = "C:\\Windows";
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  const std::string folder = root + "\\Prefetch";
  Result<std::vector<std::string>> names = env.listDir(folder);
  if (!names.ok()) return false;
  std::sort(names->begin(), names->end());
  for (const std::string& name : names.value()) {
    // "NOTEPAD.EXE-1A2B3C4D.pf": the program's name, a hyphen, a hash.
    std::size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    if (!endsWith(text::lower(name), ".pf")) continue;
    // Windows rewrites a program's .pf file each time it starts the program.
    const std::optional<std::int64_t> written = env.modified(folder + "\\" + name);
    rec.record(std::string_view(name).substr(0, dash), "prefetch",
               written ? utcText(*written) : std::string());
  }
  return true;
}

class SystemEnv final : public EnvApi {
 public:
  std::string getenv(std::string_view name) override { return Getenv(name); }
  Result<std::vector<std::string>> listDir(std::string_view path) override {
    return winsys::listDir(path);
  }
  std::optional<std::int64_t> modified(std::string_view path) override {
    FileInfo info;
    if (files_->info(path, &info) != PathState::Exists) return std::nullopt;
    return info.mtime;
  }

 private:
  std::unique_ptr<FileSystem> files_ = systemFileSystem();
};

}  // namespace

std::string rot13(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
  }
  return out;
}

Listing<Exec> ExecutedPrograms(Registry& registry, EnvApi& env) {
  Recorder rec;
  std::vector<std::string_view> failed;
  if (!readUserAssist(registry, rec)) failed.push_back("userassist");
  if (!readBam(registry, rec)) failed.push_back("bam");
  // MuiCache and the Compatibility Assistant are missing on many healthy
  // machines: their absence is no failure.
  readMuiCache(registry, rec);
  readCompatAssistant(registry, rec);
  if (!readPrefetch(env, rec)) failed.push_back("prefetch");

  Listing<Exec> out;
  out.items = std::move(rec.records());
  // When the player's own keys are out of reach, that is what the note
  // says; the per-user sources are then not named again one by one.
  const std::string userProblem = registry.userHiveProblem();
  if (!userProblem.empty()) std::erase(failed, std::string_view("userassist"));
  if (failed.empty() && userProblem.empty()) return out;
  if (out.items.empty()) {
    out.error = Error("hiçbir çalıştırma kaydı okunamadı");
    if (!userProblem.empty()) out.error = Error(out.error.text() + " (" + userProblem + ")");
    return out;
  }
  std::string note = userProblem;
  if (!failed.empty()) {
    std::string list;
    for (std::string_view label : failed) {
      if (!list.empty()) list += ", ";
      list += label;
    }
    if (!note.empty()) note += "; ";
    note += "okunamayan kaynaklar: " + list;
  }
  out.error = Error(note);
  return out;
}

std::unique_ptr<EnvApi> systemEnv() { return std::make_unique<SystemEnv>(); }

Listing<Exec> ExecutedPrograms() { return ExecutedPrograms(*systemRegistry(), *systemEnv()); }

}  // namespace ostriva::winsys
