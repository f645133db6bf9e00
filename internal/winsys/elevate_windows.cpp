#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "internal/text/text.h"
#include "internal/winsys/elevate.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

Result<std::u16string> exePath() {
  std::u16string buf(MAX_PATH, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buf.data()),
                                 static_cast<DWORD>(buf.size()));
    if (n == 0) return Error(winapiErrorText(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    // Cut off: the path is longer than the buffer.
    if (buf.size() >= 32768) return Error(winapiErrorText(ERROR_INSUFFICIENT_BUFFER));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

Error Elevate(const std::vector<std::string>& args) {
  Result<std::u16string> exe = exePath();
  if (!exe.ok()) return exe.error();
  std::u16string params = text::toUtf16(joinArgs(args));
  HINSTANCE h =
      ShellExecuteW(nullptr, L"runas", reinterpret_cast<const wchar_t*>(exe->c_str()),
                    args.empty() ? nullptr : reinterpret_cast<const wchar_t*>(params.c_str()),
                    nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number dressed as a handle: above 32 is success.
  if (reinterpret_cast<std::intptr_t>(h) > 32) return Error();
  return Error("yönetici izni verilmedi (" + winapiErrorText(GetLastError()) + ")");
}

}  // namespace ostriva::winsys
