/*
 * Win32 versions of the same file questions. UTF-8 paths become UTF-16 for the wide calls, a
 * failure becomes the winapiErrorText of the system code, and every handle opened is closed before
 * the return. readFile is readFileAt from offset zero.
 */
#include <windows.h>

#include <algorithm>

#include "internal/text/text.h"
#include "internal/winsys/files.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

std::u16string wide(std::string_view s) { return text::toUtf16(s); }
// Reinterprets char16_t data as wchar_t, which is 16 bits wide on Windows.
const wchar_t* wstr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

Result<std::vector<std::string>> listDir(std::string_view path) {
  std::string pattern(path);
  // A separator is added only when missing, so "C:\dir" and "C:\dir\" both search "C:\dir\*"; an
  // empty path searches "*".
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  std::u16string w = wide(pattern);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(wstr(w), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    // The code is taken before GetFileAttributesW runs, because that call overwrites the last
    // error.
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
    // cFileName is NUL-terminated, so the view ends where the name ends.
    std::u16string_view name(reinterpret_cast<const char16_t*>(fd.cFileName));
    if (name != u"." && name != u"..") names.push_back(text::fromUtf16(name));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

PathState pathState(std::string_view path) {
  // The wide call would stop at an embedded NUL and ask about a shorter path, so such a path is
  // answered Unknown without asking.
  if (path.find('\0') != std::string_view::npos) return PathState::Unknown;
  std::u16string w = wide(path);
  if (GetFileAttributesW(wstr(w)) != INVALID_FILE_ATTRIBUTES) return PathState::Exists;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A network path that cannot be found also counts as missing.
    case ERROR_BAD_NETPATH:
      return PathState::Missing;
    default:
      return PathState::Unknown;
  }
}

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  // A return of 0 is a failure, and one above MAX_PATH+1 is the size the call needs; both fall
  // back to ".".
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  // GetTempPathW ends the path with a separator. Separators are trimmed, but a drive root keeps
  // three characters, so "C:\" stays "C:\".
  std::u16string_view dir(reinterpret_cast<const char16_t*>(buf), n);
  while (dir.size() > 3 && (dir.back() == u'\\' || dir.back() == u'/')) dir.remove_suffix(1);
  return text::fromUtf16(dir);
}

Result<std::string> readFile(std::string_view path, std::size_t limit) {
  return readFileAt(path, 0, limit);
}

Result<std::string> readFileAt(std::string_view path, std::uint64_t offset, std::size_t limit) {
  // Refused for the same reason as in pathState: a NUL would make the call open a shorter path.
  if (path.find('\0') != std::string_view::npos) return Error(winapiErrorText(ERROR_INVALID_NAME));
  std::u16string w = wide(path);
  // Shared for writing and deleting: the writer may be replacing the file.
  // Reading the program's own running image is allowed too: the loader's
  // section only keeps others from writing to it.
  HANDLE h =
      CreateFileW(wstr(w), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Error(winapiErrorText(GetLastError()));
  if (offset != 0) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    // A larger offset would turn negative as a LONGLONG, so it is refused with ERROR_NEGATIVE_SEEK
    // before any seek.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        !SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) {
      DWORD rc =
          offset > static_cast<std::uint64_t>(INT64_MAX) ? ERROR_NEGATIVE_SEEK : GetLastError();
      CloseHandle(h);
      return Error(winapiErrorText(rc));
    }
  }
  std::string out;
  char chunk[4096];
  while (out.size() < limit) {
    // The chunk bound keeps the count within DWORD, whatever limit is.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof chunk, limit - out.size()));
    DWORD got = 0;
    if (!ReadFile(h, chunk, want, &got, nullptr)) {
      DWORD rc = GetLastError();
      CloseHandle(h);
      return Error(winapiErrorText(rc));
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    out.append(chunk, got);
  }
  CloseHandle(h);
  return out;
}

Result<std::string> ownExecutable() {
  std::u16string buf(MAX_PATH, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buf.data()),
                                 static_cast<DWORD>(buf.size()));
    if (n == 0) return Error(winapiErrorText(GetLastError()));
    // When the path fits, the returned length leaves out the terminator, so it is smaller than the
    // buffer.
    if (n < buf.size()) {
      buf.resize(n);
      return text::fromUtf16(buf);
    }
    // Cut off (the return equals the buffer's size): the path is longer.
    if (buf.size() >= 32768) return Error(winapiErrorText(ERROR_INSUFFICIENT_BUFFER));
    // The buffer doubles 260, 520, ... 33280; a path still cut off at 33280 units gives
    // ERROR_INSUFFICIENT_BUFFER.
    buf.resize(buf.size() * 2);
  }
}

Error removeFile(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Error(winapiErrorText(ERROR_INVALID_NAME));
  std::u16string w = wide(path);
  if (!DeleteFileW(wstr(w))) return Error(winapiErrorText(GetLastError()));
  return Error();
}

}  // namespace ostriva::winsys
