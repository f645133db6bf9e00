#include <windows.h>

#include <cstdio>

#include "internal/text/text.h"
#include "internal/winsys/console.h"

namespace ostriva::winsys {
namespace {

// Whether a standard handle leads somewhere: a console, a pipe or a file.
bool leadsSomewhere(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool deviceOpens(const wchar_t* device, DWORD access) {
  HANDLE h = CreateFileW(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Set when standard output was led to the console device by AttachConsole,
// so that EnableConsole prepares that console.
bool gStdoutOnConsole = false;

}  // namespace

void AttachConsole() {
  // A windowed program gets no standard handles when started from a console
  // without redirection; remember which ones the caller did give us.
  const bool outGiven = leadsSomewhere(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool errGiven = leadsSomewhere(GetStdHandle(STD_ERROR_HANDLE));
  const bool inGiven = leadsSomewhere(GetStdHandle(STD_INPUT_HANDLE));

  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using AttachFn = BOOL(WINAPI*)(DWORD);
  auto attach =
      reinterpret_cast<AttachFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "AttachConsole")));
  if (attach == nullptr || !attach(ATTACH_PARENT_PROCESS)) return;

  if (deviceOpens(L"CONOUT$", GENERIC_WRITE)) {
    if (!outGiven && _wfreopen(L"CONOUT$", L"w", stdout) != nullptr) gStdoutOnConsole = true;
    if (!errGiven) _wfreopen(L"CONOUT$", L"w", stderr);
  }
  if (!inGiven && deviceOpens(L"CONIN$", GENERIC_READ | GENERIC_WRITE)) {
    _wfreopen(L"CONIN$", L"r", stdin);
  }
}

void EnableConsole() {
  SetConsoleOutputCP(CP_UTF8);
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (leadsSomewhere(h) && GetConsoleMode(h, &mode)) {
    SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return;
  }
  if (!gStdoutOnConsole) return;
  // Standard output was led to the console by AttachConsole while the
  // process handle stayed empty: prepare the console device itself.
  HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (con == INVALID_HANDLE_VALUE) return;
  if (GetConsoleMode(con, &mode)) SetConsoleMode(con, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  CloseHandle(con);
}

void SetTitle(std::string_view title) {
  if (title.find('\0') != std::string_view::npos) return;
  std::u16string w = text::toUtf16(title);
  SetConsoleTitleW(reinterpret_cast<const wchar_t*>(w.c_str()));
}

}  // namespace ostriva::winsys
