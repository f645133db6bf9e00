#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "internal/gui/random.h"

namespace ostriva::gui {

Error systemRandom(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Large requests may come back short, and a signal may interrupt a wait
    // for the pool at boot; both just continue.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace ostriva::gui
