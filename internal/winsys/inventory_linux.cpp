#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/inventory.h"

namespace ostriva::winsys {

namespace {

// Handles given out by the stand-ins below point at one of these.
struct Held {
  virtual ~Held() = default;
};

struct Snapshot final : Held {
  std::vector<ProcessApi::Entry> entries;
  std::size_t next = 0;
};

struct OpenProc final : Held {
  std::string dir;  // "/proc/<pid>"
};

// The target of a symbolic link, or "" when it cannot be read.
std::string readLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// The executable's file name, as the Windows process list gives it: the last
// element of the image path, or the kernel's short name where the image
// cannot be read (kernel threads, other users' processes).
std::string exeName(const std::string& dir) {
  std::string image = readLink(dir + "/exe");
  if (!image.empty()) return image.substr(image.rfind('/') + 1);
  std::ifstream comm(dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void copyUnits(const std::string& s, char16_t* out, std::size_t units) {
  std::u16string w = text::toUtf16(s);
  std::copy_n(w.begin(), std::min(w.size(), units), out);
}

// The process list from /proc.
class ProcProcesses final : public ProcessApi {
 public:
  std::uint32_t snapshot(Handle* out) override {
    DIR* d = opendir("/proc");
    if (d == nullptr) return kErrorFileNotFound;
    auto snap = std::make_unique<Snapshot>();
    while (const dirent* e = readdir(d)) {
      char* end = nullptr;
      unsigned long pid = std::strtoul(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || pid > UINT32_MAX) continue;
      // A process that ended while the list was read has no name left; a
      // Windows snapshot would not hold it either.
      const std::string name = exeName(std::string("/proc/") + e->d_name);
      if (name.empty()) continue;
      Entry entry;
      entry.pid = static_cast<std::uint32_t>(pid);
      copyUnits(name, entry.exeFile, std::size(entry.exeFile));
      snap->entries.push_back(entry);
    }
    closedir(d);
    *out = reinterpret_cast<Handle>(static_cast<Held*>(snap.release()));
    return 0;
  }
  std::uint32_t first(Handle snap, Entry* entry) override {
    static_cast<Snapshot*>(held(snap))->next = 0;
    return next(snap, entry);
  }
  std::uint32_t next(Handle snap, Entry* entry) override {
    auto* s = static_cast<Snapshot*>(held(snap));
    if (s->next >= s->entries.size()) return kErrorNoMoreFiles;
    *entry = s->entries[s->next++];
    return 0;
  }
  Handle openProcess(std::uint32_t pid) override {
    std::string dir = "/proc/" + std::to_string(pid);
    if (access(dir.c_str(), F_OK) != 0) return 0;
    auto p = std::make_unique<OpenProc>();
    p->dir = std::move(dir);
    return reinterpret_cast<Handle>(static_cast<Held*>(p.release()));
  }
  bool imageName(Handle process, char16_t* buf, std::uint32_t* size) override {
    std::string image = readLink(static_cast<OpenProc*>(held(process))->dir + "/exe");
    if (image.empty()) return false;  // refused, or no image at all
    std::u16string w = text::toUtf16(image);
    if (w.size() >= *size) return false;
    std::copy(w.begin(), w.end(), buf);
    buf[w.size()] = u'\0';
    *size = static_cast<std::uint32_t>(w.size());
    return true;
  }
  void close(Handle h) override { delete held(h); }

 private:
  static constexpr std::uint32_t kErrorNoMoreFiles = 18;
  static Held* held(Handle h) { return reinterpret_cast<Held*>(h); }
};

// Drive letters do not exist here (FixedDrives answers "/" directly); the
// locale comes from the environment and the rights from the effective user.
class LinuxMachine final : public MachineApi {
 public:
  std::uint32_t logicalDrives() override { return 0; }
  std::uint32_t driveType(const char16_t*) override { return 0; }
  int userDefaultLocaleName(char16_t* buf, int size) override {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (v != nullptr && *v != '\0') {
        name = detail::localeFromPosix(v);
        break;
      }
    }
    std::u16string w = text::toUtf16(name);
    if (w.empty() || w.size() >= static_cast<std::size_t>(size)) return 0;
    std::copy(w.begin(), w.end(), buf);
    buf[w.size()] = u'\0';
    return static_cast<int>(w.size()) + 1;
  }
  bool isUserAnAdmin() override { return geteuid() == 0; }
};

}  // namespace

std::unique_ptr<ProcessApi> systemProcesses() { return std::make_unique<ProcProcesses>(); }
std::unique_ptr<MachineApi> systemMachine() { return std::make_unique<LinuxMachine>(); }

std::vector<std::string> FixedDrives() { return {"/"}; }

}  // namespace ostriva::winsys
