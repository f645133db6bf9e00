// A library dropped beside the program under the name of a system library.
// Once loaded, it leaves a mark beside itself: winhttp.dll leaves
// winhttp.dll.loaded, named as the library was asked for (WINHTTP.dll.loaded
// when the program imports it under that name). It exports nothing, so a program that imports the
// real library's functions from it does not start at all.
#include <windows.h>

#include <cwchar>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  std::wcscpy(path + n, L".loaded");
  HANDLE mark =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  return TRUE;
}
