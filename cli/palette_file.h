// Palette files as the command-line programs report on them.
#pragma once

#include <string>

namespace cli {

// What a palette operation's result means, for a message about path.
std::string palette_error_reason(const std::string& path, int error);

// Loads path with the driver on a scratch emulated VGA, as the program will
// load it; returns the driver's result (0 when the file is usable).
int try_load_palette(const std::string& path);

}  // namespace cli
