// The built-in list over real, clean file names and over a set of cheat
// traces (make bench-precision):
//
//   bench_precision TRACES [--contents FILE | --paths FILE]...
//
// TRACES is the trace file (see precision.h). A --contents FILE is a Debian
// Contents index, decompressed; a --paths FILE holds one path per line.
// "-" reads standard input. Prints the false positives per signature with
// examples, the missed traces, and last the line
// false_positives_weight50=<n> traces_missed=<m>.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "internal/sig/precision.h"
#include "internal/sig/sig.h"

namespace {

using ostriva::sig::precision::Tally;

bool feed(Tally& tally, const std::string& file, bool contents) {
  std::ifstream in;
  std::istream* s = &std::cin;
  if (file != "-") {
    in.open(file, std::ios::binary);
    if (!in) return false;
    s = &in;
  }
  std::string line;
  while (std::getline(*s, line)) {
    const std::string_view path =
        contents ? ostriva::sig::precision::contentsPath(line) : std::string_view(line);
    if (!path.empty()) tally.clean(path);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_precision TRACES [--contents FILE | --paths FILE]...\n";
    return 2;
  }
  std::ifstream tf(argv[1], std::ios::binary);
  if (!tf) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string traceText((std::istreambuf_iterator<char>(tf)),
                              std::istreambuf_iterator<char>());
  const ostriva::sig::Matcher m = ostriva::sig::Default();
  Tally tally(m);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    if (opt != "--contents" && opt != "--paths") {
      std::cerr << "unknown option " << opt << "\n";
      return 2;
    }
    if (!feed(tally, argv[i + 1], opt == "--contents")) {
      std::cerr << "cannot read " << argv[i + 1] << "\n";
      return 2;
    }
  }
  for (const auto& t : ostriva::sig::precision::parseTraces(traceText)) {
    if (m.ByID(t.want) == nullptr) {
      std::cerr << "trace names an unknown signature: " << t.want << "\n";
      return 2;
    }
    tally.trace(t);
  }
  tally.print(std::cout);
  return 0;
}
