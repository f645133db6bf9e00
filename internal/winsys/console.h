// Making a console usable for a program built as a windowed executable:
// attach to the console of the process that started us (or, for the console
// mode, open one of our own where there is none), prepare it for UTF-8 text
// and ANSI sequences, and set its title. On Linux the terminal already
// works, so these do nothing.
#pragma once

#include <string_view>

namespace ostriva::winsys {

// Attaches to the parent process's console, if it has one, and leads the
// standard streams that have nowhere to go to it. Streams the caller
// redirected (a pipe or a file) stay where they were led.
void AttachConsole();

// As AttachConsole; but where there is no console to attach to and no
// standard stream leads anywhere (started from a shortcut, or elevated
// through the consent prompt), opens a console window of the process's own
// and leads all three streams to it. The console mode's dialogue needs a
// window to happen in; a caller that redirected any stream gets none.
void AttachOrOpenConsole();

// UTF-8 output code page and virtual-terminal processing on the console
// that standard output leads to; nothing when it leads elsewhere.
void EnableConsole();

// Sets the console window's title; a title holding a NUL is not set.
void SetTitle(std::string_view title);

// What the process found when it looked for a console: which standard
// handles lead somewhere (a console, a pipe or a file) and whether the
// parent's console took it in.
struct ConsoleSituation {
  bool inGiven = false;
  bool outGiven = false;
  bool errGiven = false;
  bool attached = false;
};

// What to do about it: whether to open a console of the process's own, and
// which standard streams go to the console device instead of their handle.
struct ConsolePlan {
  bool open = false;
  bool inFromConsole = false;
  bool outToConsole = false;
  bool errToConsole = false;
  bool operator==(const ConsolePlan&) const = default;
};

// The decision of AttachConsole (openWhenNone false) and of
// AttachOrOpenConsole (true), apart from the system calls.
ConsolePlan PlanConsole(const ConsoleSituation& s, bool openWhenNone);

}  // namespace ostriva::winsys
