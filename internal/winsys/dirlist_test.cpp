/*
 * Tests systemFileSystem against real temporary folders: entry kinds, symbolic links, listings
 * that need several system calls, failed listings, info and read. Tests DirBuffer's ordering,
 * rewinding and UTF-16 conversion, classifyWindowsEntry, the exact-name round trip through
 * appendUtf16, joinPath and Sha256 through direct calls. Paths pass between std::filesystem and
 * UTF-8 strings through u8string, so non-ASCII names reach the system byte for byte. Listings are
 * gathered into maps keyed by name, because list keeps the system's order.
 */
#include "internal/winsys/dirlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "internal/winsys/sha256.h"

namespace ostriva::winsys {
namespace {

namespace fs = std::filesystem;

// u8string yields char8_t; copying it byte for byte into std::string keeps UTF-8 whatever the
// locale's narrow encoding is.
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}
fs::path fromUtf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A fresh folder under the temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // A number from random_device names the folder, so separate test runs do not share one.
    path_ = fs::temp_directory_path() / ("ostriva-dirlist-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return utf8(path_); }
  std::string at(std::string_view name) const { return utf8(path_ / fromUtf8(name)); }
  void write(std::string_view name, std::string_view content) const {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the test goes on; binary mode writes the bytes unchanged.
    std::ofstream(path_ / fromUtf8(name), std::ios::binary) << content;
  }

 private:
  fs::path path_;
};

struct Listed {
  EntryKind kind;
  bool hasInfo;
  std::uint64_t size;
};

// Starts from an empty buffer and stores list's result in *ok. Entries with equal names would
// collapse into one key, so a size check counts distinct names.
std::map<std::string, Listed> listing(FileSystem& sys, const std::string& path, bool* ok) {
  DirBuffer buf;
  *ok = sys.list(path, buf);
  std::map<std::string, Listed> out;
  for (std::size_t i = 0; i < buf.size(); ++i) {
    out[std::string(buf.name(i))] = {buf[i].kind, buf[i].hasInfo, buf[i].size};
  }
  return out;
}

TEST(SystemFileSystem, ListsKindsAndNamesOfAFolder) {
  TempDir t;
  // Non-ASCII letters and a symbol make the name's UTF-8 pass to the system and back from the
  // listing. Five bytes of content give a known size.
  const std::string unicode = "şİğ-çalıştır ✓.exe";
  t.write(unicode, "12345");
  t.write("empty.txt", "");
  fs::create_directory(t.path() / "sub");
  auto sys = systemFileSystem();
  bool ok = false;
  const auto got = listing(*sys, t.str(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at(unicode).kind, EntryKind::File);
  EXPECT_EQ(got.at("empty.txt").kind, EntryKind::File);
  EXPECT_EQ(got.at("sub").kind, EntryKind::Directory);
  // Where the listing brings sizes along, they are the files' own.
  if (got.at(unicode).hasInfo) {
    // Only a listing that carries sizes, as the Windows one does, reaches these checks; on Linux
    // hasInfo stays false.
    EXPECT_EQ(got.at(unicode).size, 5u);
    EXPECT_EQ(got.at("empty.txt").size, 0u);
  }
}

#ifndef _WIN32
// Each link comes out as Link whatever it points to, because d_type or fstatat without following
// reports the link itself.
TEST(SystemFileSystem, SymbolicLinksAreListedAsLinks) {
  TempDir t;
  fs::create_directory(t.path() / "target");
  t.write("file", "x");
  fs::create_directory_symlink(t.path() / "target", t.path() / "dirlink");
  fs::create_symlink(t.path() / "file", t.path() / "filelink");
  // A link whose target never exists is still a Link: nothing follows it.
  fs::create_symlink(t.path() / "nowhere", t.path() / "dangling");
  auto sys = systemFileSystem();
  bool ok = false;
  const auto got = listing(*sys, t.str(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(got.at("dirlink").kind, EntryKind::Link);
  EXPECT_EQ(got.at("filelink").kind, EntryKind::Link);
  EXPECT_EQ(got.at("dangling").kind, EntryKind::Link);
  EXPECT_EQ(got.at("target").kind, EntryKind::Directory);
}
#endif

// Each name is about 57 bytes, so a record is about 80 bytes, and 1500 of them make about 120000
// bytes. That is more than the 64 KiB that one getdents64 call fills, so the listing has to
// continue across calls.
TEST(SystemFileSystem, ManyEntriesTakeSeveralReadsAndAllArrive) {
  TempDir t;
  // Long names, so that the listing needs more than one system call.
  constexpr int kFiles = 1500;
  for (int i = 0; i < kFiles; ++i) {
    t.write("a-rather-long-file-name-to-fill-the-listing-buffer-" + std::to_string(i) + ".dat", "");
  }
  auto sys = systemFileSystem();
  DirBuffer buf;
  // list appends, so an entry already in the buffer stays first.
  buf.add("kept-before", EntryKind::File);
  ASSERT_TRUE(sys->list(t.str(), buf));
  ASSERT_EQ(buf.size(), static_cast<std::size_t>(kFiles) + 1);
  EXPECT_EQ(buf.name(0), "kept-before");
  std::vector<std::string> names;
  for (std::size_t i = 1; i < buf.size(); ++i) names.emplace_back(buf.name(i));
  std::sort(names.begin(), names.end());
  // With the count equal to 1501 and no name repeated after sorting, every file arrived exactly
  // once across the calls.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

// "." and ".." are skipped, so an empty folder lists nothing and still returns true.
TEST(SystemFileSystem, EmptyFolderListsAsEmpty) {
  TempDir t;
  auto sys = systemFileSystem();
  bool ok = false;
  EXPECT_TRUE(listing(*sys, t.str(), &ok).empty());
  EXPECT_TRUE(ok);
}

TEST(SystemFileSystem, FailedListingLeavesTheBufferAsItWas) {
  TempDir t;
  t.write("plain", "x");
  auto sys = systemFileSystem();
  // Three failures: a missing folder, a plain file opened as a folder, and a path under a missing
  // folder. In each case open fails before any entry is added.
  for (const std::string& path : {t.at("missing"), t.at("plain"), t.at("missing/deeper")}) {
    SCOPED_TRACE(path);
    DirBuffer buf;
    buf.add("before", EntryKind::Directory);
    EXPECT_FALSE(sys->list(path, buf));
    ASSERT_EQ(buf.size(), 1u);
    EXPECT_EQ(buf.name(0), "before");
  }
}

TEST(SystemFileSystem, InfoTellsKindSizeTimeAndMissingPaths) {
  TempDir t;
  t.write("data.bin", std::string(10000, 'z'));
  fs::create_directory(t.path() / "folder");
  // A time well in the past, to the second.
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1500000000));
  fs::last_write_time(
      t.path() / "data.bin",
      std::chrono::file_clock::from_sys(std::chrono::sys_time<fs::file_time_type::duration>(when)));
  auto sys = systemFileSystem();

  FileInfo fi;
  ASSERT_EQ(sys->info(t.at("data.bin"), &fi), PathState::Exists);
  EXPECT_EQ(fi.kind, EntryKind::File);
  EXPECT_EQ(fi.size, 10000u);
  EXPECT_EQ(fi.mtime, 1500000000);

  ASSERT_EQ(sys->info(t.at("folder"), &fi), PathState::Exists);
  EXPECT_EQ(fi.kind, EntryKind::Directory);

  EXPECT_EQ(sys->info(t.at("gone.exe"), &fi), PathState::Missing);
  // A missing parent folder still gives Missing and not Unknown.
  EXPECT_EQ(sys->info(t.at("gone/deeper.exe"), &fi), PathState::Missing);

  // The listing's own size and time, where it has them, agree.
  DirBuffer buf;
  ASSERT_TRUE(sys->list(t.str(), buf));
  for (std::size_t i = 0; i < buf.size(); ++i) {
    // Only a listing that brought its own size and time is compared.
    if (buf.name(i) == "data.bin" && buf[i].hasInfo) {
      EXPECT_EQ(buf[i].size, 10000u);
      EXPECT_EQ(buf[i].mtime, 1500000000);
    }
  }
}

TEST(SystemFileSystem, ReadDeliversTheWholeContent) {
  TempDir t;
  std::string content;
  // 200000 bytes is three full 64 KiB reads (196608 bytes) and a last piece of 3392 bytes. Since
  // the bytes vary, a lost or reordered piece would change the result.
  for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 7 + i / 256);
  t.write("big", content);
  t.write("none", "");
  auto sys = systemFileSystem();
  std::string got;
  ASSERT_TRUE(
      sys->read(t.at("big"), [&](std::span<const char> b) { got.append(b.data(), b.size()); }));
  EXPECT_EQ(got, content);
  got.clear();
  EXPECT_TRUE(
      sys->read(t.at("none"), [&](std::span<const char> b) { got.append(b.data(), b.size()); }));
  EXPECT_EQ(got, "");
  // open fails, so read returns false and the sink is never called.
  EXPECT_FALSE(sys->read(t.at("missing"), [](std::span<const char>) {}));
}

// In byte order, "B" (0x42) sorts before "a" (0x61), "a" before "a.exe" because it is a prefix,
// and "é" after all of them, since its lead byte 0xC3 is above ASCII. The entry before `first`
// stays in place even though it sorts last.
TEST(DirBuffer, SortsByteOrderFromAPointAndRewinds) {
  DirBuffer b;
  b.add("z-first-listing", EntryKind::File);
  const DirBuffer::Mark m = b.mark();
  for (std::string_view n : {"b", "B", "é", "a.exe", "a"}) b.add(n, EntryKind::File);
  b.sortFrom(1);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < b.size(); ++i) names.emplace_back(b.name(i));
  EXPECT_EQ(names, (std::vector<std::string>{"z-first-listing", "B", "a", "a.exe", "b", "é"}));
  // Rewinding to the mark drops the five sorted entries and their name bytes, so the next add
  // lands at index 1.
  b.rewind(m);
  ASSERT_EQ(b.size(), 1u);
  b.add("next", EntryKind::Directory);
  EXPECT_EQ(b.name(1), "next");
}

TEST(DirBuffer, WideNamesBecomeUtf8) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {u"plain.exe", "plain.exe"},
      {u"Çalıştır.exe", "Çalıştır.exe"},
      {u"\U0001F600.dll", "\xF0\x9F\x98\x80.dll"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string(u"x") + char16_t(0xDC00), "x\xEF\xBF\xBD"},
  };
  // Passing size 7 and mtime 9 checks that the UTF-16 add sets hasInfo and carries the info along.
  DirBuffer b;
  for (const Case& c : cases) b.add(c.wide, EntryKind::File, 7, 9);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(b.name(i), cases[i].utf8);
    EXPECT_TRUE(b[i].hasInfo);
    EXPECT_EQ(b[i].size, 7u);
  }
}

// What Windows lists, as FindFirstFileExW reports it, and what the walk
// makes of it. Tag values are those of the Windows SDK (winnt.h); the
// attributes are the ones Windows sets on such entries.
TEST(ClassifyWindowsEntry, ReparseTagsAndContentAway) {
  // None of archive, sparse, pinned or unpinned takes part in classifyWindowsEntry; they appear
  // only because entries like these carry them.
  constexpr std::uint32_t kDir = 0x10, kArchive = 0x20, kSparse = 0x200, kReparse = 0x400,
                          kOffline = 0x1000, kRecallOnOpen = 0x40000, kPinned = 0x80000,
                          kUnpinned = 0x100000, kRecallOnDataAccess = 0x400000;
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryKind kind;
    bool offline;
  };
  // Link comes only from the symbolic-link tag together with the reparse attribute. A reparse
  // folder becomes File when its tag has the name-surrogate bit, and Directory otherwise. offline
  // is set by the offline attribute or either recall attribute, whatever the tag.
  std::vector<Case> cases = {
      {"plain folder", kDir, 0, EntryKind::Directory, false},
      {"plain file", kArchive, 0, EntryKind::File, false},
      // A stale tag value without the reparse attribute means nothing.
      {"folder, no reparse attribute", kDir, 0xA000000C, EntryKind::Directory, false},
      {"junction / mount point", kDir | kReparse, 0xA0000003, EntryKind::File, false},
      {"symbolic link to a folder", kDir | kReparse, 0xA000000C, EntryKind::Link, false},
      {"symbolic link to a file", kArchive | kReparse, 0xA000000C, EntryKind::Link, false},
      {"WSL link", kReparse, 0xA000001D, EntryKind::File, false},
      {"WSL link marked as folder", kDir | kReparse, 0xA000001D, EntryKind::File, false},
      {"global reparse (silo link)", kDir | kReparse, 0xA0000019, EntryKind::File, false},
      {"container link", kDir | kReparse, 0xA0001027, EntryKind::File, false},
      {"container tombstone", kDir | kReparse, 0xA000001F, EntryKind::File, false},
      {"app execution alias", kArchive | kReparse, 0x8000001B, EntryKind::File, false},
      {"deduplicated file", kArchive | kReparse | kSparse, 0x80000013, EntryKind::File, false},
      {"compressed system file (WOF)", kArchive | kReparse, 0x80000017, EntryKind::File, false},
      {"AF_UNIX socket", kArchive | kReparse, 0x80000023, EntryKind::File, false},
      {"container-isolated folder (WCI)", kDir | kReparse, 0x80000018, EntryKind::Directory, false},
      {"container-isolated folder (WCI_1)", kDir | kReparse, 0x90001018, EntryKind::Directory,
       false},
      {"projected folder (ProjFS)", kDir | kReparse, 0x9000001C, EntryKind::Directory, false},
      {"Azure File Sync folder", kDir | kReparse, 0x8000001E, EntryKind::Directory, false},
      {"OneDrive folder (old tag)", kDir | kReparse, 0x80000021, EntryKind::Directory, false},
      {"folder not yet fetched", kDir | kReparse | kRecallOnOpen, 0x9000001A, EntryKind::Directory,
       true},
      {"cloud file, only online", kArchive | kReparse | kSparse | kRecallOnDataAccess, 0x9000301A,
       EntryKind::File, true},
      {"cloud file, online and unpinned",
       kArchive | kReparse | kSparse | kUnpinned | kRecallOnDataAccess, 0x9000701A, EntryKind::File,
       true},
      {"cloud file, on this disk", kArchive | kReparse, 0x9000301A, EntryKind::File, false},
      {"cloud file, always kept here", kArchive | kReparse | kPinned, 0x9000301A, EntryKind::File,
       false},
      {"virtual file, fetched when opened", kArchive | kReparse | kRecallOnOpen, 0x9000001C,
       EntryKind::File, true},
      {"archived file (offline)", kArchive | kOffline, 0, EntryKind::File, true},
      {"archived file behind an HSM tag", kArchive | kReparse | kOffline, 0xC0000004,
       EntryKind::File, true},
  };
  // OneDrive's folders, synced or not, and other providers of the
  // cloud-files API carry IO_REPARSE_TAG_CLOUD or one of CLOUD_1..CLOUD_F.
  for (std::uint32_t n = 0; n <= 0xF; ++n) {
    // The sixteen tags differ only in bits 12 to 15. With no recall attribute each is expected to
    // be a Directory that is not offline.
    cases.push_back(
        {"cloud folder", kDir | kReparse, 0x9000001A | (n << 12), EntryKind::Directory, false});
  }
  for (const Case& c : cases) {
    // The attributes and tag are printed in hex, so a failure names its case.
    SCOPED_TRACE(::testing::Message()
                 << c.what << std::hex << " attributes 0x" << c.attributes << " tag 0x" << c.tag);
    const WindowsEntry e = classifyWindowsEntry(c.attributes, c.tag);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.offline, c.offline);
  }
}

// Names as Windows gives them, unpaired surrogates and all: kept exactly
// (three bytes per surrogate) they turn back into the very same UTF-16 name
// for reopening, while their shown form is the one every report had.
TEST(DirBuffer, ExactNamesReopenAsGivenAndShowAsBefore) {
  // Besides valid names: a high surrogate before a letter, a low one at the end, a lone high one,
  // a low one before a high one, and a high one before a valid pair.
  const std::u16string cases[] = {
      u"plain.exe",
      u"Çalıştır.exe",
      u"\U0001F600.dll",
      std::u16string(u"a") + char16_t(0xD800) + u"b",
      std::u16string(u"x") + char16_t(0xDC00),
      std::u16string(1, char16_t(0xDBFF)),
      std::u16string(u"") + char16_t(0xDFFF) + char16_t(0xD800) + u".exe",
      std::u16string(u"") + char16_t(0xD800) + char16_t(0xD800) + char16_t(0xDC00),
  };
  // The same names go into both buffers: exact keeps each unpaired surrogate as its three-byte
  // form, shown turns it into U+FFFD.
  DirBuffer exact, shown;
  exact.exactNames = true;
  for (const std::u16string& c : cases) {
    exact.add(c, EntryKind::File, 1, 2);
    shown.add(c, EntryKind::File, 1, 2);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string_view name = exact.name(i);
    std::u16string back;
    // appendUtf16 turns the three-byte form back into the very unit, so the round trip gives back
    // the original name.
    appendUtf16(back, name);
    EXPECT_EQ(back, cases[i]);
    EXPECT_EQ(shownName(name), shown.name(i));
    // Valid names give identical bytes in both buffers, so the two forms differ exactly when an
    // unpaired surrogate is present.
    EXPECT_EQ(hasLoneSurrogate(name), name != shown.name(i));
    // A path joined from it reopens the same way.
    std::u16string path;
    // The directory part ends with the name and not with a separator, so joinPath adds exactly one
    // backslash between the two names.
    appendUtf16(path, joinPath(std::string("C:\\") + std::string(name), name, '\\'));
    EXPECT_EQ(path, u"C:\\" + cases[i] + u"\\" + cases[i]);
  }
  // Bytes that are not UTF-8 are U+FFFD on the way back, as before.
  std::u16string bad;
  // 0xFF can never start UTF-8. ED 9F is neither the three-byte surrogate form, whose second byte
  // lies in A0..BF, nor complete, so it goes through decodeRune instead of becoming a raw unit.
  appendUtf16(bad, "a\xFF\xED\x9F");
  EXPECT_EQ(bad, u"a\uFFFD\uFFFD\uFFFD");
}

TEST(JoinPath, AddsOneSeparator) {
  // A drive root already ends in a separator, so none is added; "/" and "/tmp/" behave the same
  // way.
  EXPECT_EQ(joinPath("C:\\", "x", '\\'), "C:\\x");
  EXPECT_EQ(joinPath("C:\\Games", "x", '\\'), "C:\\Games\\x");
  EXPECT_EQ(joinPath("/", "tmp", '/'), "/tmp");
  EXPECT_EQ(joinPath("/tmp/", "a", '/'), "/tmp/a");
  EXPECT_EQ(joinPath("/tmp", "a", '/'), "/tmp/a");
}

// Known answers from the SHA-2 standard's examples.
TEST(Sha256, KnownAnswers) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Each input is hashed in one call and again through update in pieces; both must give the same
  // digest.
  for (const Case& c : cases) {
    const auto d = sha256(c.input);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(hex(*d), c.digest);
    // Fed in uneven pieces, the same digest.
    Sha256 h;
    for (std::size_t at = 0; at < c.input.size();) {
      // The pieces are 1 + at % 997 bytes long: 1, 2, 4, 8 bytes and so on while at stays below
      // 997, so pieces end inside the hash's blocks as well as on their edges. The min stops the
      // last piece at the end of the input, and for the empty input the loop never runs.
      const std::size_t n = std::min<std::size_t>(c.input.size() - at, 1 + at % 997);
      h.update(std::span<const char>(c.input.data() + at, n));
      at += n;
    }
    const auto pieces = h.finish();
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(hex(*pieces), c.digest);
  }
}

}  // namespace
}  // namespace ostriva::winsys
