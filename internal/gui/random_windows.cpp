/*
 * Fills a caller's byte span from the system-preferred random generator through BCryptGenRandom,
 * which is bound from the system folder on first use. The first failing call ends the fill with an
 * Error giving its NTSTATUS in hex; an empty span makes no call and succeeds.
 */
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "internal/gui/random.h"
#include "internal/winsys/sysdll_windows.h"

namespace ostriva::gui {

namespace {
// Bound from the system folder at first use (see sysdll_windows.h).
const winsys::SystemFunction<decltype(&::BCryptGenRandom)> BCryptGenRandom{
    L"bcrypt.dll", "BCryptGenRandom", static_cast<NTSTATUS>(0xC0000135)};  // STATUS_DLL_NOT_FOUND
}  // namespace

Error systemRandom(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The count is a 32-bit ULONG, so a 5 GiB span takes two calls: ULONG_MAX bytes first, then
    // the rest.
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + done), chunk,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom: NTSTATUS 0x%08lx",
                    static_cast<unsigned long>(status));
      return Error(text);
    }
    done += chunk;
  }
  return {};
}

}  // namespace ostriva::gui
