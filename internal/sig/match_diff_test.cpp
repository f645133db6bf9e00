// The real matcher against the plain reference: the same signatures in the
// same order, on generated names over several lists and, natively, on every
// path of this machine.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/sig/internal.h"
#include "internal/sig/namegen.h"
#include "internal/sig/oracle.h"
#include "internal/sig/sig.h"
#include "internal/text/text.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace ostriva::sig {
namespace {

// Under Wine everything is many times slower; CI keeps the Windows run short.
#ifdef _WIN32
constexpr std::size_t kBuiltinNames = 40'000;
constexpr std::size_t kLists = 30;
constexpr std::size_t kNamesPerList = 2'000;
#else
constexpr std::size_t kBuiltinNames = 400'000;
constexpr std::size_t kLists = 60;
constexpr std::size_t kNamesPerList = 10'000;
#endif

std::string describe(const std::vector<const Signature*>& sigs) {
  std::string s = "[";
  for (const Signature* g : sigs) s += (s.size() > 1 ? " " : "") + g->ID;
  return s + "]";
}

class Differ {
 public:
  explicit Differ(const Matcher& m) : m_(m) {}

  void check(std::string_view name) {
    ++checked_;
    auto fast = m_.MatchName(name);
    if (!fast.empty()) ++matched_;
    auto slow = oracle::matchName(m_, name);
    if (fast == slow) return;
    ++differences_;
    if (examples_.size() < 10) {
      examples_.push_back(text::quote(name) + ": matcher " + describe(fast) + ", reference " +
                          describe(slow));
    }
  }

  // Fails the test with the first differences.
  void report(const std::string& what) const {
    std::string msg;
    for (const auto& e : examples_) msg += "\n  " + e;
    EXPECT_EQ(differences_, 0u) << what << ": " << differences_ << " of " << checked_
                                << " names differ:" << msg;
  }

  std::size_t checked() const { return checked_; }
  std::size_t matched() const { return matched_; }

 private:
  const Matcher& m_;
  std::size_t checked_ = 0;
  std::size_t matched_ = 0;
  std::size_t differences_ = 0;
  std::vector<std::string> examples_;
};

Matcher compile(const std::string& doc, std::size_t tableLimit = detail::kMaxTableEntries) {
  Result<Matcher> r = detail::parseWithTableLimit(doc, tableLimit);
  EXPECT_TRUE(r.ok()) << r.error().text() << "\n" << doc;
  return r.ok() ? std::move(r).value() : Matcher();
}

TEST(MatchDiff, BuiltInListOnGeneratedNames) {
  Matcher m = Default();
  Differ d(m);
  testgen::NameGen gen(m, 1);
  for (std::size_t i = 0; i < kBuiltinNames; ++i) d.check(gen.next());
  d.report("built-in list");
  // The generator is meant to hit: a run that never matches proves little.
  EXPECT_GT(d.matched(), d.checked() / 20);
}

TEST(MatchDiff, RandomListsOnGeneratedNames) {
  for (std::size_t i = 0; i < kLists; ++i) {
    const auto shape = static_cast<testgen::ListShape>(i % testgen::kListShapes);
    const std::string doc = testgen::randomList(shape, 1000 + i);
    Matcher m = compile(doc);
    Differ d(m);
    testgen::NameGen gen(m, 2000 + i);
    for (std::size_t n = 0; n < kNamesPerList; ++n) d.check(gen.next());
    d.report("list " + std::to_string(i) + " " + doc);
  }
}

// Lists whose automaton would be too large are searched pattern by pattern;
// a tiny table limit sends these lists down that path.
TEST(MatchDiff, PatternByPatternFallback) {
  std::vector<std::string> docs{std::string(builtinDocument())};
  for (std::size_t i = 0; i < kLists / 3; ++i) {
    docs.push_back(
        testgen::randomList(static_cast<testgen::ListShape>(i % testgen::kListShapes), 5000 + i));
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    Matcher m = compile(docs[i], 1);
    Differ d(m);
    testgen::NameGen gen(m, 6000 + i);
    for (std::size_t n = 0; n < kNamesPerList; ++n) d.check(gen.next());
    d.report("fallback, list " + std::to_string(i) + " " + docs[i]);
  }
}

// The scan calls MatchName from many threads on one Matcher.
TEST(MatchDiff, ConcurrentCallsAgree) {
  Matcher m = Default();
  testgen::NameGen gen(m, 3);
  std::vector<std::string> names;
  std::vector<std::vector<const Signature*>> want;
  for (std::size_t i = 0; i < 5'000; ++i) {
    names.push_back(gen.next());
    want.push_back(oracle::matchName(m, names.back()));
  }
  std::atomic<std::size_t> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (m.MatchName(names[i]) != want[i]) ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);
}

#ifndef _WIN32
// Every path under `root` (not following links, skipping /proc and /sys),
// up to `cap` of them. Folders that vanish or cannot be read are skipped:
// other builds change the tree while the test walks it.
template <class F>
void walk(const std::string& root, std::size_t cap, F&& each) {
  std::vector<std::string> dirs{root};
  std::size_t seen = 0;
  while (!dirs.empty() && seen < cap) {
    std::string dir = std::move(dirs.back());
    dirs.pop_back();
    DIR* dp = opendir(dir.c_str());
    if (dp == nullptr) continue;
    while (dirent* e = readdir(dp)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string path = (dir == "/" ? "/" : dir + "/") + std::string(n);
      if (path == "/proc" || path == "/sys") continue;
      each(path);
      if (++seen >= cap) break;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (isDir) dirs.push_back(std::move(path));
    }
    closedir(dp);
  }
}

TEST(MatchDiff, EveryPathOnThisMachine) {
  Matcher builtin = Default();
  Matcher mixed = compile(testgen::randomList(testgen::ListShape::Mixed, 7));
  Differ a(builtin), b(mixed);
  walk("/", 3'000'000, [&](const std::string& path) {
    a.check(path);
    b.check(path);
    // Now and then with a trailing slash, which leaves no base name.
    if (path.size() % 7 == 0) a.check(path + "/");
  });
  a.report("built-in list");
  b.report("mixed list");
  EXPECT_GT(a.checked(), 1000u);
}
#endif

}  // namespace
}  // namespace ostriva::sig
