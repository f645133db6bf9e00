// What every scan step shares: the findings collector, the routine that turns
// name matches into findings, and the path routines that hide the user's name
// and tell user and temporary folders apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/model/model.h"
#include "internal/sig/sig.h"

namespace ostriva::scan {

// Answers true when a finding concerns allowed software, given the name it
// is about: the name that matched, never the folders above it, so that a
// whitelisted folder name hides nothing placed inside it. Runs on any
// thread, outside the collector's lock.
using AllowTest = std::function<bool(std::span<const std::string_view>)>;

// Gathers the findings of every step. Shared by the run's thread and, during
// the file scan, by the enumerating thread, the walkers and the hash threads;
// it locks itself.
class Collector {
 public:
  // `allow` may be empty: then nothing is dropped as allowed.
  Collector(std::int64_t cap, AllowTest allow);
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Drops the finding if `name` is allowed software; otherwise keeps the
  // first finding for each signature and lower-cased value, at most `Cap`
  // per signature, and counts those that the cap refused. `name` is what the
  // finding is about: the name that matched (a file's, program's or
  // service's own name).
  void Add(model::Finding f, std::string_view name);
  // The same with the last element of `Deger` as the name (trailing
  // separators ignored, so an excluded folder is judged by its own name).
  void Add(model::Finding f);

  // The accepted findings in order of acceptance, then one summary row per
  // signature whose findings the cap refused. Never filled (null in the
  // report) when nothing was accepted or refused.
  model::FindingList Findings() const;

 private:
  // Guards the four containers below; never held while the allow test runs.
  mutable std::mutex mu;
  std::vector<model::Finding> list;
  std::unordered_map<std::string, std::int64_t> perSig;
  // Ordered, so that the summary rows come out the same way every run.
  std::map<std::string, std::int64_t> suppressed;
  // Imza + "|" + lower-cased Deger of every finding seen, refused ones too.
  std::unordered_set<std::string> seen;

 public:
  // Set once, read without the lock.
  const std::int64_t Cap;
  const AllowTest Allow;
};

Collector NewCollector(std::int64_t cap, AllowTest allow);

// The allow test of a compiled list: its whitelist. The matcher must outlive
// the test.
AllowTest allowedBy(const sig::Matcher& m);

// One finding per signature that `name` matches, in the matcher's order,
// each reporting `value` (already masked by the caller where it is a path);
// the whitelist is asked about `name` alone.
// `time` is the source's own time of the item ("" when it keeps none).
void addMatches(Collector& c, const sig::Matcher& m, std::string_view name, std::string_view value,
                std::string_view source, bool deleted, std::string_view detail,
                std::string_view time = {});

// Reads one environment variable; empty when unset. The real one is
// winsys::Getenv; tests pass their own.
using EnvLookup = std::function<std::string(std::string_view)>;

// The user's home folder: USERPROFILE, or when that is empty the home folder
// as the platform's environment gives it (HOMEDRIVE and HOMEPATH on Windows,
// HOME elsewhere), or empty.
std::string homeFolder(const EnvLookup& getenv);

// Hides the user's name in a path: the home folder becomes "%USERPROFILE%",
// any other "\Users\<name>" becomes "\Users\<kullanici>". The home folder
// counts only as a whole folder, so that C:\Users\Ali does not mask part of
// C:\Users\Alice.
std::string Mask(std::string_view path, std::string_view home);
std::string Mask(std::string_view path);  // with the process's home folder

// Byte position in `s` of the first occurrence of `sub`, letter case ignored
// (simple lower-case mapping, character by character), or -1. The position
// is one in `s` itself even where a character's lower-case form has another
// length. An empty `sub` is found at 0.
std::ptrdiff_t indexFold(std::string_view s, std::string_view sub);

// USERPROFILE, LOCALAPPDATA, APPDATA and TEMP in this order, without the
// unset or empty ones.
std::vector<std::string> userDirs(const EnvLookup& getenv);
std::vector<std::string> userDirs();

// True when the path lies in a user's or a temporary folder: it passes
// through an AppData, Temp or Users folder anywhere, or begins with one of
// `dirs` (a plain prefix test: no separator is needed after it).
bool InUserArea(std::string_view path, std::span<const std::string> dirs);
bool InUserArea(std::string_view path);  // with userDirs() of the process

}  // namespace ostriva::scan
