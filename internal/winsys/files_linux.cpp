#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/winsys/files.h"

namespace ostriva::winsys {

Result<std::vector<std::string>> listDir(std::string_view path) {
  std::string p(path);
  DIR* d = opendir(p.c_str());
  if (d == nullptr) return Error(std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  return names;
}

PathState pathState(std::string_view path) {
  struct stat st;
  if (stat(std::string(path).c_str(), &st) == 0) return PathState::Exists;
  return errno == ENOENT || errno == ENOTDIR ? PathState::Missing : PathState::Unknown;
}

}  // namespace ostriva::winsys
