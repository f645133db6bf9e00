// MatchName against the plain reference over one realistic set of names:
// real paths from /usr, Windows-like paths of everyday files, and a small
// share of names that do match. The last line printed is
// match_speedup_vs_oracle=<reference ns per name / matcher ns per name>.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/sig/oracle.h"
#include "internal/sig/sig.h"

namespace {

using ostriva::sig::Matcher;

void walk(const std::string& root, std::size_t cap, std::vector<std::string>& out) {
  std::vector<std::string> dirs{root};
  const std::size_t stop = out.size() + cap;
  while (!dirs.empty() && out.size() < stop) {
    std::string dir = std::move(dirs.back());
    dirs.pop_back();
    DIR* dp = opendir(dir.c_str());
    if (dp == nullptr) continue;
    std::vector<std::string> entries;
    while (dirent* e = readdir(dp)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") entries.push_back(dir + "/" + n);
    }
    closedir(dp);
    std::sort(entries.begin(), entries.end());  // the same set on every run
    for (auto& p : entries) {
      if (out.size() >= stop) break;
      struct stat st;
      if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(p);
      out.push_back(std::move(p));
    }
  }
}

// Paths of the kind a Windows drive is full of.
std::vector<std::string> windowsLike(std::size_t n, std::mt19937_64& rng) {
  static const char* const kDirs[] = {
      "C:\\Windows\\System32\\",
      "C:\\Windows\\WinSxS\\amd64_microsoft-windows-shell32_31bf3856ad364e35_10.0.19041.1\\",
      "C:\\Program Files\\Google\\Chrome\\Application\\120.0.6099.130\\",
      "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V\\",
      "C:\\Users\\Ahmet\\AppData\\Local\\FiveM\\FiveM.app\\data\\cache\\",
      "C:\\Users\\Ahmet\\AppData\\Local\\Temp\\",
      "C:\\Users\\Ahmet\\Belgeler\\Fotoğraflar\\",
      "D:\\Oyunlar\\",
      "C:\\Users\\Ahmet\\Masaüstü\\",
  };
  static const char* const kStems[] = {
      "update",       "chrome",   "setup",         "msvcp140",    "d3dcompiler_47",  "vcruntime140",
      "kurulum",      "oyun",     "ayarlar",       "IMG_2023",    "Ekran görüntüsü", "notlar",
      "citizen-game", "GTA5",     "steam_api64",   "libcef",      "ntdll",           "kernel32",
      "Fotoğraf",     "belge",    "Şarkı listesi", "index",       "manifest",        "icudtl",
      "resources",    "shader",   "font",          "readme",      "LICENSE",         "desktop",
      "thumbcache",   "explorer", "settings",      "appxmanifest"};
  static const char* const kExts[] = {".dll", ".exe", ".png", ".jpg", ".json", ".txt", ".dat",
                                      ".log", ".mui", ".sys", ".tmp", ".pak",  ".ini", ".xml",
                                      ".rpf", ".cab", ".bin", ".cat", ""};
  auto pick = [&](std::size_t k) {
    return std::uniform_int_distribution<std::size_t>(0, k - 1)(rng);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string s = kDirs[pick(std::size(kDirs))];
    s += kStems[pick(std::size(kStems))];
    if (pick(3) == 0) s += "_" + std::to_string(pick(100000));
    if (pick(6) == 0) s += std::string("-") + kStems[pick(std::size(kStems))];
    s += kExts[pick(std::size(kExts))];
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> matching() {
  return {"C:\\Users\\Ahmet\\Downloads\\RedEngine_loader.exe",
          "C:\\Program Files\\Cheat Engine 7.5\\cheatengine-x86_64.exe",
          "C:\\Users\\Ahmet\\Desktop\\kdmapper.exe",
          "C:\\Users\\Ahmet\\AppData\\Roaming\\aimbot.lua",
          "C:\\Tools\\x64dbg\\release\\x64\\x64dbg.exe",
          "C:\\Users\\Ahmet\\Downloads\\hile_menü.rar",
          "C:\\Tools\\processhacker-2.39-setup.exe",
          "C:\\Users\\Ahmet\\Downloads\\fivem cheat.zip",
          "C:\\Windows\\Temp\\iqvw64e.sys",
          "C:\\Users\\Ahmet\\Documents\\AutoHotkey\\recoil.ahk"};
}

// The names laid end to end in one buffer, in the order they are matched:
// in a scan each name was just produced by the folder listing and is in
// cache, so the benchmark should not pay a cache miss per name either.
struct NameSet {
  std::string bytes;
  std::vector<std::string_view> list;
};

const std::vector<std::string_view>& names() {
  static const NameSet all = [] {
    std::vector<std::string> v;
    walk("/usr", 60'000, v);
    std::mt19937_64 rng(42);
    auto win = windowsLike(38'000, rng);
    v.insert(v.end(), win.begin(), win.end());
    // About one name in a hundred matches.
    const auto hits = matching();
    for (std::size_t i = 0; i < v.size() / 100; ++i) v.push_back(hits[i % hits.size()]);
    std::shuffle(v.begin(), v.end(), rng);
    NameSet set;
    for (const auto& n : v) set.bytes += n;
    std::size_t at = 0;
    for (const auto& n : v) {
      set.list.emplace_back(set.bytes.data() + at, n.size());
      at += n.size();
    }
    return set;
  }();
  return all.list;
}

const Matcher& matcher() {
  static const Matcher m = ostriva::sig::Default();
  return m;
}

void BM_Oracle(benchmark::State& state) {
  const auto& ns = names();
  const Matcher& m = matcher();
  for (auto _ : state) {
    for (const auto& n : ns) {
      auto r = ostriva::sig::oracle::matchName(m, n);
      benchmark::DoNotOptimize(r.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ns.size()));
}
// Five repetitions each; the figures below take the fastest, which is the
// least disturbed by whatever else the machine is doing.
BENCHMARK(BM_Oracle)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Matcher(benchmark::State& state) {
  const auto& ns = names();
  const Matcher& m = matcher();
  for (auto _ : state) {
    for (const auto& n : ns) {
      auto r = m.MatchName(n);
      benchmark::DoNotOptimize(r.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ns.size()));
}
BENCHMARK(BM_Matcher)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Shows the usual table and keeps each benchmark's best time per name. CPU
// time rather than wall time: the machines this runs on are shared, and a
// thread that is not running is not matching.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const double ns = r.cpu_accumulated_time * 1e9 / static_cast<double>(r.iterations) /
                        static_cast<double>(names().size());
      auto [it, fresh] = nsPerName.emplace(r.run_name.function_name, ns);
      if (!fresh) it->second = std::min(it->second, ns);
    }
  }
  std::map<std::string, double> nsPerName;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::size_t matched = 0;
  for (const auto& n : names()) matched += matcher().MatchName(n).empty() ? 0 : 1;
  std::printf("names=%zu matching=%zu\n", names().size(), matched);
  std::fflush(stdout);

  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();
  auto oracle = rec.nsPerName.find("BM_Oracle");
  auto fast = rec.nsPerName.find("BM_Matcher");
  if (oracle == rec.nsPerName.end() || fast == rec.nsPerName.end()) {
    std::fprintf(stderr, "bench-match: both benchmarks must run\n");
    return 1;
  }
  std::printf("oracle_ns_per_name=%.2f\n", oracle->second);
  std::printf("matcher_ns_per_name=%.2f\n", fast->second);
  std::printf("match_speedup_vs_oracle=%.2f\n", oracle->second / fast->second);
  return 0;
}
