// Opening the program's page in a browser application window: Edge or
// Chrome with a private profile of its own, or, when neither can be started,
// the system's default handler for web addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace ostriva::winsys {

// What OpenAppWindow leaves to its caller. `wait` blocks until the window's
// browser process has ended; it is empty when that cannot be known (the page
// went to the default browser). `cleanup` removes the private browser
// profile; it is always callable (it may do nothing).
struct AppWindow {
  std::function<void()> wait;
  std::function<void()> cleanup;
};

// The browser to open the window with, or "" when none is installed: on
// Windows the first of browserCandidates that exists and is not a folder;
// natively the first of chromium, google-chrome and microsoft-edge on the
// search path.
std::string browserPath();

// Opens `address` in an application window of browserPath's browser, with a
// new profile folder "otv-pencere-<digits>" in the temporary folder. When no
// browser is found or it does not start, the address goes to the system's
// default handler (rundll32's FileProtocolHandler; natively xdg-open), and
// the result has no `wait`. An error means neither could be started.
// `wait` may be copied and called from several threads at once.
Result<AppWindow> OpenAppWindow(const std::string& address);

// The Windows browser candidates in the order they are tried, Edge before
// Chrome and the machine-wide installs before the per-user one. `getenv`
// gives a variable's value ("" when unset); a candidate whose variable is
// empty is left out. Each path is the variable's value joined with the fixed
// parts and cleaned (Windows separators, no doubled separators, "." and ".."
// resolved).
std::vector<std::string> browserCandidates(
    const std::function<std::string(std::string_view)>& getenv);

// A Windows path with '/' turned into '\', runs of separators made one, "."
// elements dropped and ".." elements resolved against the element before
// them; a drive ("C:") or share ("\\server\share") at its start is kept as
// it is, and so is a lone root separator.
std::string cleanWindowsPath(std::string_view path);

// The browser's arguments after its own path: the page as an application
// window, the private profile, the window's size, and no first-run screens,
// default-browser question or extensions.
std::vector<std::string> appWindowArgs(std::string_view address, std::string_view profileDir);

// The name of a profile folder: "otv-pencere-" and `random` in decimal.
std::string profileFolderName(std::uint64_t random);

}  // namespace ostriva::winsys
