// The two front ends. Each takes the resolved server address and the whole
// options record, and ends the process itself with its exit status.
#pragma once

#include <string>

#include "main/options.h"

namespace ostriva {

[[noreturn]] void consoleMain(std::string address, options opts);
[[noreturn]] void guiMain(std::string address, options opts);

}  // namespace ostriva
