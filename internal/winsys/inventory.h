// What the machine is and what is installed or running on it: the operating
// system, the user's locale, the fixed drives, the processes, the installed
// programs, the services and drivers, the Defender exclusions, the GTA V
// folders, the machine GUID and the administrator check.
//
// Every operation is one call that builds its result anew and writes
// nothing. Each comes in two forms: one over the platform operations it
// needs (the logic, exercised by the tests with stand-ins) and one without
// arguments over the running system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

// One running process.
struct Proc {
  std::string Name;  // the executable's file name, as the process list has it
  std::string Path;  // the full image path; "" when the system refuses it

  bool operator==(const Proc&) const = default;
};

// One sub key of the services key.
struct Service {
  std::string Name;
  std::string DisplayName;  // raw
  std::string ImagePath;    // raw, references not expanded
  std::uint32_t Type = 0;   // 0 when missing or not a 32-bit number

  bool operator==(const Service&) const = default;
};

// A list and the error of its source. Both may be present: a source read in
// part delivers what it got and says what it could not read.
template <class T>
struct Listing {
  std::vector<T> items;
  Error error;
};

// The process list and image paths, with the conventions of the system
// calls they stand for (CreateToolhelp32Snapshot, Process32FirstW /
// Process32NextW, OpenProcess, QueryFullProcessImageNameW, CloseHandle).
class ProcessApi {
 public:
  using Handle = std::uintptr_t;  // 0 is no handle
  struct Entry {
    std::uint32_t pid = 0;
    char16_t exeFile[260] = {};  // NUL-terminated unless it fills the field
  };
  virtual ~ProcessApi() = default;

  // A snapshot of the running processes; 0 or the system error code.
  virtual std::uint32_t snapshot(Handle* out) = 0;
  // The first and each following entry of the snapshot; 0 or an error code
  // (the end of the list is one).
  virtual std::uint32_t first(Handle snapshot, Entry* entry) = 0;
  virtual std::uint32_t next(Handle snapshot, Entry* entry) = 0;
  // A handle that may ask for the image name of `pid`, or 0.
  virtual Handle openProcess(std::uint32_t pid) = 0;
  // The Win32 form of the image path; *size in: the buffer's units, out:
  // the units stored. False on failure.
  virtual bool imageName(Handle process, char16_t* buf, std::uint32_t* size) = 0;
  virtual void close(Handle handle) = 0;
};

// Drives, locale and rights (GetLogicalDrives, GetDriveTypeW,
// GetUserDefaultLocaleName, IsUserAnAdmin).
class MachineApi {
 public:
  virtual ~MachineApi() = default;
  // Bit 0 is drive A.
  virtual std::uint32_t logicalDrives() = 0;
  // `root` is NUL-terminated, such as "C:\"; 3 is a fixed drive.
  virtual std::uint32_t driveType(const char16_t* root) = 0;
  // Units written, terminator included, or 0 on failure.
  virtual int userDefaultLocaleName(char16_t* buf, int size) = 0;
  virtual bool isUserAnAdmin() = 0;
};

// The running system's process list and machine queries: Windows itself,
// or on Linux /proc, the environment and the effective user id.
std::unique_ptr<ProcessApi> systemProcesses();
std::unique_ptr<MachineApi> systemMachine();

inline constexpr std::uint32_t kDriveFixed = 3;

// "<product> <display version> (build <build>)" from the CurrentVersion key,
// with "Windows 10" renamed to "Windows 11" from build 22000 on.
std::string OSVersion(Registry& registry);
std::string OSVersion();

// The user's locale name, such as "tr-TR"; "" on failure.
std::string Locale(MachineApi& machine);
std::string Locale();

// Roots of the fixed drives in letter order, such as "C:\". On Linux the
// root of the file system, "/", is the one fixed drive.
std::vector<std::string> FixedDrives(MachineApi& machine);
std::vector<std::string> FixedDrives();

// The running processes in snapshot order. An error only when no list could
// be taken.
Listing<Proc> Processes(ProcessApi& api);
Listing<Proc> Processes();

// Display names from the Uninstall keys of both machine views and of the
// user, each once, in byte order. Never an error.
Listing<std::string> InstalledPrograms(Registry& registry);
Listing<std::string> InstalledPrograms();

// The services key's sub keys in enumeration order. An error only when the
// services key itself cannot be opened.
Listing<Service> Services(Registry& registry);
Listing<Service> Services();

// Excluded paths, then excluded processes, as Defender stores them. An
// error only when neither key can be opened.
Listing<std::string> DefenderExclusions(Registry& registry);
Listing<std::string> DefenderExclusions();

// GTA V install folders recorded in the 32-bit view, without trailing
// backslashes and blanks, each once ignoring letter case.
std::vector<std::string> GTAPaths(Registry& registry);
std::vector<std::string> GTAPaths();

// The machine's GUID as Windows stores it; "" when missing.
std::string MachineGUID(Registry& registry);
std::string MachineGUID();

// Whether the program runs with administrator rights.
bool IsAdmin(MachineApi& machine);
bool IsAdmin();

namespace detail {
// The image path of `pid`, or "" (pid 0, a process that cannot be opened or
// asked).
std::string processPath(ProcessApi& api, std::uint32_t pid);
// A POSIX locale name such as "tr_TR.UTF-8@euro" in the system's form
// "tr-TR"; "" for "C", "POSIX" and the empty name.
std::string localeFromPosix(std::string_view posix);
}  // namespace detail

}  // namespace ostriva::winsys
