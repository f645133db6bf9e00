// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <span>

#include "internal/base/error.h"

namespace ostriva::gui {

// Fills `out` with bytes from the system's cryptographic random source
// (BCryptGenRandom on Windows, getrandom on Linux). On failure the error
// carries the platform's text and `out` must not be used.
Error systemRandom(std::span<std::byte> out);

}  // namespace ostriva::gui
