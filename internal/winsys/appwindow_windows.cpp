#include <windows.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/appwindow.h"
#include "internal/winsys/elevate.h"
#include "internal/winsys/process.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

const wchar_t* wstr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

bool isFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(wstr(text::toUtf16(path)));
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::u16string> tempFolder() {
  std::u16string buf(MAX_PATH + 1, u'\0');
  for (;;) {
    DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), reinterpret_cast<wchar_t*>(buf.data()));
    if (n == 0) return Error(winapiErrorText(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      if (buf.back() != u'\\') buf.push_back(u'\\');
      return buf;
    }
    buf.resize(n + 1);  // n is the size needed, terminator included
  }
}

// A new, empty folder of our own in the temporary folder.
Result<std::u16string> makeProfileFolder() {
  Result<std::u16string> temp = tempFolder();
  if (!temp.ok()) return temp.error();
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string dir = temp.value() + text::toUtf16(profileFolderName(random()));
    if (CreateDirectoryW(wstr(dir), nullptr)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Error(winapiErrorText(GetLastError()));
  }
  return Error(winapiErrorText(ERROR_ALREADY_EXISTS));
}

// A browser's profile nests deep enough to pass MAX_PATH; the "\\?\" form
// has no such limit.
std::u16string longPath(const std::u16string& path) {
  if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') return u"\\\\?\\" + path;
  return path;
}

// Deletes the folder and everything in it. A link inside is removed itself,
// never followed: only what the browser wrote goes.
void removeTreeOnce(const std::u16string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h =
      FindFirstFileExW(wstr(dir + u"\\*"), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name(reinterpret_cast<const char16_t*>(fd.cFileName));
      if (name == u"." || name == u"..") continue;
      std::u16string path = dir + u"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          RemoveDirectoryW(wstr(path));
        } else {
          removeTreeOnce(path);
        }
      } else {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
          SetFileAttributesW(wstr(path), FILE_ATTRIBUTE_NORMAL);
        }
        DeleteFileW(wstr(path));
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(wstr(dir));
}

bool gone(const std::u16string& path) {
  if (GetFileAttributesW(wstr(path)) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD rc = GetLastError();
  return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// The browser's last processes may hold files of the profile for a moment
// after the window's process has ended.
void removeTree(const std::u16string& dir) {
  const std::u16string path = longPath(dir);
  for (int attempt = 0; attempt < 30; ++attempt) {
    removeTreeOnce(path);
    if (gone(path)) return;
    Sleep(100);
  }
}

// How long cleanup waits for the browser to end before it removes what it
// can of the profile anyway: several times what the page takes to close its
// window once the program has stopped answering.
constexpr DWORD kBrowserEndWaitMs = 15000;

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Starts the browser with its standard streams on the null device. Only
// that one handle is passed on: the browser may outlive this program, and
// must not keep its listening socket or files open.
Result<Handle> startBrowser(const std::string& exe, const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &sa, OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE) {
    nul.release();
    return Error(winapiErrorText(GetLastError()));
  }

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> listBuf(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuf.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    return Error(winapiErrorText(GetLastError()));
  }
  HANDLE inherit[] = {nul.get()};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 sizeof inherit, nullptr, nullptr)) {
    DWORD rc = GetLastError();
    DeleteProcThreadAttributeList(list);
    return Error(winapiErrorText(rc));
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = nul.get();
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = list;

  std::u16string app = text::toUtf16(exe);
  std::u16string line = text::toUtf16(quoteArg(exe) + " " + joinArgs(args));
  PROCESS_INFORMATION pi{};
  BOOL ok =
      CreateProcessW(wstr(app), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD rc = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!ok) return Error(winapiErrorText(rc));
  CloseHandle(pi.hThread);
  return Handle(pi.hProcess);
}

// rundll32.exe in the system folder. Never looked for on the search path:
// that starts with the program's own folder (usually Downloads), where a
// planted rundll32.exe would be handed the page's secret address.
Result<std::u16string> systemRundll32() {
  std::u16string dir(MAX_PATH + 1, u'\0');
  for (;;) {
    UINT n =
        GetSystemDirectoryW(reinterpret_cast<wchar_t*>(dir.data()), static_cast<UINT>(dir.size()));
    if (n == 0) return Error(winapiErrorText(GetLastError()));
    if (n < dir.size()) {
      dir.resize(n);
      break;
    }
    dir.resize(n);  // n is the size needed, terminator included
  }
  if (dir.empty() || dir.back() != u'\\') dir.push_back(u'\\');
  return dir + u"rundll32.exe";
}

// Hands the address to the system's default handler for web addresses
// through rundll32, its window hidden.
Error openWithDefaultHandler(const std::string& address) {
  Result<std::u16string> exe = systemRundll32();
  if (!exe.ok()) return exe.error();
  std::u16string line = text::toUtf16(
      joinArgs({text::fromUtf16(exe.value()), "url.dll,FileProtocolHandler", address}));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wstr(exe.value()), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return Error(winapiErrorText(GetLastError()));
  }
  CloseHandle(pi.hThread);
  // Nobody asks how it ended; the thread only keeps the handle until then.
  HANDLE process = pi.hProcess;
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }).detach();
  return Error();
}

}  // namespace

std::string browserPath() {
  for (const std::string& path : browserCandidates(Getenv)) {
    if (isFile(path)) return path;
  }
  return "";
}

Result<AppWindow> OpenAppWindow(const std::string& address) {
  if (const std::string exe = browserPath(); !exe.empty()) {
    if (Result<std::u16string> dir = makeProfileFolder(); dir.ok()) {
      Result<Handle> browser =
          startBrowser(exe, appWindowArgs(address, text::fromUtf16(dir.value())));
      if (browser.ok()) {
        // Shared, so that every copy of `wait` waits on the same handle and
        // it is closed once, after the last copy has gone.
        std::shared_ptr<void> process(browser->release(), HandleCloser());
        std::u16string folder = std::move(dir.value());
        return AppWindow{
            [process] { WaitForSingleObject(process.get(), INFINITE); },
            // After "Kapat" the page closes its window only once its fetches
            // have failed for a few seconds, and the browser holds the
            // profile until then: wait for it, within bounds, so that the
            // profile can go.
            [process, folder] {
              WaitForSingleObject(process.get(), kBrowserEndWaitMs);
              removeTree(folder);
            },
        };
      }
      removeTree(dir.value());
    }
  }
  if (Error err = openWithDefaultHandler(address)) return err;
  return AppWindow{nullptr, [] {}};
}

}  // namespace ostriva::winsys
