// The collector under the file scan's load: the enumerating thread, sixteen
// walkers and two hash threads add overlapping findings at once while
// another thread reads the list. Built with ThreadSanitizer as well.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/scan/scan.h"
#include "internal/text/text.h"

namespace ostriva::scan {
namespace {

constexpr int kThreads = 1 + 16 + 2;
constexpr int kBusySigs = 6;
constexpr int kValuesPerBusySig = 40;  // well over the cap of 15
constexpr int kValuesOfFewSig = 5;     // under it

struct Offer {
  std::string imza;
  std::string deger;  // one spelling; threads vary its letter case
  bool allowed;
};

// Every finding the threads offer: distinct values per signature, plus
// whitelisted ones under the same signatures that must vanish.
std::vector<Offer> offers() {
  std::vector<Offer> all;
  for (int s = 0; s < kBusySigs; ++s) {
    for (int v = 0; v < kValuesPerBusySig; ++v) {
      all.push_back(
          {"sig-" + std::to_string(s), "C:\\Oyun İş\\Hile" + std::to_string(v) + ".exe", false});
    }
    all.push_back({"sig-" + std::to_string(s),
                   "C:\\Drivers\\WinDivert-x" + std::to_string(s) + ".sys", true});
  }
  for (int v = 0; v < kValuesOfFewSig; ++v) {
    all.push_back({"sig-few", "D:\\az\\" + std::to_string(v), false});
  }
  return all;
}

std::string spelling(const std::string& s, int variant) {
  switch (variant % 3) {
    case 0:
      return s;
    case 1:
      return text::upper(s);
    default:
      return text::lower(s);
  }
}

std::string keyOf(const model::Finding& f) { return f.Imza + "|" + text::lower(f.Deger); }

class CollectorRace : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(CollectorRace, NothingLostNothingDuplicatedCapAndCountsHold) {
  const std::int64_t cap = GetParam();
  const std::vector<Offer> all = offers();

  // Every thread's first allow test waits until all threads are inside the
  // test at the same time: this completes only if the test runs outside
  // the collector's lock (otherwise the run hangs and CTest's limit fails it).
  std::barrier meet(kThreads);
  std::atomic<std::int64_t> asked{0};
  Collector c(cap, [&](std::span<const std::string_view> texts) {
    thread_local bool first = true;
    if (first) {
      first = false;
      meet.arrive_and_wait();
    }
    asked.fetch_add(1, std::memory_order_relaxed);
    for (std::string_view t : texts) {
      if (text::lower(t).find("windivert") != std::string::npos) return true;
    }
    return false;
  });

  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::size_t> order(all.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      for (std::size_t i : order) {
        const Offer& o = all[i];
        c.Add({o.imza, t % 2 ? "dosya" : "islem", spelling(o.deger, t + static_cast<int>(i)),
               "thread " + std::to_string(t), t % 3 == 0, ""});
      }
      running.fetch_sub(1);
    });
  }
  // A reader during the adds: every snapshot obeys the cap and has no
  // repeated key.
  std::thread reader([&] {
    while (running.load() > 0) {
      const model::FindingList snap = c.Findings();
      if (!snap) continue;
      std::map<std::string, std::int64_t> perSig;
      std::set<std::string> keys;
      for (const model::Finding& f : *snap) {
        if (f.Deger == "(aynı türden başka kayıtlar)") continue;
        ASSERT_LE(++perSig[f.Imza], cap);
        ASSERT_TRUE(keys.insert(keyOf(f)).second) << keyOf(f);
      }
    }
  });
  for (std::thread& th : threads) th.join();
  reader.join();

  EXPECT_EQ(asked.load(), static_cast<std::int64_t>(kThreads * all.size()));

  std::map<std::string, std::set<std::string>> offered;  // distinct keys per signature
  for (const Offer& o : all) {
    if (!o.allowed) offered[o.imza].insert(text::lower(o.deger));
  }

  const model::FindingList got = c.Findings();
  ASSERT_TRUE(got.has_value());
  std::map<std::string, std::set<std::string>> accepted;
  std::map<std::string, std::string> summaries;
  bool summaryPart = false;
  for (const model::Finding& f : *got) {
    if (f.Deger == "(aynı türden başka kayıtlar)") {
      summaryPart = true;
      EXPECT_EQ(f.Kaynak, "dosya");
      EXPECT_TRUE(summaries.emplace(f.Imza, f.Detay).second) << "two summary rows for " << f.Imza;
      continue;
    }
    EXPECT_FALSE(summaryPart) << "accepted finding after a summary row";
    EXPECT_EQ(text::lower(f.Deger).find("windivert"), std::string::npos) << f.Deger;
    EXPECT_TRUE(offered[f.Imza].count(text::lower(f.Deger))) << f.Deger;
    EXPECT_TRUE(accepted[f.Imza].insert(text::lower(f.Deger)).second) << "duplicate " << f.Deger;
  }

  for (const auto& [imza, values] : offered) {
    const auto distinct = static_cast<std::int64_t>(values.size());
    const std::int64_t keep = std::min(cap, distinct);
    EXPECT_EQ(static_cast<std::int64_t>(accepted[imza].size()), keep) << imza;
    if (distinct > keep) {
      EXPECT_EQ(summaries[imza],
                std::to_string(distinct - keep) + " kayıt daha vardı, rapora eklenmedi")
          << imza;
    } else {
      EXPECT_FALSE(summaries.count(imza)) << imza;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Caps, CollectorRace, ::testing::Values(15, 1000));

}  // namespace
}  // namespace ostriva::scan
