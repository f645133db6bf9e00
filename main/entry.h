#pragma once

#include <string>
#include <vector>

namespace ostriva {

// Everything the program does from its arguments on: returns the exit
// status on the paths that end here (the version line, option errors and
// the help list); otherwise a front end takes over and ends the process.
int entry(const std::vector<std::string>& args);

}  // namespace ostriva
