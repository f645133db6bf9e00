#include "internal/winsys/registry.h"

namespace ostriva::winsys {

namespace {

// There is no registry here: every key is missing, so each source that
// reads one reports honestly that it found nothing.
class MissingRegistry final : public Registry {
 public:
  std::uint32_t open(Hive, const char16_t*, std::uint32_t, Key*) override {
    return kErrorFileNotFound;
  }
  std::uint32_t enumKey(Key, std::uint32_t, char16_t*, std::uint32_t*) override {
    return kErrorNoMoreItems;
  }
  std::uint32_t enumValue(Key, std::uint32_t, char16_t*, std::uint32_t*, std::uint32_t*,
                          std::uint8_t*, std::uint32_t*) override {
    return kErrorNoMoreItems;
  }
  void close(Key) override {}
};

}  // namespace

std::unique_ptr<Registry> machineRegistry() { return std::make_unique<MissingRegistry>(); }

std::string currentUserSid() { return ""; }

namespace detail {

// No system message table: the caller falls back to the error's number.
std::string systemMessage(std::uint32_t) { return ""; }

}  // namespace detail

}  // namespace ostriva::winsys
