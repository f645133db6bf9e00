// Functions of the system libraries that Windows does not map from its own
// list of known libraries (WinHTTP, BCrypt, the Winsock extensions), bound
// at their first call to the copy in the system folder.
//
// A library named in the program's import table is looked for in the
// program's own folder before the system folder, unless it is one of the
// known libraries. Players start the program from their Downloads folder,
// where a web page may have dropped a winhttp.dll, and the copy started
// through the consent prompt would run that file with administrator rights.
// So the import table names only known libraries, and every other one is
// loaded here, from the system folder alone.
#pragma once

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <type_traits>

namespace ostriva::winsys {

// The system library `name` (such as L"winhttp.dll"), loaded from the system
// folder alone, it and the libraries it needs; nullptr when it cannot be
// loaded (GetLastError says why).
inline HMODULE systemLibrary(const wchar_t* name) {
  HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (m != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return m;
  // A system without the search flags (Windows 7 without its update): the
  // full path, with the libraries it needs looked for beside it first.
  wchar_t path[MAX_PATH + 32];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || n + 1 + std::wcslen(name) >= std::size(path)) return nullptr;
  path[n] = L'\\';
  std::wcscpy(path + n + 1, name);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class Fn>
class SystemFunction;

// A function of a system library, called like the function itself: the
// first call loads the library with systemLibrary and looks the function
// up. When either fails, the call returns `failed` (the function's own
// failure value, such as FALSE, nullptr or an NTSTATUS error) with
// GetLastError telling why, as the function itself would.
template <class R, class... A>
class SystemFunction<R (*)(A...)> {
  using Fn = R (*)(A...);
  using Failed = std::conditional_t<std::is_void_v<R>, char, R>;

 public:
  constexpr SystemFunction(const wchar_t* library, const char* name, Failed failed = Failed{})
      : library_(library), name_(name), failed_(failed) {}
  SystemFunction(const SystemFunction&) = delete;
  SystemFunction& operator=(const SystemFunction&) = delete;

  R operator()(A... args) const {
    Fn f = fn_.load(std::memory_order_acquire);
    if (f == nullptr) {
      // Two threads may both look it up; they find the same address.
      HMODULE m = systemLibrary(library_);
      if (m != nullptr) f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name_)));
      if (f == nullptr) {
        if constexpr (std::is_void_v<R>) {
          return;
        } else {
          return failed_;
        }
      }
      fn_.store(f, std::memory_order_release);
    }
    return f(args...);
  }

 private:
  const wchar_t* library_;
  const char* name_;
  Failed failed_;
  mutable std::atomic<Fn> fn_{nullptr};
};

}  // namespace ostriva::winsys
