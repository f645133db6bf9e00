// The page files, compiled into the executable from internal/gui/web/ at
// build time: nothing is read from beside the program.
#pragma once

#include <optional>
#include <string_view>

namespace ostriva::gui {

// The bytes of the built-in file `name` (a file name in web/, such as
// "app.css"), or nothing when the build holds no such file.
std::optional<std::string_view> webFile(std::string_view name);

}  // namespace ostriva::gui
