// Starts a program the way Windows starts a windowed program for a player,
// for the console-mode tests under Wine. Wine gives a windowed child the
// console and standard handles of its parent; Windows does not, and the
// program has to find its console by itself.
//
//   console_launcher detached PROGRAM [ARGS...]
//     Typed into cmd: the child gets no standard handles and is not on this
//     launcher's console, but can attach to it. Waits for the child and
//     ends with its exit status. Run inside a terminal, the child's dialogue
//     happens in that terminal.
//
//   console_launcher own-console ANSWERS PAUSE-TEXT PROGRAM [ARGS...]
//     Through the consent prompt or a shortcut: the child has neither a
//     console to attach to nor standard handles. The launcher leaves its own
//     console first, then waits for the child to open a console of its own,
//     joins it, types ANSWERS there (the two characters \n stand for
//     Enter, as a line end does not pass a command line), waits until
//     PAUSE-TEXT is on the screen, checks that the child is still waiting,
//     presses Enter and waits for the child's end. It writes to its standard
//     output the lines "console: own", "window: yes|no", "waited for Enter:
//     yes|no", then "screen:" and the console's text, and last "exit N";
//     it ends with the child's status, or 120 and up when it could not
//     follow the dialogue.
#include <windows.h>

#include <string>
#include <vector>

namespace {

HANDLE gOut = nullptr;  // the launcher's own standard output, kept across FreeConsole

std::string utf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

void say(const std::string& s) {
  DWORD done = 0;
  if (gOut != nullptr && gOut != INVALID_HANDLE_VALUE) {
    WriteFile(gOut, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
  }
}

// The command line of the child: the program and its arguments, quoted as
// CommandLineToArgvW reads them back.
std::wstring commandLine(int argc, wchar_t** argv, int from) {
  std::wstring line;
  for (int i = from; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    std::wstring a = argv[i];
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) {
      line += a;
      continue;
    }
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t ch : a) {
      if (ch == L'\\') {
        ++slashes;
        continue;
      }
      if (ch == L'"')
        line.append(slashes + 1, L'\\');
      else
        line.append(slashes, L'\\');
      slashes = 0;
      line += ch;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

// DETACHED_PROCESS, no inherited handles and no STARTF_USESTDHANDLES: what
// Windows gives a windowed program, whoever starts it.
bool startDetached(int argc, wchar_t** argv, int from, PROCESS_INFORMATION& pi) {
  std::wstring line = commandLine(argc, argv, from);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &si, &pi) != 0;
}

int exitStatus(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

HANDLE openDevice(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The console's text up to the cursor's row, one line per row, trailing
// blanks dropped.
std::wstring screen(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return {};
  std::wstring all;
  std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                     &got)) {
      break;
    }
    std::wstring line(row.data(), got);
    line.erase(line.find_last_not_of(L' ') + 1);
    all += line;
    all += L'\n';
  }
  return all;
}

bool type(HANDLE in, std::wstring_view keys) {
  std::vector<INPUT_RECORD> recs;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    wchar_t ch = keys[i];
    if (ch == L'\\' && i + 1 < keys.size() && keys[i + 1] == L'n') {
      ch = L'\r';
      ++i;
    }
    for (BOOL down : {TRUE, FALSE}) {
      INPUT_RECORD r{};
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.wVirtualKeyCode = ch == L'\r' ? VK_RETURN : 0;
      r.Event.KeyEvent.uChar.UnicodeChar = ch;
      recs.push_back(r);
    }
  }
  DWORD done = 0;
  return WriteConsoleInputW(in, recs.data(), static_cast<DWORD>(recs.size()), &done) != 0 &&
         done == recs.size();
}

int detached(int argc, wchar_t** argv) {
  PROCESS_INFORMATION pi{};
  if (!startDetached(argc, argv, 2, pi)) {
    say("console_launcher: cannot start the program\n");
    return 120;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  return exitStatus(pi.hProcess);
}

int ownConsole(int argc, wchar_t** argv) {
  const std::wstring answers = argv[2];
  const std::wstring pauseText = argv[3];
  // The consent prompt starts the copy from no console at all.
  FreeConsole();
  PROCESS_INFORMATION pi{};
  if (!startDetached(argc, argv, 4, pi)) {
    say("console_launcher: cannot start the program\n");
    return 120;
  }
  bool joined = false;
  for (int i = 0; i < 600 && !joined; ++i) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    joined = AttachConsole(pi.dwProcessId) != 0;
    if (!joined) Sleep(50);
  }
  if (!joined) {
    say("console: none\nexit " + std::to_string(exitStatus(pi.hProcess)) + "\n");
    return 121;
  }
  say("console: own\n");
  say(std::string("window: ") + (GetConsoleWindow() != nullptr ? "yes" : "no") + "\n");
  HANDLE in = openDevice(L"CONIN$");
  HANDLE out = openDevice(L"CONOUT$");
  // Room for the whole dialogue, so that nothing scrolls out of reach.
  SetConsoleScreenBufferSize(out, COORD{200, 2000});
  if (!type(in, answers)) {
    say("console_launcher: cannot type into the console\n");
    return 122;
  }
  bool paused = false;
  for (int i = 0; i < 1200 && !paused; ++i) {
    paused = screen(out).find(pauseText) != std::wstring::npos;
    if (!paused && WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  const bool waiting = paused && WaitForSingleObject(pi.hProcess, 500) == WAIT_TIMEOUT;
  say(std::string("waited for Enter: ") + (waiting ? "yes" : "no") + "\n");
  type(in, L"\\n");
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    say("screen:\n" + utf8(screen(out)) + "console_launcher: the program did not end\n");
    TerminateProcess(pi.hProcess, 1);
    return 123;
  }
  say("screen:\n" + utf8(screen(out)));
  int code = exitStatus(pi.hProcess);
  say("exit " + std::to_string(code) + "\n");
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  gOut = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"detached" && argc > 2) return detached(argc, argv);
  if (mode == L"own-console" && argc > 4) return ownConsole(argc, argv);
  say("usage: console_launcher detached PROGRAM [ARGS...]\n"
      "       console_launcher own-console ANSWERS PAUSE-TEXT PROGRAM [ARGS...]\n");
  return 2;
}
