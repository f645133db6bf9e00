#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "internal/text/text.h"
#include "internal/winsys/elevate.h"
#include "internal/winsys/files.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

Error Elevate(const std::vector<std::string>& args) {
  Result<std::string> path = ownExecutable();
  if (!path.ok()) return path.error();
  const std::u16string exe = text::toUtf16(path.value());
  std::u16string params = text::toUtf16(joinArgs(args));
  HINSTANCE h =
      ShellExecuteW(nullptr, L"runas", reinterpret_cast<const wchar_t*>(exe.c_str()),
                    args.empty() ? nullptr : reinterpret_cast<const wchar_t*>(params.c_str()),
                    nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns a number dressed as a handle: above 32 is success.
  if (reinterpret_cast<std::intptr_t>(h) > 32) return Error();
  return Error("yönetici izni verilmedi (" + winapiErrorText(GetLastError()) + ")");
}

}  // namespace ostriva::winsys
