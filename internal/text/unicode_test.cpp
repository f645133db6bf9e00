// Checks every code point against the Unicode character database itself,
// parsed here independently of the generator, and checks that the committed
// tables are what the generator makes of those files today.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/text/text.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ostriva::text {
namespace {

// Every per-code-point vector has kMax + 1 entries, so any cp from 0 to kMax indexes it directly.
constexpr char32_t kMax = 0x10FFFF;

// unique_ptr calls this only for a non-null pointer, so a failed fopen closes nothing.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The database directory. Debian's unicode-data package installs it in
// /usr/share/unicode; OSTRIVA_UNICODE_DIR overrides that. Under Wine a
// path starting with '/' resolves on the current drive, which is Z: (the
// Unix root) when the tests run from the build tree; Z: is tried
// explicitly as well in case the current directory is elsewhere.
std::optional<std::string> unicodeDir() {
  // Candidates are tried in order: the environment override, the default path, and on Windows the
  // Z: form. The first directory where UnicodeData.txt opens wins, and the probe file closes as
  // soon as the if ends. CaseFolding.txt and PropList.txt are not checked here.
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("OSTRIVA_UNICODE_DIR"); env && *env) dirs.push_back(env);
  dirs.push_back("/usr/share/unicode");
#ifdef _WIN32
  dirs.push_back("Z:/usr/share/unicode");
#endif
  for (const auto& d : dirs) {
    if (File f{std::fopen((d + "/UnicodeData.txt").c_str(), "rb")}) return d;
  }
  return std::nullopt;
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

// A string made only of spaces, tabs and carriage returns comes back empty.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// std::stoul throws on text that is not hex, so a malformed database line fails the test with an
// exception.
char32_t hexCp(const std::string& s) { return static_cast<char32_t>(std::stoul(s, nullptr, 16)); }

// What the database says about every code point.
struct Database {
  std::vector<std::string> category;  // "Cn" where unassigned
  std::vector<char32_t> lower, upper, fold;
  std::vector<bool> space;
};

const Database* loadDatabase(const std::string& dir, std::string& error) {
  auto db = std::make_unique<Database>();
  // Anything the files never mention stays unassigned ("Cn") and maps to itself under lower, upper
  // and fold.
  db->category.assign(kMax + 1, "Cn");
  db->lower.resize(kMax + 1);
  db->upper.resize(kMax + 1);
  db->fold.resize(kMax + 1);
  db->space.assign(kMax + 1, false);
  for (char32_t cp = 0; cp <= kMax; ++cp) db->lower[cp] = db->upper[cp] = db->fold[cp] = cp;

  std::ifstream data(dir + "/UnicodeData.txt", std::ios::binary);
  std::string line;
  std::optional<char32_t> rangeStart;
  std::size_t entries = 0;
  while (std::getline(data, line)) {
    const auto f = split(line, ';');
    // Comment or malformed lines without exactly 15 fields are skipped.
    if (f.size() != 15) continue;
    const char32_t cp = hexCp(f[0]);
    const std::string& name = f[1];
    // A "<..., First>" line only records where its range starts. The matching "<..., Last>" line
    // then gives that category to the whole range, while its case fields apply to the Last code
    // point alone.
    if (name.find(", First>") != std::string::npos) {
      rangeStart = cp;
      continue;
    }
    const char32_t first =
        name.find(", Last>") != std::string::npos && rangeStart ? *rangeStart : cp;
    rangeStart.reset();
    for (char32_t c = first; c <= cp; ++c) db->category[c] = f[2];
    if (!f[12].empty()) db->upper[cp] = hexCp(f[12]);
    if (!f[13].empty()) db->lower[cp] = hexCp(f[13]);
    ++entries;
  }
  // A file that is missing or cut short yields few or no entries, so this threshold turns it into
  // an error instead of a run of spurious mismatches.
  if (entries < 10000) {
    error = "UnicodeData.txt: too few entries";
    return nullptr;
  }

  std::ifstream folding(dir + "/CaseFolding.txt", std::ios::binary);
  std::size_t folds = 0;
  while (std::getline(folding, line)) {
    // Text after '#' is dropped first. Only status C and S rows are kept, so every fold is a
    // single code point, and the multi-character F rows never override them.
    const auto f = split(line.substr(0, line.find('#')), ';');
    if (f.size() < 3) continue;
    const std::string status = trim(f[1]);
    if (status == "C" || status == "S") {
      db->fold[hexCp(trim(f[0]))] = hexCp(trim(f[2]));
      ++folds;
    }
  }
  if (folds < 1000) {
    error = "CaseFolding.txt: too few C/S entries";
    return nullptr;
  }

  std::ifstream props(dir + "/PropList.txt", std::ios::binary);
  std::size_t spaces = 0;
  while (std::getline(props, line)) {
    const auto f = split(line.substr(0, line.find('#')), ';');
    // Lines look like "lo..hi ; White_Space" or name a single code point with no "..".
    if (f.size() < 2 || trim(f[1]) != "White_Space") continue;
    const std::string range = trim(f[0]);
    const auto dots = range.find("..");
    const char32_t lo = hexCp(range.substr(0, dots));
    const char32_t hi = dots == std::string::npos ? lo : hexCp(range.substr(dots + 2));
    for (char32_t c = lo; c <= hi; ++c) db->space[c] = true;
    ++spaces;
  }
  if (spaces == 0) {
    error = "PropList.txt: no White_Space entries";
    return nullptr;
  }
  // The caller takes ownership; TearDownTestSuite deletes it.
  return db.release();
}

class UnicodeDatabase : public testing::Test {
 protected:
  // The files are parsed once per suite. If no directory is found, every test skips. If parsing
  // fails, db_ stays null and every test fails in SetUp with error_.
  static void SetUpTestSuite() {
    const auto dir = unicodeDir();
    if (!dir) {
      skipReason_ = "Unicode database files not found (set OSTRIVA_UNICODE_DIR)";
      return;
    }
    db_ = loadDatabase(*dir, error_);
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_NE(db_, nullptr) << error_;
  }

  // The hex is at least four digits, so 0x41 prints as "U+0041" and 0x1F600 as "U+1F600".
  static std::string hexCode(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
  }
  // Surrogates are not scalar values, so WholeTextForms skips them before encoding.
  static bool scalar(char32_t cp) { return cp < 0xD800 || cp > 0xDFFF; }
  static std::string encode(char32_t cp) {
    std::string s;
    appendRune(s, cp);
    return s;
  }

  static inline const Database* db_ = nullptr;
  static inline std::string skipReason_;
  static inline std::string error_;
};

// Reports at most a few mismatches per property instead of a million.
#define CHECK_ALL(what, got, want)                                                             \
  do {                                                                                         \
    int failures = 0;                                                                          \
    for (char32_t cp = 0; cp <= kMax && failures < 10; ++cp) {                                 \
      if ((got) != (want)) {                                                                   \
        ++failures;                                                                            \
        ADD_FAILURE() << what << " " << hexCode(cp) << ": got " << (got) << ", database says " \
                      << (want);                                                               \
      }                                                                                        \
    }                                                                                          \
  } while (0)

// Both sides are cast to std::uint32_t so CHECK_ALL compares and prints plain numbers.
TEST_F(UnicodeDatabase, CaseMappings) {
  const Database& d = *db_;
  CHECK_ALL("toLower", static_cast<std::uint32_t>(toLower(cp)),
            static_cast<std::uint32_t>(d.lower[cp]));
  CHECK_ALL("toUpper", static_cast<std::uint32_t>(toUpper(cp)),
            static_cast<std::uint32_t>(d.upper[cp]));
  CHECK_ALL("foldCase", static_cast<std::uint32_t>(foldCase(cp)),
            static_cast<std::uint32_t>(d.fold[cp]));
}

TEST_F(UnicodeDatabase, Classes) {
  const Database& d = *db_;
  // A letter is any category beginning with 'L' (Lu, Ll, Lt, Lm, Lo).
  CHECK_ALL("isLetter", isLetter(cp), d.category[cp][0] == 'L');
  CHECK_ALL("isDigit", isDigit(cp), d.category[cp] == "Nd");
  CHECK_ALL("isSpace", isSpace(cp), d.space[cp]);
  // Printable means categories L, M, N, P and S plus U+0020. Other Z separators and all C
  // categories are not printable.
  CHECK_ALL("isPrint", isPrint(cp),
            cp == 0x20 || std::string("LMNPS").find(d.category[cp][0]) != std::string::npos);
}

// The whole-text forms go through their own paths (ASCII words, size
// passes); each code point alone must come out as the database says.
TEST_F(UnicodeDatabase, WholeTextForms) {
  const Database& d = *db_;
  int failures = 0;
  for (char32_t cp = 0; cp <= kMax && failures < 10; ++cp) {
    if (!scalar(cp)) continue;
    const std::string s = encode(cp);
    // The neighbours check that context passes through correctly. lower must turn the trailing "Y"
    // into "y", and upper must turn the leading "x" into "X".
    const std::string framed = "x" + s + "Y";
    if (lower(framed) != "x" + encode(d.lower[cp]) + "y") {
      ++failures;
      ADD_FAILURE() << "lower " << hexCode(cp);
    }
    if (upper(framed) != "X" + encode(d.upper[cp]) + "Y") {
      ++failures;
      ADD_FAILURE() << "upper " << hexCode(cp);
    }
    // Both argument orders are tried, so equalFold is checked for symmetry as well.
    if (!equalFold(s, encode(d.fold[cp])) || !equalFold(encode(d.fold[cp]), s)) {
      ++failures;
      ADD_FAILURE() << "equalFold with its folding " << hexCode(cp);
    }
    const bool space = d.space[cp];
    // s is appended after "Y", so only a trailing s can be trimmed, and the leading "x" protects
    // the front. For U+0020, "x Y " (4 bytes) must trim to "x Y", which is framed.size() = 3. For
    // 'a', all 4 bytes stay.
    if (trimSpace(framed + s).size() != framed.size() + (space ? 0 : s.size())) {
      ++failures;
      ADD_FAILURE() << "trimSpace " << hexCode(cp);
    }
    // Printable code points are copied; everything else is escaped.
    const bool print =
        cp == 0x20 || std::string("LMNPS").find(d.category[cp][0]) != std::string::npos;
    const std::string q = quote(s);
    const bool copied = q == "\"" + s + "\"";
    // '"' and '\\' are printable but are always escaped, so they are left out of the copy check.
    if (cp != '"' && cp != '\\' && copied != print) {
      ++failures;
      ADD_FAILURE() << "quote " << hexCode(cp) << " gives " << q;
    }
    // Anything not copied must begin with a backslash after the opening quote and be at least four
    // bytes, as "\n" quoted is.
    if (!copied && (q.size() < 4 || q[1] != '\\')) {
      ++failures;
      ADD_FAILURE() << "quote " << hexCode(cp) << " neither copies nor escapes: " << q;
    }
  }
}

#ifndef _WIN32
// The whole file is read as raw bytes, so line endings are compared exactly.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

// The committed tables must be exactly what the generator writes from the
// installed database: a stale or hand-edited table fails here.
TEST(GeneratedTables, MatchTheGenerator) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator runs on the host; the native build checks it";
#else
  // The interpreter and the table directory come from compile definitions; an empty interpreter
  // path means the test skips.
  const std::string python = OSTRIVA_PYTHON3;
  if (python.empty()) GTEST_SKIP() << "python3 not found at configure time";
  std::filesystem::path dir = OSTRIVA_TEXT_DIR;
  // OSTRIVA_SOURCE_DIR, when set, redirects both the generator script and the committed table to
  // that source tree.
  if (const char* src = std::getenv("OSTRIVA_SOURCE_DIR"); src && *src) {
    dir = std::filesystem::path(src) / "internal" / "text";
  }
  const auto unicode = unicodeDir();
  if (!unicode) GTEST_SKIP() << "Unicode database files not found";
  // The process id keeps the names of concurrent runs apart.
  const auto out = std::filesystem::temp_directory_path() /
                   ("ostriva_unicode_tables_" + std::to_string(::getpid()) + ".inc");
  const std::string cmd = "'" + python + "' '" + (dir / "gen_unicode_tables.py").string() +
                          "' --unicode-dir '" + *unicode + "' --out '" + out.string() + "'";
  // A generator that exits non-zero stops the test before anything is compared.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string fresh = readAll(out);
  // The temporary file is removed before any assertion, so it is gone even when the check fails.
  std::filesystem::remove(out);
  const std::string committed = readAll(dir / "unicode_tables.inc");
  // Empty output means the generator wrote nothing. Catching it here keeps it from being reported
  // as a stale table.
  ASSERT_FALSE(fresh.empty());
  // EXPECT_TRUE reports only the message rather than printing both whole tables, as EXPECT_EQ
  // would.
  EXPECT_TRUE(fresh == committed) << "unicode_tables.inc is stale: rerun gen_unicode_tables.py";
#endif
}

}  // namespace
}  // namespace ostriva::text
