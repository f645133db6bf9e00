#include <windows.h>

#include "internal/text/text.h"
#include "internal/winsys/console.h"
#include "internal/winsys/stdio_windows.h"

namespace ostriva::winsys {
namespace {

// Whether a standard handle leads somewhere: a console, a pipe or a file.
bool leadsSomewhere(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Read and write access both: GetConsoleMode needs the one on an output
// device, SetConsoleMode the other on an input device.
HANDLE openDevice(const wchar_t* device) {
  HANDLE h = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool attachParent() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return false;
  using AttachFn = BOOL(WINAPI*)(DWORD);
  auto attach =
      reinterpret_cast<AttachFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "AttachConsole")));
  return attach != nullptr && attach(ATTACH_PARENT_PROCESS) != 0;
}

void lead(bool openWhenNone) {
  // A windowed program gets no standard handles when started from a console
  // without redirection; remember which ones the caller did give us.
  ConsoleSituation s;
  s.inGiven = leadsSomewhere(GetStdHandle(STD_INPUT_HANDLE));
  s.outGiven = leadsSomewhere(GetStdHandle(STD_OUTPUT_HANDLE));
  s.errGiven = leadsSomewhere(GetStdHandle(STD_ERROR_HANDLE));
  s.attached = attachParent();
  const ConsolePlan plan = PlanConsole(s, openWhenNone);
  if (plan.open && !AllocConsole()) return;

  // Kept open for the life of the process: every later write and read goes
  // through them.
  detail::ConsoleStreams& streams = detail::consoleStreams();
  if (plan.outToConsole || plan.errToConsole) {
    if (HANDLE out = openDevice(L"CONOUT$")) {
      if (plan.outToConsole) streams.out = out;
      if (plan.errToConsole) streams.err = out;
    }
  }
  if (plan.inFromConsole) streams.in = openDevice(L"CONIN$");
}

}  // namespace

void AttachConsole() { lead(false); }

void AttachOrOpenConsole() { lead(true); }

void EnableConsole() {
  SetConsoleOutputCP(CP_UTF8);
  // Standard output led to the console device while the process handle
  // stayed empty: prepare that device.
  HANDLE h = detail::consoleStreams().out;
  if (h == nullptr) h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (leadsSomewhere(h) && GetConsoleMode(h, &mode)) {
    SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

void SetTitle(std::string_view title) {
  if (title.find('\0') != std::string_view::npos) return;
  std::u16string w = text::toUtf16(title);
  SetConsoleTitleW(reinterpret_cast<const wchar_t*>(w.c_str()));
}

}  // namespace ostriva::winsys
