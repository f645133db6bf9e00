/*
 * Backs Registry with the Win32 registry functions, and gives the process's account SID and the
 * system's error messages. Each WindowsRegistry call copies the in/out lengths into DWORDs and
 * writes them back whatever the result, so callers see the reported sizes even on ERROR_MORE_DATA.
 */
#include <windows.h>
// sddl.h needs the types of windows.h first.
#include <sddl.h>

#include <vector>

#include "internal/text/text.h"
#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

// CurrentUser, or any value outside the enum, falls through to HKEY_CURRENT_USER.
HKEY root(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case Hive::Users:
      return HKEY_USERS;
    case Hive::CurrentUser:
      break;
  }
  return HKEY_CURRENT_USER;
}

// Key is a uintptr_t, so it can hold the HKEY pointer that open stored in it.
HKEY hkey(Registry::Key key) { return reinterpret_cast<HKEY>(key); }

class WindowsRegistry final : public Registry {
 public:
  std::uint32_t open(Hive hive, const char16_t* path, std::uint32_t access, Key* key) override {
    HKEY out = nullptr;
    LONG rc = RegOpenKeyExW(root(hive), reinterpret_cast<const wchar_t*>(path), 0, access, &out);
    // *key is written only on success; a failed open leaves the caller's value as it was.
    if (rc == ERROR_SUCCESS) *key = reinterpret_cast<Key>(out);
    return static_cast<std::uint32_t>(rc);
  }

  std::uint32_t enumKey(Key key, std::uint32_t index, char16_t* name,
                        std::uint32_t* nameLen) override {
    DWORD len = *nameLen;
    LONG rc = RegEnumKeyExW(hkey(key), index, reinterpret_cast<wchar_t*>(name), &len, nullptr,
                            nullptr, nullptr, nullptr);
    *nameLen = len;
    return static_cast<std::uint32_t>(rc);
  }

  std::uint32_t enumValue(Key key, std::uint32_t index, char16_t* name, std::uint32_t* nameLen,
                          std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* dataLen) override {
    DWORD len = *nameLen;
    DWORD typ = 0;
    DWORD size = *dataLen;
    // A null data pointer also passes a null length, so only name and type are asked for, and
    // *dataLen gets back its own value.
    LONG rc = RegEnumValueW(hkey(key), index, reinterpret_cast<wchar_t*>(name), &len, nullptr, &typ,
                            data, data != nullptr ? &size : nullptr);
    *nameLen = len;
    *type = typ;
    *dataLen = size;
    return static_cast<std::uint32_t>(rc);
  }

  void close(Key key) override { RegCloseKey(hkey(key)); }
};

}  // namespace

std::unique_ptr<Registry> machineRegistry() { return std::make_unique<WindowsRegistry>(); }

// Asks for the buffer size with a first call, then fetches the token's user into a buffer of that
// size and converts its SID to text. Any failure gives "", and once the token is open, it is
// closed on every path.
std::string currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::string out;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size > 0) {
    std::vector<unsigned char> buf(size);
    if (GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
      const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
      LPWSTR text = nullptr;
      if (ConvertSidToStringSidW(user->User.Sid, &text)) {
        out = text::fromUtf16(reinterpret_cast<const char16_t*>(text));
        LocalFree(text);
      }
    }
  }
  CloseHandle(token);
  return out;
}

namespace detail {

std::string systemMessage(std::uint32_t code) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // US English first, so that the text does not depend on the player's
  // language; the system's default language where it has no English text.
  for (DWORD lang : {DWORD{0x409}, DWORD{0}}) {
    wchar_t* buf = nullptr;
    DWORD n =
        FormatMessageW(kFlags, nullptr, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // n counts the characters written, so exactly those are decoded; winapiErrorText removes the
    // trailing line breaks.
    if (n != 0 && buf != nullptr) {
      std::string msg = text::fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(buf), n));
      LocalFree(buf);
      return msg;
    }
    // Frees a buffer even when the call reported no characters.
    if (buf != nullptr) LocalFree(buf);
  }
  return "";
}

}  // namespace detail

}  // namespace ostriva::winsys
