// Counting how precise a signature list is: every name of a corpus of clean
// file names that a signature matches is a false positive of it, and every
// name of a set of cheat traces that its expected signature does not match
// is a missed trace. Used by the precision benchmark (make bench-precision)
// and by its unit test; never by the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/sig/sig.h"

namespace ostriva::sig::precision {

// One trace: the signature expected to match and the name or path.
struct Trace {
  std::string want;
  std::string name;
};

// The traces of a trace file: one per line, the signature identifier, white
// space, then the name (which may hold blanks); blank lines and lines
// beginning with "#" are skipped, and so is a line without a name.
std::vector<Trace> parseTraces(std::string_view text);

// The path of one line of a Debian Contents index ("usr/bin/x  admin/pkg"):
// everything before the last run of white space, blanks removed at both
// ends; "" for a line with no second column.
std::string_view contentsPath(std::string_view line);

class Tally {
 public:
  // `examples`: how many distinct names are kept per signature to show.
  explicit Tally(const Matcher& m, std::size_t examples = 6);

  // One clean name or path: each signature it matches counts one false
  // positive.
  void clean(std::string_view path);
  // One trace: true when its expected signature matches it.
  bool trace(const Trace& t);

  std::int64_t cleanNames() const { return cleanNames_; }
  // False positives summed over the signatures of at least `minWeight`.
  std::int64_t falsePositives(std::int64_t minWeight) const;
  std::int64_t falsePositivesOf(std::string_view id) const;
  const std::vector<Trace>& missed() const { return missed_; }
  std::int64_t traces() const { return traces_; }

  // Per signature with false positives (heaviest first): its count, the
  // number of distinct base names and examples; then the missed traces; then
  // the line "false_positives_weight50=<n> traces_missed=<m>".
  void print(std::ostream& out) const;

 private:
  // Distinct base names kept per signature; past this the count of
  // distinct names is shown as a lower bound.
  static constexpr std::size_t kMaxNames = 100000;
  struct PerSig {
    std::int64_t count = 0;
    std::map<std::string, std::int64_t, std::less<>> names;  // base name -> paths
  };
  const Matcher* m_;
  std::size_t examples_;
  std::int64_t cleanNames_ = 0;
  std::int64_t traces_ = 0;
  std::map<std::string, PerSig, std::less<>> fp_;
  std::vector<Trace> missed_;
};

}  // namespace ostriva::sig::precision
