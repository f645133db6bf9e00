// Generators for the differential test, the benchmark and the fuzzers:
// names built to stress the matcher of a given list, and random signature
// lists of several shapes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internal/sig/sig.h"

namespace ostriva::sig::testgen {

// Random names made of the list's own patterns (whole, cut, re-cased),
// separators, digits, letters from outside ASCII, invalid UTF-8 bytes,
// folders, extensions from the list's filters and elsewhere; now and then
// empty, very long or ending in a slash.
class NameGen {
 public:
  NameGen(const Matcher& m, std::uint64_t seed);
  std::string next();

 private:
  std::string fragment();
  std::string extension();
  std::size_t pick(std::size_t n);

  std::mt19937_64 rng_;
  std::vector<std::string> frags_;
  std::vector<std::string> exts_;
};

// The shapes of randomList.
enum class ListShape {
  WordsOnly,      // every signature matches by word
  SubstringOnly,  // every signature matches by substring
  Overlapping,    // short patterns over a tiny alphabet, both modes
  Filtered,       // both modes, extension filters (with an empty entry)
  Mixed,          // everything at once
};
inline constexpr int kListShapes = 5;

// A signature list document of the given shape; it always parses.
std::string randomList(ListShape shape, std::uint64_t seed);

}  // namespace ostriva::sig::testgen
