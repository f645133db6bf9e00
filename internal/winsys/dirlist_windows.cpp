#include <windows.h>

#include <string>

#include "internal/winsys/dirlist.h"

namespace ostriva::winsys {

namespace {

constexpr DWORD kReadBytes = 64 * 1024;
// Seconds between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600;
// Paths longer than this get the "\\?\" form whatever they hold.
constexpr std::size_t kShortPath = 240;

std::int64_t unixSeconds(const FILETIME& ft) {
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - kEpochDelta;
}

std::uint64_t fileSize(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

// Whether every element of the drive path `path` after its root is a name:
// no empty element, no "." and no "..". Such a path means the same with the
// "\\?\" prefix, which only stops Windows from rewriting it.
bool plainDrivePath(std::string_view path) {
  std::size_t at = 3;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !isSep(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    if ((part.empty() && end < path.size()) || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// The path as the wide functions take it, into `out`. A drive path gets the
// "\\?\" form: it lifts the MAX_PATH limit (deep trees under user folders
// exceed it), and it keeps Windows from rewriting a name the listing gave,
// such as one that ends in a dot or a space (which Windows would drop) or
// one named like a device. A short path with "." or ".." elements keeps
// the ordinary form, where Windows resolves them.
void widePath(std::u16string& out, std::string_view path) {
  out.clear();
  if (path.size() > 2 && path[1] == ':' && isSep(path[2]) &&
      (path.size() > kShortPath || plainDrivePath(path))) {
    out = u"\\\\?\\";
  }
  appendUtf16(out, path);
  // The "\\?\" form takes no forward slashes.
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
}

const wchar_t* wstr(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

PathState stateOf(DWORD rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return PathState::Missing;
    default:
      return PathState::Unknown;
  }
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class SystemFileSystem final : public FileSystem {
 public:
  char separator() const override { return '\\'; }

  bool list(const std::string& path, DirBuffer& out) override {
    std::u16string& pattern = out.wide;
    widePath(pattern, path);
    if (!pattern.empty() && pattern.back() != u'\\') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW fd;
    // The basic level leaves out the short 8.3 name, and large fetches ask
    // the file system for many entries per call: the listing is the whole
    // cost of a folder, since attributes, size and time come with it.
    HANDLE h = FindFirstFileExW(wstr(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      // An empty drive root has not even "." to report: "no files" from a
      // folder that exists is an empty listing.
      if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
      widePath(pattern, path);
      const DWORD attrs = GetFileAttributesW(wstr(pattern));
      return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    do {
      const std::u16string_view name(reinterpret_cast<const char16_t*>(fd.cFileName));
      if (name == u"." || name == u"..") continue;
      // The basic level reports the reparse tag in dwReserved0.
      const WindowsEntry e = classifyWindowsEntry(fd.dwFileAttributes, fd.dwReserved0);
      out.add(name, e.kind, fileSize(fd.nFileSizeHigh, fd.nFileSizeLow),
              unixSeconds(fd.ftLastWriteTime), e.offline);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
  }

  PathState info(std::string_view path, FileInfo* out) override {
    if (path.find('\0') != std::string_view::npos) return PathState::Unknown;
    std::u16string w;
    widePath(w, path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wstr(w), GetFileExInfoStandard, &data)) {
      return stateOf(GetLastError());
    }
    out->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory
                                                                        : EntryKind::File;
    out->size = fileSize(data.nFileSizeHigh, data.nFileSizeLow);
    out->mtime = unixSeconds(data.ftLastWriteTime);
    return PathState::Exists;
  }

  bool read(std::string_view path,
            const std::function<void(std::span<const char>)>& sink) override {
    if (path.find('\0') != std::string_view::npos) return false;
    std::u16string w;
    widePath(w, path);
    // Shared with every kind of access: a file in use by its program (a
    // running cheat's executable) can still be read.
    const Handle file(CreateFileW(wstr(w), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    std::string buf(kReadBytes, '\0');
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file.get(), buf.data(), kReadBytes, &n, nullptr)) return false;
      if (n == 0) return true;
      sink(std::span<const char>(buf.data(), n));
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> systemFileSystem() { return std::make_unique<SystemFileSystem>(); }

}  // namespace ostriva::winsys
