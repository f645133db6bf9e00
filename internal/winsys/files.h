// The few questions the program asks the file system outside its own file
// scan, with UTF-8 paths on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::winsys {

// The names of a folder's entries, files and sub-folders alike ("." and ".."
// left out), in no particular order. The error is the system's text.
Result<std::vector<std::string>> listDir(std::string_view path);

enum class PathState {
  Exists,
  Missing,  // the system says the file or a folder on its way does not exist
  Unknown,  // any other failure: no rights, a drive that is not ready, ...
};

// What the file system says about `path`.
PathState pathState(std::string_view path);

}  // namespace ostriva::winsys
