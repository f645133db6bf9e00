#include <windows.h>

#include "internal/text/text.h"
#include "internal/winsys/files.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

std::u16string wide(std::string_view s) { return text::toUtf16(s); }
const wchar_t* wstr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

Result<std::vector<std::string>> listDir(std::string_view path) {
  std::string pattern(path);
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  std::u16string w = wide(pattern);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(wstr(w), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD rc = GetLastError();
    // "No files" from a folder that exists (an empty drive root has no "."
    // entry) is an empty listing, not a failure.
    std::u16string dir = wide(path);
    DWORD attrs = GetFileAttributesW(wstr(dir));
    if (rc == ERROR_FILE_NOT_FOUND && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::vector<std::string>{};
    }
    return Error(winapiErrorText(rc));
  }
  std::vector<std::string> names;
  do {
    std::u16string_view name(reinterpret_cast<const char16_t*>(fd.cFileName));
    if (name != u"." && name != u"..") names.push_back(text::fromUtf16(name));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

PathState pathState(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return PathState::Unknown;
  std::u16string w = wide(path);
  if (GetFileAttributesW(wstr(w)) != INVALID_FILE_ATTRIBUTES) return PathState::Exists;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return PathState::Missing;
    default:
      return PathState::Unknown;
  }
}

}  // namespace ostriva::winsys
