#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "internal/text/text.h"
#include "internal/winsys/process.h"

namespace ostriva::winsys {
namespace {

std::u16string wide(std::string_view s) { return text::toUtf16(s); }

// Writes UTF-16 to a console in pieces that never split a surrogate pair.
void writeConsole(HANDLE h, std::string_view bytes) {
  const std::u16string w = text::toUtf16(bytes);
  std::size_t at = 0;
  while (at < w.size()) {
    std::size_t n = std::min<std::size_t>(w.size() - at, 8192);
    if (n > 1 && at + n < w.size() && w[at + n - 1] >= 0xD800 && w[at + n - 1] <= 0xDBFF) --n;
    DWORD done = 0;
    if (!WriteConsoleW(h, reinterpret_cast<const wchar_t*>(w.data() + at), static_cast<DWORD>(n),
                       &done, nullptr) ||
        done == 0) {
      return;
    }
    at += done;
  }
}

void writeRaw(FILE* f, std::string_view bytes) {
  std::fflush(f);
  int fd = _fileno(f);
  // A console gets the text as UTF-16: the C runtime hands an unbuffered
  // console stream over byte by byte, and a console decodes each write on
  // its own, so every letter outside ASCII would come out as two U+FFFD.
  HANDLE h = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  if (h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode)) {
    writeConsole(h, bytes);
    return;
  }
  // The C runtime opens the streams in text mode, which would turn every
  // "\n" into "\r\n"; our output is byte-exact.
  if (fd >= 0) _setmode(fd, _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

}  // namespace

void RestrictLibrarySearch() {
  // Looked up rather than imported: a system without it (Windows 7 without
  // its update) still starts, and only loses the current folder from the
  // search.
  using SetDirsFn = BOOL(WINAPI*)(DWORD);
  auto setDirs = reinterpret_cast<SetDirsFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDirs == nullptr || !setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

std::vector<std::string> Args(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (argv == nullptr) return out;
  for (int i = 1; i < n; ++i) {
    out.push_back(text::fromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
  }
  LocalFree(argv);
  return out;
}

std::string Getenv(std::string_view name) {
  std::u16string wname = wide(name);
  auto* wn = reinterpret_cast<const wchar_t*>(wname.c_str());
  std::u16string buf(256, u'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(wn, reinterpret_cast<wchar_t*>(buf.data()),
                                      static_cast<DWORD>(buf.size()));
    if (n == 0) return {};  // unset (or set to the empty text)
    if (n < buf.size()) {
      buf.resize(n);
      return text::fromUtf16(buf);
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

void WriteStdout(std::string_view bytes) { writeRaw(stdout, bytes); }
void WriteStderr(std::string_view bytes) { writeRaw(stderr, bytes); }

}  // namespace ostriva::winsys
