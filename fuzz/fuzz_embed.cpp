// The signed area's reader and writer on arbitrary bytes, taken both as a
// whole file and as a certificate table. Reading never fails loudly; where
// stamping a file succeeds, the stamped file must give back exactly the
// stamped address, and stamping it again with the same address must change
// nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/embed/signed.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_embed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostriva::embed;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)tableAddress(in);
  (void)signedAddress(in);

  auto table = certTable(in);
  if (!table || table->size == 0) return 0;
  constexpr std::string_view address = "https://fuzz.example";
  auto stamped = stampSigned(in, *table, address);
  if (!stamped.ok()) return 0;
  if (signedAddress(stamped.value()) != address) fail("the stamped address does not read back");
  auto again = certTable(stamped.value());
  if (!again) fail("the stamped file lost its header");
  auto twice = stampSigned(stamped.value(), *again, address);
  if (!twice.ok() || twice.value() != stamped.value()) fail("stamping twice stacked or failed");
  return 0;
}
