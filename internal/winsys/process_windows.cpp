#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "internal/text/text.h"
#include "internal/winsys/process.h"
#include "internal/winsys/stdio_windows.h"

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

// Console input as UTF-8: what one ReadConsoleW gave beyond what the caller
// had room for, and a high surrogate whose partner is still to come.
std::string gPending;
char16_t gHighSurrogate = 0;

std::size_t readConsole(HANDLE h, char* buf, std::size_t n) {
  while (gPending.empty()) {
    char16_t units[1024];
    DWORD got = 0;
    if (!ReadConsoleW(h, units, 1024, &got, nullptr) || got == 0) return 0;
    std::u16string w;
    if (gHighSurrogate != 0) w.push_back(gHighSurrogate);
    w.append(units, got);
    gHighSurrogate = 0;
    if (w.back() >= 0xD800 && w.back() <= 0xDBFF) {
      gHighSurrogate = w.back();
      w.pop_back();
    }
    gPending = text::fromUtf16(w);
  }
  std::size_t k = std::min(n, gPending.size());
  gPending.copy(buf, k);
  gPending.erase(0, k);
  return k;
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

void WriteStdout(std::string_view bytes) {
  if (HANDLE con = detail::consoleStreams().out) {
    writeConsole(con, bytes);
  } else {
    writeRaw(stdout, bytes);
  }
}

void WriteStderr(std::string_view bytes) {
  if (HANDLE con = detail::consoleStreams().err) {
    writeConsole(con, bytes);
  } else {
    writeRaw(stderr, bytes);
  }
}

std::size_t ReadStdin(char* buf, std::size_t n) {
  if (n == 0) return 0;
  HANDLE h = detail::consoleStreams().in;
  if (h == nullptr) h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;
  // Typed input comes in the console's own code page through ReadFile; as
  // UTF-16 it is exact.
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return readConsole(h, buf, n);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
  // A pipe whose writer has gone reports an error: that is its end.
  if (!ReadFile(h, buf, want, &got, nullptr)) return 0;
  return got;
}

namespace detail {

ConsoleStreams& consoleStreams() {
  static ConsoleStreams streams;
  return streams;
}

}  // namespace detail

}  // namespace ostriva::winsys
