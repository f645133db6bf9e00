/*
 * Implements the process and machine queries of ProcessApi and MachineApi over Win32 calls:
 * Toolhelp snapshot walking, opening a process for limited queries and reading its image path, and
 * drive, locale and admin checks. Handles cross the interface as opaque Handle values cast to and
 * from HANDLE. Calls that can fail return the GetLastError code, or 0 on success.
 */
#include <windows.h>
// The declarations below need the types of <windows.h>.
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstring>

#include "internal/winsys/inventory.h"

namespace ostriva::winsys {

namespace {

// The process list walks a PROCESSENTRY32W whose size field must match the
// 64-bit layout.
static_assert(sizeof(PROCESSENTRY32W) == 568);
// Equal sizes let walk memcpy the whole name buffer without overrunning either side.
static_assert(sizeof(ProcessApi::Entry::exeFile) == sizeof(PROCESSENTRY32W::szExeFile));

HANDLE handle(ProcessApi::Handle h) { return reinterpret_cast<HANDLE>(h); }

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }

class WindowsProcesses final : public ProcessApi {
 public:
  std::uint32_t snapshot(Handle* out) override {
    HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Failure is INVALID_HANDLE_VALUE, not null; *out is left untouched then.
    if (h == INVALID_HANDLE_VALUE) return lastError();
    *out = reinterpret_cast<Handle>(h);
    return 0;
  }
  std::uint32_t first(Handle snap, Entry* entry) override {
    return walk(snap, entry, Process32FirstW);
  }
  std::uint32_t next(Handle snap, Entry* entry) override {
    return walk(snap, entry, Process32NextW);
  }
  Handle openProcess(std::uint32_t pid) override {
    // A null handle comes back when the process cannot be opened.
    return reinterpret_cast<Handle>(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  }
  bool imageName(Handle process, char16_t* buf, std::uint32_t* size) override {
    // *size goes in as the buffer's capacity in UTF-16 units and comes back as the count the call
    // reports.
    DWORD n = *size;
    BOOL ok = QueryFullProcessImageNameW(handle(process), 0, reinterpret_cast<wchar_t*>(buf), &n);
    *size = n;
    return ok != FALSE;
  }
  void close(Handle h) override { CloseHandle(handle(h)); }

 private:
  static std::uint32_t walk(Handle snap, Entry* entry,
                            BOOL(WINAPI* step)(HANDLE, PROCESSENTRY32W*)) {
    PROCESSENTRY32W pe{};
    // Process32FirstW and Process32NextW reject an entry whose dwSize is unset.
    pe.dwSize = sizeof(pe);
    // At the end of the list this returns ERROR_NO_MORE_FILES.
    if (!step(handle(snap), &pe)) return lastError();
    entry->pid = pe.th32ProcessID;
    std::memcpy(entry->exeFile, pe.szExeFile, sizeof(entry->exeFile));
    return 0;
  }
};

class WindowsMachine final : public MachineApi {
 public:
  // A bitmask of drives, bit 0 for A:.
  std::uint32_t logicalDrives() override { return GetLogicalDrives(); }
  std::uint32_t driveType(const char16_t* root) override {
    return GetDriveTypeW(reinterpret_cast<const wchar_t*>(root));
  }
  int userDefaultLocaleName(char16_t* buf, int size) override {
    return GetUserDefaultLocaleName(reinterpret_cast<wchar_t*>(buf), size);
  }
  bool isUserAnAdmin() override { return IsUserAnAdmin() != FALSE; }
};

}  // namespace

std::unique_ptr<ProcessApi> systemProcesses() { return std::make_unique<WindowsProcesses>(); }
std::unique_ptr<MachineApi> systemMachine() { return std::make_unique<WindowsMachine>(); }

// Hands a fresh machine to the FixedDrives overload that takes a MachineApi.
std::vector<std::string> FixedDrives() { return FixedDrives(*systemMachine()); }

}  // namespace ostriva::winsys
