#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <atomic>
#include <memory>
#include <string>

#include "internal/text/text.h"
#include "internal/winsys/process.h"
#include "internal/winsys/registry.h"
#include "main/localfiles.h"

namespace ostriva::detail {
namespace {

std::wstring wide(std::string_view s) {
  std::u16string u = text::toUtf16(s);
  return std::wstring(u.begin(), u.end());
}

Error systemError(const std::string& path, DWORD code) {
  return Error(path + ": " + winsys::winapiErrorText(code));
}

struct LocalDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// A security descriptor that lets the user this process runs as, and no
// one else, use the file: the Desktop's inherited permissions would also
// let in every administrator. Null when it cannot be made; the file then
// inherits the folder's permissions.
std::unique_ptr<void, LocalDeleter> ownerOnly() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  bool ok = size != 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  CloseHandle(token);
  if (!ok) return nullptr;
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid))
    return nullptr;
  std::unique_ptr<void, LocalDeleter> sidText(sid);
  std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalDeleter>(sd);
}

}  // namespace

std::string homeDir() { return winsys::Getenv("USERPROFILE"); }

std::string currentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return text::fromUtf16(std::u16string(buf.begin(), buf.end()));
}

bool isDir(const std::string& path) {
  DWORD attrs = GetFileAttributesW(wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char separator() { return '\\'; }

// The bytes go to a new file beside the target, which then takes the
// target's place: the file is never seen half written, and it carries its
// own permissions rather than those of an earlier file.
namespace {

Error writeReplacing(const std::string& path, std::string_view bytes, bool privateToUser) {
  static std::atomic<unsigned> serial{0};
  std::unique_ptr<void, LocalDeleter> sd = privateToUser ? ownerOnly() : nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  std::wstring target = wide(path);
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < 100; ++tries) {
    temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(serial++) + L".tmp";
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, sd ? &sa : nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return systemError(path, GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE) return systemError(path, ERROR_FILE_EXISTS);

  DWORD err = 0;
  for (std::size_t done = 0; err == 0 && done < bytes.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) err = GetLastError();
    done += written;
  }
  if (!CloseHandle(file) && err == 0) err = GetLastError();
  if (err == 0 && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    err = GetLastError();
  if (err != 0) {
    DeleteFileW(temp.c_str());
    return systemError(path, err);
  }
  return Error();
}

}  // namespace

Error writeWhole(const std::string& path, std::string_view bytes) {
  return writeReplacing(path, bytes, true);
}

// An elevated copy may run as another account than its parent (a standard
// user whose administrator typed their own password), so the file keeps
// the ACL it inherits from the parent's temporary folder, which already
// admits only that user, the system and administrators.
Error writeHandover(const std::string& path, std::string_view bytes) {
  return writeReplacing(path, bytes, false);
}

}  // namespace ostriva::detail
