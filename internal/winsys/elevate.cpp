#include "internal/winsys/elevate.h"

namespace ostriva::winsys {

std::string quoteArg(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  bool blank = arg.find_first_of(" \t") != std::string_view::npos;
  if (arg.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(arg);

  // The parser reads 2n backslashes before a quote as n backslashes and the
  // quote as a delimiter, and 2n+1 as n backslashes and a literal quote;
  // backslashes anywhere else are literal. So a run is doubled only where a
  // quote follows it: an escaped quote inside, or the closing quote.
  std::string out;
  if (blank) out.push_back('"');
  std::size_t run = 0;
  for (char ch : arg) {
    if (ch == '\\') {
      ++run;
    } else if (ch == '"') {
      out.append(run + 1, '\\');
      run = 0;
    } else {
      run = 0;
    }
    out.push_back(ch);
  }
  if (blank) {
    out.append(run, '\\');
    out.push_back('"');
  }
  return out;
}

std::string joinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out.push_back(' ');
    out += quoteArg(a);
  }
  return out;
}

}  // namespace ostriva::winsys
