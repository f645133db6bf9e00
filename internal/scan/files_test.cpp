// The file scan over the in-memory file system: which files reach the file
// check and how often, what is skipped, the findings and their details,
// which files are digested, the deadline, and the queues between threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/scan/files.h"
#include "internal/scan/files_queue.h"
#include "internal/scan/testutil.h"
#include "internal/winsys/fake_files.h"
#include "internal/winsys/timetext.h"

namespace ostriva::scan {
namespace {

using model::Finding;
using ::testing::ElementsAre;
using testing::EnvVar;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using winsys::fake::Disk;

// Digests from the SHA-2 standard's examples: of "abc" and of nothing.
constexpr std::string_view kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

constexpr std::int64_t kDay = std::int64_t{24} * 3600;

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

sig::Matcher parse(std::string_view doc) {
  Result<sig::Matcher> m = sig::Parse(doc);
  EXPECT_TRUE(m.ok()) << m.error().text();
  return std::move(m).value();
}

// Every name holding "_zq" matches; two digests are known.
sig::Matcher zqList() {
  return parse(R"({"surum": 1, "imzalar": [
      {"id": "hepsi", "desen": ["_zq"]},
      {"id": "adcheat", "desen": ["adcheat"]},
      {"id": "hash-only"}],
    "hash": [{"sha256": ")" +
               std::string(kAbcDigest) + R"(", "imza": "adcheat"},
             {"sha256": ")" +
               std::string(kEmptyDigest) + R"(", "imza": "hash-only"}]})");
}

std::vector<Finding> findings(const Collector& c) {
  return c.Findings().value_or(std::vector<Finding>{});
}

std::set<std::string> values(const Collector& c) {
  std::set<std::string> out;
  for (const Finding& f : findings(c)) out.insert(f.Deger);
  return out;
}

std::vector<std::string> keys(const std::map<std::string, int>& m) {
  std::vector<std::string> out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

class FileScan : public ::testing::Test {
 protected:
  // Paths in these tests are Windows paths outside the home folder, so
  // they are reported as they are.
  EnvVar home{"USERPROFILE", "C:\\Users\\Ali"};
  EnvVar local{"LOCALAPPDATA", std::nullopt};
  EnvVar roaming{"APPDATA", std::nullopt};
  EnvVar temp{"TEMP", std::nullopt};
  FileStats stats;
};

// A drive-like tree: files at every depth, folders the scan must not enter,
// links, and every file name matching. Returns the files that the scan
// must examine.
std::set<std::string> driveTree(Disk& fs) {
  std::set<std::string> want;
  const auto scanned = [&](const std::string& path) {
    fs.file(path);
    want.insert(path);
  };
  scanned("C:\\root_zq.sys");
  for (int a = 0; a < 3; ++a) {
    const std::string da = "C:\\d" + std::to_string(a);
    scanned(da + "\\first_zq.txt");
    for (int b = 0; b < 7; ++b) {
      const std::string db = da + "\\s" + std::to_string(b);
      scanned(db + "\\second_zq.txt");
      for (int c = 0; c < 4; ++c) {
        const std::string dc = db + "\\t" + std::to_string(c);
        for (int d = 0; d < 3; ++d) {
          const std::string dd = dc + "\\u" + std::to_string(d);
          for (int k = 0; k < 5; ++k) scanned(dd + "\\f" + std::to_string(k) + "_zq.dat");
        }
        scanned(dc + "\\mid_zq.exe");
      }
    }
    // Not entered at any depth, nor followed; a package manager's tree is
    // known by npm's bookkeeping inside it.
    fs.file(da + "\\node_modules\\.package-lock.json");
    fs.file(da + "\\node_modules\\pkg\\index_zq.js");
    fs.file(da + "\\s1\\.git\\objects\\pack_zq.idx");
    fs.file(da + "\\s2\\t0\\u0\\System Volume Information\\x_zq.dat");
    fs.link(da + "\\s3\\link_zq.exe");
    fs.link(da + "\\s3\\t1\\linkdir_zq");
  }
  fs.file("C:\\$Recycle.Bin\\S-1-5-21\\deleted_zq.exe");
  return want;
}

// Every file of the tree reaches the file check exactly once, whatever the
// number of walkers and however small the queues: a file checked twice
// would be asked about twice, a lost one not at all.
class EveryFileOnce : public FileScan, public ::testing::WithParamInterface<FileScanLimits> {};

TEST_P(EveryFileOnce, ComparedWithTheTreesOwnCount) {
  Disk fs;
  const std::set<std::string> want = driveTree(fs);
  const sig::Matcher m = zqList();
  Collector c(1'000'000, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  EXPECT_TRUE(Files(Deadline(), roots, c, m, stats, fs, GetParam()));
  EXPECT_EQ(stats.Files.load(), static_cast<std::int64_t>(want.size()));
  std::map<std::string, int> once;
  for (const std::string& p : want) once[p] = 1;
  // Besides, each node_modules folder is asked once whether it is npm's.
  for (int a = 0; a < 3; ++a) {
    const std::string da = "C:\\d" + std::to_string(a);
    once[da + "\\package.json"] = 1;
    once[da + "\\node_modules\\.package-lock.json"] = 1;
  }
  EXPECT_EQ(fs.asked(), once);
  EXPECT_EQ(values(c), want);
  // Nothing was big enough to digest.
  EXPECT_EQ(stats.Hashed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, EveryFileOnce,
    ::testing::Values(FileScanLimits{}, FileScanLimits{.walkers = 1, .dirQueue = 1},
                      FileScanLimits{.walkers = 16, .dirQueue = 2, .hashQueue = 1}));

TEST_F(FileScan, SkippedFoldersFiveMExtrasLinksAndUnreadableFolders) {
  Disk fs;
  fs.file("C:\\eulen_root.exe")
      .file("C:\\Tools\\eulen_first.exe")
      .file("C:\\Windows\\WinSxS\\amd64_x\\eulen_sxs.dll")
      .file("C:\\Windows\\winsxs\\eulen_sxs2.dll")
      .file("C:\\Windows\\System32\\DriverStore\\FileRepository\\eulen.sys")
      .file("C:\\$RECYCLE.BIN\\S-1-5-21\\eulen_bin.exe")
      .file("C:\\Dev\\app\\src\\package.json")
      .file("C:\\Dev\\app\\src\\node_modules\\eulen\\index.js")
      .file("C:\\Dev\\app\\src\\node_modules\\eulen\\eulen.exe")
      .file("C:\\Users\\Ali\\AppData\\Roaming\\npm\\node_modules\\.package-lock.json")
      .file("C:\\Users\\Ali\\AppData\\Roaming\\npm\\node_modules\\x\\eulen_npm.exe")
      .file("C:\\Windows\\Installer\\eulen_msi.exe")
      // Folders that only bear those names are walked like any other.
      .file("C:\\Oyun\\node_modules\\eulen_hidden.exe")
      .file("C:\\Dev\\app\\src\\İnstaller\\eulen_i.exe")
      .file("C:\\Oyun\\Windows\\Installer\\eulen_setup.exe")
      .file("C:\\Dev\\app\\src\\eulen_src.lua")
      .file("C:\\Users\\Ali\\AppData\\Local\\FiveM\\FiveM.app\\mods\\eulen.rpf")
      .file("C:\\Users\\Ali\\AppData\\Local\\FiveM\\FiveM.app\\Plugins\\eulen.dll")
      .file("C:\\Users\\Ali\\AppData\\Local\\FiveM\\FiveM.app\\data\\eulen_data.bin")
      .file("C:\\fivem.APP\\mods\\eulen_top.rpf")
      .file("C:\\FiveM\\plugins\\eulen_plugins.dll")
      .file("C:\\Games\\mods\\eulen_mod.lua")
      .link("C:\\Tools\\eulen_link.exe")
      .unlistable("C:\\Games\\Locked")
      .file("C:\\Games\\Open\\eulen_open.exe");
  const sig::Matcher m = sig::Default();
  Collector c(1000, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_THAT(
      values(c),
      UnorderedElementsAreArray<std::string>(
          {"C:\\eulen_root.exe", "C:\\Tools\\eulen_first.exe", "C:\\Dev\\app\\src\\eulen_src.lua",
           "C:\\Oyun\\node_modules\\eulen_hidden.exe", "C:\\Dev\\app\\src\\İnstaller\\eulen_i.exe",
           "C:\\Oyun\\Windows\\Installer\\eulen_setup.exe",
           "%USERPROFILE%\\AppData\\Local\\FiveM\\FiveM.app\\data\\eulen_data.bin",
           "C:\\FiveM\\plugins\\eulen_plugins.dll", "C:\\Games\\mods\\eulen_mod.lua",
           "C:\\Games\\Open\\eulen_open.exe"}));
  EXPECT_EQ(stats.Files.load(), 11);
  // Passed-over folders are not even listed; links never are.
  const std::map<std::string, int> listed = fs.listed();
  for (const char* never :
       {"C:\\Windows\\WinSxS", "C:\\$RECYCLE.BIN", "C:\\Dev\\app\\src\\node_modules",
        "C:\\Users\\Ali\\AppData\\Roaming\\npm\\node_modules", "C:\\Windows\\Installer",
        "C:\\fivem.APP\\mods", "C:\\Users\\Ali\\AppData\\Local\\FiveM\\FiveM.app\\mods",
        "C:\\Windows\\System32\\DriverStore", "C:\\Tools\\eulen_link.exe"}) {
    EXPECT_EQ(listed.count(never), 0u) << never;
  }
  EXPECT_EQ(listed.count("C:\\Games\\Locked"), 1u);
}

TEST_F(FileScan, RootsInOrderAndAnUnreadableRootIsPassedOver) {
  Disk fs;
  fs.file("D:\\eulen_d.exe").file("E:\\x\\y\\z\\eulen_e.exe").unlistable("F:\\");
  const sig::Matcher m = sig::Default();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"F:\\", "Q:\\", "E:\\", "D:\\"};
  EXPECT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_EQ(values(c), (std::set<std::string>{"D:\\eulen_d.exe", "E:\\x\\y\\z\\eulen_e.exe"}));
  EXPECT_EQ(stats.Files.load(), 2);

  const std::vector<std::string> none;
  Disk untouched;
  EXPECT_TRUE(Files(Deadline(), none, c, m, stats, untouched));
  EXPECT_THAT(untouched.listed(), IsEmpty());
}

// The detail of a name finding: size and local date of the last change,
// from the listing where it has them, else by asking; empty when neither.
TEST_F(FileScan, NameFindingsCarrySizeAndDate) {
  // Noon UTC: the same calendar day in every time zone within eleven hours.
  constexpr std::int64_t kMarch15 = 1710504000;
  for (bool inListing : {false, true}) {
    SCOPED_TRACE(inListing ? "sizes in the listing" : "sizes asked for");
    Disk fs;
    fs.infoInListing = inListing;
    fs.file("C:\\a\\b\\eulen.exe", 5'000'000, kMarch15)
        .file("C:\\a\\b\\eulen0.txt", 0, kMarch15)
        .file("C:\\a\\b\\c\\eulen1023.txt", 1023, kMarch15)
        .file("C:\\a\\b\\c\\eulen1024.txt", 1024, kMarch15)
        .file("C:\\a\\b\\c\\plain.txt", 1024, kMarch15)
        .file("C:\\a\\b\\c\\eulen_unknown.txt", 10, kMarch15);
    if (!inListing) fs.refuse("C:\\a\\b\\c\\eulen_unknown.txt", winsys::PathState::Unknown);
    const sig::Matcher m = sig::Default();
    Collector c(15, allowedBy(m));
    const std::vector<std::string> roots = {"C:\\"};
    ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
    // The time is the file's last change in UTC, empty where it is unknown.
    const auto f = [](std::string path, std::string detail) {
      std::string when = detail.empty() ? "" : "2024-03-15T12:00:00Z";
      return Finding{"hile-eulen", "dosya", std::move(path), std::move(detail), false, when};
    };
    EXPECT_THAT(findings(c),
                // Depth first, folders entered where their names stand: "c" before
                // "eulen.exe".
                ElementsAre(f("C:\\a\\b\\c\\eulen1023.txt", "boyut 1023 B, değişiklik 2024-03-15"),
                            f("C:\\a\\b\\c\\eulen1024.txt", "boyut 1 KB, değişiklik 2024-03-15"),
                            f("C:\\a\\b\\c\\eulen_unknown.txt",
                              inListing ? "boyut 10 B, değişiklik 2024-03-15" : ""),
                            f("C:\\a\\b\\eulen.exe", "boyut 4 MB, değişiklik 2024-03-15"),
                            f("C:\\a\\b\\eulen0.txt", "boyut 0 B, değişiklik 2024-03-15")));
    // Size and time are never asked for a file that did not match.
    EXPECT_EQ(fs.asked().count("C:\\a\\b\\c\\plain.txt"), 0u);
    if (inListing) {
      EXPECT_THAT(fs.asked(), IsEmpty());
    }
  }
}

TEST(HumanSize, Units) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},        {1023, "1023 B"},  {1024, "1 KB"},      {1048575, "1023 KB"},
      {1048576, "1 MB"}, {5000000, "4 MB"}, {83886080, "80 MB"}, {1ull << 40, "1048576 MB"}};
  for (const auto& [n, s] : cases) EXPECT_EQ(humanSize(n), s) << n;
}

TEST(WalkerCount, TwiceTheProcessorsWithinFourAndSixteen) {
  const std::pair<unsigned, int> cases[] = {{0, 4},  {1, 4},  {2, 4},  {3, 6},
                                            {8, 16}, {9, 16}, {64, 16}};
  for (const auto& [cpus, n] : cases) EXPECT_EQ(walkerCount(cpus), n) << cpus;
}

// Which files are digested: the four extensions, sizes from 8192 bytes to
// 80 MiB inclusive, and either in a user's or temporary folder or changed
// less than 45 days ago.
TEST_F(FileScan, HashCandidates) {
  const std::int64_t now = nowSeconds();
  const std::int64_t old = now - 400 * kDay;
  const std::int64_t recent = now - 44 * kDay;
  struct Case {
    std::string path;
    std::uint64_t size;
    std::int64_t mtime;
    bool hashed;
  };
  const Case cases[] = {
      {"C:\\Users\\Ali\\Downloads\\a.exe", 8192, old, true},
      {"C:\\Users\\Ali\\Downloads\\b.exe", 8191, old, false},
      {"C:\\Games\\c.dll", 83'886'080, recent, true},
      {"C:\\Games\\d.dll", 83'886'081, recent, false},
      {"C:\\Games\\e.sys", 10000, now - 45 * kDay, false},
      {"C:\\Games\\f.ASI", 10000, recent, true},
      {"C:\\Games\\g.txt", 10000, recent, false},
      {"C:\\Games\\h.exe.bak", 10000, recent, false},
      {"C:\\Games\\noext", 10000, recent, false},
      {"C:\\Games\\Sub\\Deep\\i.Sys", 10000, now + kDay, true},
      {"C:\\Windows\\Temp\\j.exe", 10000, old, true},
      {"C:\\ProgramData\\AppData\\k.dll", 10000, old, true},
      {"C:\\Program Files\\Tool\\l.exe", 10000, old, false},
  };
  for (bool inListing : {false, true}) {
    SCOPED_TRACE(inListing ? "sizes in the listing" : "sizes asked for");
    Disk fs;
    fs.infoInListing = inListing;
    std::vector<std::string> want;
    for (const Case& k : cases) {
      fs.file(k.path, k.size, k.mtime, "content of " + k.path);
      if (k.hashed) want.push_back(k.path);
    }
    const sig::Matcher m = zqList();
    Collector c(15, allowedBy(m));
    FileStats st;
    const std::vector<std::string> roots = {"C:\\"};
    ASSERT_TRUE(Files(Deadline(), roots, c, m, st, fs));
    EXPECT_THAT(keys(fs.reads()), UnorderedElementsAreArray(want));
    EXPECT_EQ(st.Hashed.load(), static_cast<std::int64_t>(want.size()));
    EXPECT_THAT(findings(c), IsEmpty());
  }
}

// A cloud file whose content is not on the disk is matched by its name but
// never read: reading it would download it. The same file on the disk is
// digested.
TEST_F(FileScan, FilesWhoseContentIsNotOnTheDiskAreNeverRead) {
  Disk fs;
  fs.infoInListing = true;
  const std::int64_t t = nowSeconds();
  fs.file("C:\\Users\\Ali\\OneDrive\\adcheat_online.exe", 9000, t, "abc")
      .offline("C:\\Users\\Ali\\OneDrive\\adcheat_online.exe")
      .file("C:\\Users\\Ali\\OneDrive\\Sub\\renamed.dll", 9000, t, "abc")
      .offline("C:\\Users\\Ali\\OneDrive\\Sub\\renamed.dll")
      .file("C:\\Users\\Ali\\OneDrive\\Sub\\local.dll", 9000, t, "abc");
  const sig::Matcher m = zqList();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_THAT(keys(fs.reads()), ElementsAre("C:\\Users\\Ali\\OneDrive\\Sub\\local.dll"));
  EXPECT_EQ(stats.Hashed.load(), 1);
  EXPECT_EQ(values(c), (std::set<std::string>{"%USERPROFILE%\\OneDrive\\Sub\\local.dll",
                                              "%USERPROFILE%\\OneDrive\\adcheat_online.exe"}));
}

// Windows lets a name hold an unpaired surrogate, which UTF-8 cannot: the
// listing keeps it in its three-byte form, the in-memory disk knows the
// entries only under that form (as Windows knows them only under the exact
// UTF-16 name), and the scan reopens and reads them so; it matches and
// reports the name with U+FFFD in its place, as reports always showed it.
TEST_F(FileScan, NamesWithAnUnpairedSurrogateAreReopenedAsGiven) {
  const std::string exact = "gizli\xED\xA0\x80x";  // U+D800 alone
  const std::string shown = "gizli\xEF\xBF\xBDx";
  Disk fs;
  fs.infoInListing = true;
  const std::int64_t t = nowSeconds();
  fs.file("C:\\" + exact + "\\top_zq.txt")
      .file("C:\\a\\" + exact + "\\b\\deep_zq.txt")
      .file("C:\\a\\b\\name_zq" + exact + ".txt")
      .file("C:\\Users\\Ali\\" + exact + "\\renamed.dll", 9000, t, "abc");
  const sig::Matcher m = zqList();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_EQ(stats.Files.load(), 4);
  EXPECT_THAT(keys(fs.reads()), ElementsAre("C:\\Users\\Ali\\" + exact + "\\renamed.dll"));
  EXPECT_EQ(values(c), (std::set<std::string>{"C:\\" + shown + "\\top_zq.txt",
                                              "C:\\a\\" + shown + "\\b\\deep_zq.txt",
                                              "C:\\a\\b\\name_zq" + shown + ".txt",
                                              "%USERPROFILE%\\" + shown + "\\renamed.dll"}));
}

TEST_F(FileScan, BuiltInListHasNoDigestsSoNothingIsRead) {
  Disk fs;
  fs.file("C:\\Users\\Ali\\x.exe", 10000, nowSeconds(), "abc");
  const sig::Matcher m = sig::Default();
  ASSERT_EQ(m.HashCount(), 0u);
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_THAT(fs.reads(), IsEmpty());
  EXPECT_EQ(stats.Hashed.load(), 0);
}

// A digest match is a finding of its own under the digest's signature; when
// the name already gave that signature for the path, the collector merges
// the two. A file that cannot be read is not counted as digested.
TEST_F(FileScan, DigestMatches) {
  Disk fs;
  const std::int64_t t = nowSeconds();
  fs.file("C:\\Games\\adcheat1.exe", 9000, t, "abc")
      .file("C:\\Games\\Sub\\adcheat2.exe", 9000, t, "")
      .file("C:\\Games\\Sub\\renamed.dll", 9000, t, "abc")
      .file("C:\\Games\\Sub\\gone.dll", 9000, t, "abc")
      .refuse("C:\\Games\\Sub\\gone.dll", winsys::PathState::Unknown);
  fs.infoInListing = true;
  const sig::Matcher m = zqList();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs));
  EXPECT_EQ(stats.Hashed.load(), 3);
  const std::string abc = "SHA-256 bilinen hile dosyasıyla aynı: ba7816bf8f01cfea…";
  const std::string empty = "SHA-256 bilinen hile dosyasıyla aynı: e3b0c44298fc1c14…";
  std::vector<Finding> got = findings(c);
  std::sort(got.begin(), got.end(), [](const Finding& a, const Finding& b) {
    return std::tie(a.Deger, a.Imza) < std::tie(b.Deger, b.Imza);
  });
  // Name and digest findings alike carry the file's last change.
  const std::string when = winsys::utcText(t);
  std::vector<Finding> want = {
      {"adcheat", "dosya", "C:\\Games\\Sub\\adcheat2.exe", "", false, when},
      {"hash-only", "dosya", "C:\\Games\\Sub\\adcheat2.exe", empty, false, when},
      {"adcheat", "dosya", "C:\\Games\\Sub\\renamed.dll", abc, false, when},
      {"adcheat", "dosya", "C:\\Games\\adcheat1.exe", "", false, when},
  };
  // The name findings' details are the size and date; only their presence
  // matters here.
  for (Finding& f : got) {
    if (f.Detay.starts_with("boyut 8 KB, değişiklik ")) f.Detay.clear();
  }
  EXPECT_EQ(got, want);
}

// However many candidates there are, at most 6000 paths are queued for
// hashing in one scan. The queue is made large enough here that only the
// limit can refuse a path.
TEST_F(FileScan, AtMostSixThousandFilesAreQueuedForHashing) {
  Disk fs;
  fs.infoInListing = true;
  const std::int64_t t = nowSeconds();
  for (int a = 0; a < 61; ++a) {
    for (int b = 0; b < 100; ++b) {
      fs.file("C:\\d\\" + std::to_string(a) + "\\x\\f" + std::to_string(b) + ".dll", 8192, t, "x");
    }
  }
  const sig::Matcher m = zqList();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  ASSERT_TRUE(Files(Deadline(), roots, c, m, stats, fs, {.hashQueue = 10000}));
  EXPECT_EQ(stats.Files.load(), 6100);
  EXPECT_EQ(stats.Hashed.load(), 6000);
  EXPECT_EQ(fs.reads().size(), 6000u);
}

// Nothing waits for the hash threads: with both stuck in a read and their
// queue full, the walk goes on and the files that find no room are not
// digested. (A producer that waited for room would never finish.)
TEST_F(FileScan, AFullHashQueueDropsFiles) {
  Disk fs;
  fs.infoInListing = true;
  const std::int64_t t = nowSeconds();
  for (int i = 0; i < 9; ++i) fs.file("C:\\a" + std::to_string(i) + ".exe", 9000, t, "x");
  fs.file("C:\\zz.txt");
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  fs.onRead = [&](std::string_view) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
  };
  const sig::Matcher m = zqList();
  Collector c(15, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  bool complete = false;
  std::thread scan([&] { complete = Files(Deadline(), roots, c, m, stats, fs, {.hashQueue = 2}); });
  // The drive root's files are checked in name order on one thread, and the
  // count is published once the root is done: every offer has been made.
  while (stats.Files.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    const std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  scan.join();
  EXPECT_TRUE(complete);
  // Two in the queue, at most one more in the hands of each hash thread.
  EXPECT_GE(stats.Hashed.load(), 2);
  EXPECT_LE(stats.Hashed.load(), 4);
}

// The enumeration of the top two levels never looks at the deadline; the
// walkers and hash threads do, so with a deadline already past nothing
// below the second level is listed and nothing is digested.
TEST_F(FileScan, PastDeadlineLeavesOnlyTheTopTwoLevels) {
  Disk fs;
  const std::set<std::string> all = driveTree(fs);
  const std::int64_t t = nowSeconds();
  fs.file("C:\\top.exe", 9000, t, "abc").file("C:\\d0\\first.dll", 9000, t, "abc");
  fs.infoInListing = true;
  const sig::Matcher m = zqList();
  Collector c(1'000'000, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  EXPECT_FALSE(
      Files(Deadline(Deadline::Clock::now() - std::chrono::seconds(1)), roots, c, m, stats, fs));
  std::set<std::string> top;
  for (const std::string& p : all) {
    if (std::count(p.begin(), p.end(), '\\') <= 2) top.insert(p);
  }
  EXPECT_EQ(values(c), top);
  EXPECT_EQ(stats.Files.load(), static_cast<std::int64_t>(top.size()) + 2);
  EXPECT_EQ(stats.Hashed.load(), 0);
  EXPECT_THAT(fs.reads(), IsEmpty());
  for (const auto& [path, n] : fs.listed()) {
    EXPECT_LE(std::count(path.begin(), path.end(), '\\'), 2) << path;
  }
}

// A deadline that passes during the walk: the scan reports it, keeps what
// it found, and checked fewer files than the tree holds. The clock here
// advances by one millisecond each time it is read.
TEST_F(FileScan, DeadlineDuringTheWalk) {
  Disk fs;
  const std::set<std::string> all = driveTree(fs);
  std::atomic<std::int64_t> ticks{0};
  const Deadline deadline(Deadline::Clock::time_point(std::chrono::milliseconds(60)), [&ticks] {
    return Deadline::Clock::time_point(std::chrono::milliseconds(ticks.fetch_add(1)));
  });
  const sig::Matcher m = zqList();
  Collector c(1'000'000, allowedBy(m));
  const std::vector<std::string> roots = {"C:\\"};
  EXPECT_FALSE(Files(deadline, roots, c, m, stats, fs));
  const std::int64_t checked = stats.Files.load();
  EXPECT_LT(checked, static_cast<std::int64_t>(all.size()));
  EXPECT_EQ(static_cast<std::int64_t>(values(c).size()), checked);
  for (const std::string& v : values(c)) EXPECT_EQ(all.count(v), 1u) << v;
}

TEST(BoundedQueue, RefusesWhenFullOrPastItsLimitAndDrainsAfterClose) {
  detail::BoundedQueue<int> q(2, 3);
  int a = 1, b = 2, c = 3, d = 4;
  EXPECT_TRUE(q.tryPush(a));
  EXPECT_TRUE(q.tryPush(b));
  EXPECT_FALSE(q.tryPush(c));  // full
  EXPECT_EQ(q.pop(), 1);
  EXPECT_TRUE(q.tryPush(c));
  EXPECT_EQ(q.pop(), 2);
  EXPECT_FALSE(q.tryPush(d));  // room, but three taken already
  EXPECT_EQ(q.accepted(), 3);
  q.close();
  EXPECT_EQ(q.pop(), 3);
  EXPECT_EQ(q.pop(), std::nullopt);
  q.push(5);  // dropped
  EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesWaitingConsumers) {
  detail::BoundedQueue<int> q(4);
  std::vector<std::thread> consumers;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    consumers.emplace_back([&] {
      while (q.pop()) {
      }
      ++ended;
    });
  }
  q.push(1);
  q.close();
  for (std::thread& t : consumers) t.join();
  EXPECT_EQ(ended.load(), 3);
}

TEST(BoundedQueue, ProducerWaitsForRoomAndNothingIsLost) {
  detail::BoundedQueue<int> q(1);
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) q.push(i);
    q.close();
  });
  int next = 0;
  while (std::optional<int> v = q.pop()) EXPECT_EQ(*v, next++);
  producer.join();
  EXPECT_EQ(next, 1000);
}

TEST(HashFile, DigestOfTheContentOrNothing) {
  Disk fs;
  fs.file("C:\\abc.bin", 3, 0, "abc").file("C:\\locked.bin", 3, 0, "abc");
  fs.refuse("C:\\locked.bin", winsys::PathState::Unknown);
  EXPECT_EQ(hashFile(fs, "C:\\abc.bin"), std::string(kAbcDigest));
  EXPECT_EQ(hashFile(fs, "C:\\locked.bin"), std::nullopt);
  EXPECT_EQ(hashFile(fs, "C:\\missing.bin"), std::nullopt);
}

}  // namespace
}  // namespace ostriva::scan
