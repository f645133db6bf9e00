#include "internal/winsys/console.h"

namespace ostriva::winsys {

// A Linux terminal is the parent's own and speaks UTF-8 and ANSI already.
void AttachConsole() {}
void EnableConsole() {}
void SetTitle(std::string_view) {}

}  // namespace ostriva::winsys
