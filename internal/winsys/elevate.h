// Restarting the program with administrator rights.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::winsys {

// Starts this program's own executable again, with `args` and administrator
// rights. On Windows that goes through the consent prompt and the new
// instance runs on its own; the caller ends the current one. Without that
// prompt (the native build) the program is re-run through pkexec, which
// waits for it. An empty Error means the elevated instance was started.
Error Elevate(const std::vector<std::string>& args);

// One argument quoted so that the Windows command-line parser
// (CommandLineToArgvW) gives it back unchanged.
std::string quoteArg(std::string_view arg);
// The arguments quoted and joined by single spaces.
std::string joinArgs(const std::vector<std::string>& args);

}  // namespace ostriva::winsys
