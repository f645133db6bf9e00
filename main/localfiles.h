// What the scan leaves on the player's machine: the report when it was not
// sent (or sending failed) and the code the server issued, both on the
// Desktop; and the anonymous machine identifier that goes into the report.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/model/model.h"

namespace ostriva {

inline constexpr std::string_view kReportFile = "Ostriva-rapor.json";
inline constexpr std::string_view kCodeFile = "Ostriva-kod.txt";

// Error texts shown to the player are cut to this many bytes, then "…".
inline constexpr std::size_t kShownErrorBytes = 160;

// `text` whole when it has at most 160 bytes, else its first 160 bytes and
// "…". The cut counts bytes, so it may split a character.
std::string clip(std::string_view text);

// 16 lower-case hexadecimal digits derived from the machine GUID, the same
// for every run on one installation of Windows and saying nothing about
// it; empty when the GUID cannot be read.
std::string machineID();
// The identifier for a GUID exactly as read; empty for an empty GUID.
std::string machineIDFor(std::string_view guid);

// The user's Desktop folder when it exists, else the current folder, else
// "" (files then go to the current folder by a relative name).
std::string desktopDir();

// Writes the report (indented JSON) to the Desktop, replacing an earlier
// copy. The full path of the file, or "(kaydedilemedi: <reason>)".
std::string saveLocal(const model::Report& report);

// Writes the code and CR LF to the Desktop, replacing an earlier file. The
// full path of the file, or "" when it could not be written.
std::string saveCode(std::string_view code);

namespace detail {

// The platform's parts (localfiles_windows.cpp, localfiles_linux.cpp).

// The home folder as the platform defines it (USERPROFILE on Windows, HOME
// elsewhere); "" when unset.
std::string homeDir();
// The current working folder; "" when it cannot be determined.
std::string currentDir();
bool isDir(const std::string& path);
char separator();
// Creates the file or replaces it whole, readable and writable by its owner
// only. The error carries the system's text.
Error writeWhole(const std::string& path, std::string_view bytes);
// The same for the window hand-over file, which the elevated copy writes
// and its parent, possibly another account, must be able to read.
Error writeHandover(const std::string& path, std::string_view bytes);

// `dir` and `name` joined; `name` alone when `dir` is empty.
std::string join(std::string_view dir, std::string_view name);

}  // namespace detail

}  // namespace ostriva
