// A stand-in for Edge or Chrome in the tests of OpenAppWindow under Wine.
// It writes what it was started with into the file named by
// OSTRIVA_FAKE_BROWSER_OUT: its whole command line (UTF-8), then "var" or
// "yok" for whether its --user-data-dir folder existed when it started. It
// fills the profile a little and holds a lock file in it, as a browser
// does, and then stays running
// until the file named by OSTRIVA_FAKE_BROWSER_GO appears (at most a
// minute), writes an empty "<out>.bitti" and exits.
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  CloseHandle(h);
  return ok && done == bytes.size();
}

}  // namespace

int main() {
  const std::wstring out = env(L"OSTRIVA_FAKE_BROWSER_OUT");
  if (out.empty()) return 2;
  const wchar_t* line = GetCommandLineW();

  std::wstring profile;
  int argc = 0;
  if (LPWSTR* argv = CommandLineToArgvW(line, &argc)) {
    const std::wstring key = L"--user-data-dir=";
    for (int i = 1; i < argc; ++i) {
      std::wstring a = argv[i];
      if (a.compare(0, key.size(), key) == 0) profile = a.substr(key.size());
    }
    LocalFree(argv);
  }
  DWORD attrs = profile.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(profile.c_str());
  bool exists = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (exists) {
    CreateDirectoryW((profile + L"\\Default").c_str(), nullptr);
    writeFile(profile + L"\\Default\\Preferences", "{}");
    // A browser keeps a file of its profile open and unshared for as long
    // as it runs, so the profile cannot be removed under it. The handle
    // goes with the process.
    CreateFileW((profile + L"\\lockfile").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Written under another name and renamed, so the test never reads half.
  if (!writeFile(out + L".tmp", utf8(line) + "\n" + (exists ? "var" : "yok") + "\n")) return 3;
  if (!MoveFileExW((out + L".tmp").c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING)) return 4;

  const std::wstring go = env(L"OSTRIVA_FAKE_BROWSER_GO");
  for (int i = 0; i < 3000 && !go.empty(); ++i) {
    if (GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  writeFile(out + L".bitti", "");
  return 0;
}
