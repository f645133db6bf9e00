#include "internal/winsys/console.h"

namespace ostriva::winsys {

// A Linux terminal is the parent's own and speaks UTF-8 and ANSI already;
// a program started without one has nowhere to open one.
void AttachConsole() {}
void AttachOrOpenConsole() {}
void EnableConsole() {}
void SetTitle(std::string_view) {}

}  // namespace ostriva::winsys
