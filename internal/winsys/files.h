// The few questions the program asks the file system outside its own file
// scan, with UTF-8 paths on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The system's folder for temporary files, without a trailing separator
// (GetTempPathW on Windows; TMPDIR or /tmp elsewhere).
std::string tempDir();

// The first `limit` bytes of a file at most. Missing files and every other
// failure give the system's error text.
Result<std::string> readFile(std::string_view path, std::size_t limit);

// Up to `limit` bytes of a file from byte `offset` on (fewer at its end,
// none past it). Failures give the system's error text.
Result<std::string> readFileAt(std::string_view path, std::uint64_t offset, std::size_t limit);

// The full path of this program's own executable file.
Result<std::string> ownExecutable();

// Deletes one file; the error is the system's text.
Error removeFile(std::string_view path);

}  // namespace ostriva::winsys
