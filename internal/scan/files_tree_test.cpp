// The file scan and the FiveM step over a real folder tree. Under Wine the
// tree is built on a drive of its own (T:, mapped by testdata/wine-drive.sh
// to a folder of the prefix), so that the scan starts at a drive root as it
// does on a player's machine; natively, and when run by hand, it is a
// temporary folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/scan/files.h"
#include "internal/scan/modules.h"
#include "internal/scan/testutil.h"
#ifdef _WIN32
#include "internal/text/text.h"
#endif
#include "internal/winsys/fake_system.h"
#include "internal/winsys/sha256.h"

namespace ostriva::scan {
namespace {

namespace fs = std::filesystem;
using model::Finding;
using ::testing::ElementsAre;
using testing::EnvVar;
using testing::TempDir;
using ::testing::UnorderedElementsAreArray;
using testing::utf8;

// Where the tree is built: the test drive's root, or a temporary folder.
class Root {
 public:
  Root() {
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_directory("T:\\", ec)) {
      path_ = "T:\\";
      return;
    }
#endif
    temp_ = std::make_unique<TempDir>();
    path_ = temp_->str();
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() {
    if (temp_) return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec)) fs::remove_all(e.path(), ec);
  }
  const std::string& str() const { return path_; }
  // `rel` (slash-separated) below the root, in the system's form.
  std::string at(std::string_view rel) const {
    return utf8((testing::fromUtf8(path_) / testing::fromUtf8(rel)).make_preferred());
  }
  void write(std::string_view rel, std::string_view content) const {
    const fs::path p = testing::fromUtf8(at(rel));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void age(std::string_view rel, std::chrono::seconds since1970) const {
    fs::last_write_time(testing::fromUtf8(at(rel)),
                        std::chrono::file_clock::from_sys(
                            std::chrono::sys_time<fs::file_time_type::duration>(since1970)));
  }

 private:
  std::unique_ptr<TempDir> temp_;
  std::string path_;
};

// A file as big as the scan digests at least, different for each seed.
std::string executable(char seed) {
  std::string s(9000, seed);
  for (std::size_t i = 0; i < s.size(); i += 97) s[i] = static_cast<char>(i);
  return s;
}

std::vector<Finding> findings(const Collector& c) {
  return c.Findings().value_or(std::vector<Finding>{});
}

#ifdef __linux__
std::size_t threadCount() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}
#endif

// Noon UTC, 2024-03-15: the same day in every time zone within eleven hours.
constexpr std::chrono::seconds kMarch15{1710504000};
// kMarch15 as findings carry a file's time.
constexpr const char* kNoon = "2024-03-15T12:00:00Z";

TEST(RealTree, ScanFindsNamesAndDigestsAndSkipsWhatItMust) {
  Root root;
  ::testing::Test::RecordProperty("root", root.str());
  const std::string sep(1, winsys::systemFileSystem()->separator());
  EnvVar home{"USERPROFILE", root.at("Users/Ali")};
  EnvVar local{"LOCALAPPDATA", std::nullopt};
  EnvVar roaming{"APPDATA", std::nullopt};
  EnvVar temp{"TEMP", std::nullopt};

  std::vector<std::string> scanned;
  const auto file = [&](std::string_view rel, std::string_view content, bool counts = true) {
    root.write(rel, content);
    if (counts) scanned.push_back(root.at(rel));
  };
  file("eulen_root.txt", "12345");
  file("Tools/readme.txt", "");
  file("Users/Ali/AppData/Local/Temp/x/loader.exe", executable('L'));
  file("Program Files/Tool/new.exe", executable('N'));
  file("Program Files/Tool/old.exe", executable('O'));
  file("a/b/c/d/e/eulen_deep.txt", "123");
  file("Windows/WinSxS/amd64_x/eulen_sxs.dll", "", false);
  file("a/b/package.json", "{}");
  file("a/b/node_modules/eulen/index.js", "", false);
  file("Games/FiveM.app/plugins/eulen.dll", "", false);
  root.age("eulen_root.txt", kMarch15);
  root.age("a/b/c/d/e/eulen_deep.txt", kMarch15);
  root.age("Users/Ali/AppData/Local/Temp/x/loader.exe", kMarch15);  // hashed whatever its age
  root.age("Program Files/Tool/old.exe", kMarch15);
#ifndef _WIN32
  fs::create_symlink(root.at("eulen_root.txt"), root.at("a/eulen_link.txt"));
  fs::create_directory_symlink(root.at("a/b"), root.at("a/b/c/loop"));
#endif

  // The list knows the loader by its digest.
  const std::string digest = winsys::hex(winsys::sha256(executable('L')).value());
  Result<sig::Matcher> parsed = sig::Parse(R"({"surum": 2, "imzalar": [
      {"id": "hile-eulen", "desen": ["eulen"]}, {"id": "hile-yukleyici"}],
    "hash": [{"sha256": ")" + digest + R"(", "imza": "hile-yukleyici"}]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  const sig::Matcher& m = parsed.value();
  Collector c(15, allowedBy(m));
  FileStats stats;
  const std::vector<std::string> roots = {root.str()};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats));

  EXPECT_EQ(stats.Files.load(), static_cast<std::int64_t>(scanned.size()));
  // The loader (user folder) and the new program (recent); the old one only
  // where the tree itself lies in a user's folder (a temporary folder under
  // Wine when run without the test drive).
  const bool oldInUserArea = InUserArea(root.at("Program Files/Tool/old.exe"));
  EXPECT_EQ(stats.Hashed.load(), oldInUserArea ? 3 : 2);
  EXPECT_THAT(
      findings(c),
      UnorderedElementsAreArray<Finding>({
          {"hile-eulen", "dosya", Mask(root.at("eulen_root.txt")),
           "boyut 5 B, değişiklik 2024-03-15", false, kNoon},
          {"hile-eulen", "dosya", Mask(root.at("a/b/c/d/e/eulen_deep.txt")),
           "boyut 3 B, değişiklik 2024-03-15", false, kNoon},
          {"hile-yukleyici", "dosya",
           "%USERPROFILE%" + sep + "AppData" + sep + "Local" + sep + "Temp" + sep + "x" + sep +
               "loader.exe",
           "SHA-256 bilinen hile dosyasıyla aynı: " + digest.substr(0, 16) + "…", false, kNoon},
      }));
}

#ifdef _WIN32
// Creates the folders and the file of `rel` (backslash-separated) below
// `root` through the "\\?\" form, which keeps every name exactly as given:
// a trailing dot or blank.
bool createExact(const std::string& root, const std::u16string& rel, std::string_view content) {
  std::u16string path = u"\\\\?\\" + text::toUtf16(root);
  if (path.back() != u'\\') path += u'\\';
  std::size_t at = 0;
  for (std::size_t sep = rel.find(u'\\'); sep != std::u16string::npos; sep = rel.find(u'\\', at)) {
    path += rel.substr(at, sep - at);
    if (!CreateDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    path += u'\\';
    at = sep + 1;
  }
  path += rel.substr(at);
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr) &&
                  n == content.size();
  CloseHandle(h);
  return ok;
}

// Removes the folder `path` ("\\?\" form) and everything below it: the
// standard library's paths cannot name what createExact makes.
void removeExact(const std::u16string& path) {
  WIN32_FIND_DATAW fd;
  const std::u16string pattern = path + u"\\*";
  HANDLE h = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern.c_str()), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(reinterpret_cast<const char16_t*>(fd.cFileName));
      if (name == u"." || name == u"..") continue;
      const std::u16string child = path + u"\\" + name;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeExact(child);
      } else {
        DeleteFileW(reinterpret_cast<const wchar_t*>(child.c_str()));
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str()));
}

// Names that Windows' ordinary path rules would change: a folder whose name
// ends in a dot or a blank would be opened as the name without it. The scan
// reopens each as the listing gave it, at the top two levels and in the
// walk, and digests what lies inside. (Names with an unpaired surrogate,
// which Wine cannot make, are shown over the in-memory disk.)
TEST(RealTree, NamesThatWindowsPathRulesWouldChange) {
  Root root;
  EnvVar home{"USERPROFILE", root.at("Users/Ali")};
  EnvVar local{"LOCALAPPDATA", std::nullopt};
  EnvVar roaming{"APPDATA", std::nullopt};
  EnvVar temp{"TEMP", std::nullopt};
  const std::u16string cases[] = {
      u"hide.\\eulen_top.txt",          u"a\\hide.\\eulen_dot.txt",
      u"a\\b\\blank \\eulen_blank.txt", u"a\\b\\c..\\d\\eulen_dots.txt",
      u"Users\\Ali\\x.\\gizli.exe",
  };
  // Removed before the root is emptied, which would not get past them.
  struct Cleanup {
    std::u16string root;
    ~Cleanup() {
      for (const char16_t* top : {u"hide.", u"a", u"Users"}) removeExact(root + top);
    }
  } cleanup{u"\\\\?\\" + text::toUtf16(root.str())};
  if (cleanup.root.back() != u'\\') cleanup.root += u'\\';
  for (const std::u16string& rel : cases) {
    ASSERT_TRUE(createExact(root.str(), rel, executable('G')))
        << "cannot create " << text::fromUtf16(rel) << ": error " << GetLastError();
  }
  const std::string digest = winsys::hex(winsys::sha256(executable('G')).value());
  Result<sig::Matcher> parsed = sig::Parse(R"({"surum": 2, "imzalar": [
      {"id": "hile-eulen", "desen": ["eulen"]}, {"id": "hile-gizli"}],
    "hash": [{"sha256": ")" + digest + R"(", "imza": "hile-gizli"}]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  const sig::Matcher& m = parsed.value();
  Collector c(15, allowedBy(m));
  FileStats stats;
  const std::vector<std::string> roots = {root.str()};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats));

  std::set<std::string> named, hashed;
  for (const Finding& f : findings(c)) (f.Imza == "hile-eulen" ? named : hashed).insert(f.Deger);
  std::set<std::string> wantNamed;
  for (const std::u16string& rel : cases) {
    const std::string shown = text::fromUtf16(rel);
    if (shown.find("eulen") != std::string::npos) wantNamed.insert(Mask(root.at(shown)));
  }
  EXPECT_EQ(named, wantNamed);
  EXPECT_EQ(hashed, (std::set<std::string>{"%USERPROFILE%\\x.\\gizli.exe"}));
  EXPECT_EQ(stats.Files.load(), static_cast<std::int64_t>(std::size(cases)));
}
#endif

TEST(RealTree, GameFolderWithPlugins) {
  Root root;
  EnvVar home{"USERPROFILE", root.at("Users/Ali")};
  for (std::string_view name :
       {"GTA5.exe", "dinput8.dll", "ScriptHookV.dll", "OpenIV.asi", "TrainerV.asi"}) {
    root.write("Games/Grand Theft Auto V/" + std::string(name), "x");
  }
  fs::create_directories(testing::fromUtf8(root.at("Games/Grand Theft Auto V/mods")));
  winsys::fake::Registry reg;
  reg.key(winsys::Hive::LocalMachine, "SOFTWARE\\Rockstar Games\\Grand Theft Auto V",
          winsys::kView32)
      .str("InstallFolder", root.at("Games/Grand Theft Auto V"));
  winsys::fake::Env env;
  const sig::Matcher m = sig::Default();
  Collector c(15, allowedBy(m));
  const FiveMResult r = FiveM(c, m, reg, env, *winsys::systemFileSystem());
  EXPECT_EQ(r.row.Durum, "tamam");
  EXPECT_EQ(r.count, 6);
  EXPECT_EQ(r.record.GTAYolu, Mask(root.at("Games/Grand Theft Auto V")));
  const auto at = [&](std::string_view name) {
    return Mask(root.at("Games/Grand Theft Auto V/" + std::string(name)));
  };
  const std::string loader = "GTA V klasöründe ASI yükleyici / ScriptHook";
  EXPECT_THAT(
      findings(c),
      ElementsAre(
          Finding{"kural-gta-asi-dosya", "fivem", at("OpenIV.asi"), ".asi eklentisi", false, ""},
          Finding{"kural-gta-asi", "fivem", at("ScriptHookV.dll"), loader, false, ""},
          Finding{"kural-gta-asi-dosya", "fivem", at("TrainerV.asi"), ".asi eklentisi", false, ""},
          Finding{"kural-gta-asi", "fivem", at("dinput8.dll"), loader, false, ""}));
}

// A file system that holds up the listing of folders named "stall" until
// the scan's deadline has passed, so that the deadline is sure to fall in
// the middle of a walk on the real clock.
class Stalling final : public winsys::FileSystem {
 public:
  Stalling(winsys::FileSystem& real, const Deadline& d) : real_(real), deadline_(d) {}
  char separator() const override { return real_.separator(); }
  bool list(const std::string& path, winsys::DirBuffer& out) override {
    if (path.ends_with("stall")) {
      // Bounded, so that a scan that never sets its deadline fails instead
      // of hanging.
      for (int i = 0; i < 30000 && !deadline_.passed(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return real_.list(path, out);
  }
  winsys::PathState info(std::string_view path, winsys::FileInfo* out) override {
    return real_.info(path, out);
  }
  bool read(std::string_view path,
            const std::function<void(std::span<const char>)>& sink) override {
    return real_.read(path, sink);
  }

 private:
  winsys::FileSystem& real_;
  const Deadline& deadline_;
};

TEST(RealTree, DeadlineEndsTheScanAndEveryThreadWithIt) {
  Root root;
  for (int i = 0; i < 50; ++i) root.write("A/stall/f" + std::to_string(i) + ".txt", "");
  for (int i = 0; i < 50; ++i) root.write("A/B/C/g" + std::to_string(i) + ".txt", "");
  root.write("A/top.txt", "");
#ifdef __linux__
  const std::size_t threadsBefore = threadCount();
#endif
  const auto at = Deadline::Clock::now() + std::chrono::milliseconds(300);
  const Deadline deadline(at);
  auto real = winsys::systemFileSystem();
  Stalling files(*real, deadline);
  const sig::Matcher m = sig::Default();
  Collector c(15, allowedBy(m));
  FileStats stats;
  const std::vector<std::string> roots = {root.str()};
  const bool complete = Files(deadline, roots, c, m, stats, files);
  const auto late = Deadline::Clock::now();
  EXPECT_FALSE(complete);
  // The stalled folder was listed only after the deadline: none of its
  // files was checked. Everything else may or may not have been.
  EXPECT_GE(stats.Files.load(), 1);
  EXPECT_LE(stats.Files.load(), 51);
#ifdef __linux__
  EXPECT_EQ(threadCount(), threadsBefore);
#endif
  // For the record only: how long after the deadline the scan returned.
  ::testing::Test::RecordProperty(
      "returned_ms_after_deadline",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(late - at).count()));
}

TEST(RealTree, HashFileReadsTheWholeFile) {
  TempDir t;
  t.write("abc.bin", "abc");
  t.write("big.bin", std::string(300000, 'q'));
  EXPECT_EQ(hashFile(t.at("abc.bin")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hashFile(t.at("big.bin")),
            winsys::hex(winsys::sha256(std::string(300000, 'q')).value()));
  EXPECT_EQ(hashFile(t.at("missing.bin")), std::nullopt);
}

}  // namespace
}  // namespace ostriva::scan
