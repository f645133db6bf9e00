// The process's own inputs and outputs: its arguments, its environment and
// its standard output and error streams, as UTF-8 texts on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostriva::winsys {

// The arguments after the program name. On Windows they are read from the
// process's UTF-16 command line (argc/argv are ignored there, since the C
// runtime hands them over in the ANSI code page).
std::vector<std::string> Args(int argc, char** argv);

// From now on, libraries this process loads by name come from the system
// folder alone: not from the program's own folder (a Downloads folder where
// anything may have been dropped), the current folder or the search path.
// Called first thing, before anything loads a library.
void RestrictLibrarySearch();

// The value of an environment variable, or an empty text when it is unset.
std::string Getenv(std::string_view name);

// Writes bytes unchanged (no line-ending translation) and flushes.
void WriteStdout(std::string_view bytes);
void WriteStderr(std::string_view bytes);

}  // namespace ostriva::winsys
