// What the scan tests share: temporary folders, environment variables set
// for one test, and readable findings in failure messages.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "internal/model/model.h"

namespace ostriva::model {
void PrintTo(const Finding& f, std::ostream* os);
}  // namespace ostriva::model

namespace ostriva::scan::testing {

std::string utf8(const std::filesystem::path& p);
std::filesystem::path fromUtf8(std::string_view s);

// A fresh folder under the system's temporary folder, removed with
// everything in it afterwards.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return utf8(path_); }
  // The path of `rel` (slash-separated) inside the folder, in the system's
  // own form.
  std::string at(std::string_view rel) const;
  // Writes a file, making the folders on its way.
  void write(std::string_view rel, std::string_view content) const;
  void mkdir(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// Sets (or with nothing, removes) an environment variable for the life of
// the object.
class EnvVar {
 public:
  EnvVar(std::string name, const std::optional<std::string>& value);
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar();

 private:
  static void set(const std::string& name, const std::optional<std::string>& value);
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace ostriva::scan::testing
