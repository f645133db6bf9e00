// Where the standard streams of a windowed program go once it has a
// console: AttachConsole and AttachOrOpenConsole put the console devices
// here for the streams the process was started without; the writers and the
// reader of process_windows.cpp use them instead of the standard handles.
// The C runtime's descriptors 0-2 stay as the process was started, since
// reopening its streams lands on other descriptors and can fail.
#pragma once

#include <windows.h>

namespace ostriva::winsys::detail {

// Open console devices, kept for the life of the process; null for a
// stream that keeps its standard handle.
struct ConsoleStreams {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

ConsoleStreams& consoleStreams();

}  // namespace ostriva::winsys::detail
