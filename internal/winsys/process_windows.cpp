#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "internal/text/text.h"
#include "internal/winsys/process.h"

namespace ostriva::winsys {
namespace {

std::u16string wide(std::string_view s) { return text::toUtf16(s); }

void writeRaw(FILE* f, std::string_view bytes) {
  int fd = _fileno(f);
  // The C runtime opens the streams in text mode, which would turn every
  // "\n" into "\r\n"; our output is byte-exact.
  if (fd >= 0) _setmode(fd, _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

}  // namespace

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
