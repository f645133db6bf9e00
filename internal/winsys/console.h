// Making a console usable for a program built as a windowed executable:
// attach to the console of the process that started us, prepare it for
// UTF-8 text and ANSI sequences, and set its title. On Linux the terminal
// already works, so these do nothing.
#pragma once

#include <string_view>

namespace ostriva::winsys {

// Attaches to the parent process's console, if it has one, and leads the
// standard streams that have nowhere to go to it. Streams the caller
// redirected (a pipe or a file) stay where they were led.
void AttachConsole();

// UTF-8 output code page and virtual-terminal processing on the console
// that standard output leads to; nothing when it leads elsewhere.
void EnableConsole();

// Sets the console window's title; a title holding a NUL is not set.
void SetTitle(std::string_view title);

}  // namespace ostriva::winsys
