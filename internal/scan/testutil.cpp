/*
 * Implements the scan tests' helpers: UTF-8 conversion of paths through u8string, a randomly named
 * temporary folder removed recursively on destruction, and an environment variable set for one
 * object's life and restored afterwards.
 */
#include "internal/scan/testutil.h"

#include <cstdlib>
#include <fstream>
#include <random>

namespace ostriva::model {
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.Imza << ", " << f.Kaynak << ", " << f.Deger << ", " << f.Detay << ", "
      << f.Silinmis << ", " << f.Zaman << "}";
}
}  // namespace ostriva::model

namespace ostriva::scan::testing {

namespace fs = std::filesystem;

// Copies the char8_t bytes into a plain string, so non-ASCII names keep their UTF-8 bytes on every
// platform.
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path fromUtf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

TempDir::TempDir() {
  std::random_device rd;
  // Two random numbers in the name make a clash with another run's folder unlikely.
  path_ =
      fs::temp_directory_path() / ("ostriva-scan-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

std::string TempDir::at(std::string_view rel) const {
  return utf8((path_ / fromUtf8(rel)).make_preferred());
}

void TempDir::write(std::string_view rel, std::string_view content) const {
  const fs::path p = path_ / fromUtf8(rel);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void TempDir::mkdir(std::string_view rel) const { fs::create_directories(path_ / fromUtf8(rel)); }

EnvVar::EnvVar(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // An unset variable leaves old_ empty, so the destructor removes it again.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  set(name_, value);
}

EnvVar::~EnvVar() { set(name_, old_); }

void EnvVar::set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace ostriva::scan::testing
