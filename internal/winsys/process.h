// The process's own inputs and outputs: its arguments, its environment and
// its standard output and error streams, as UTF-8 texts on every platform.
#pragma once

#include <cstddef>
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

// Writes bytes unchanged (no line-ending translation) and flushes. On
// Windows a console gets them as UTF-16, and a stream the process was
// started without goes to the console AttachConsole found for it.
void WriteStdout(std::string_view bytes);
void WriteStderr(std::string_view bytes);

// Reads up to `n` bytes of standard input into `buf` as they come (a line
// at a time from a console); 0 means end of input or a read error. On
// Windows console input arrives as UTF-8 whatever the console's code page,
// and input the process was started without comes from the console
// AttachConsole found for it. One thread at a time.
std::size_t ReadStdin(char* buf, std::size_t n);

}  // namespace ostriva::winsys
