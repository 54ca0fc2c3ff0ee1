// The emulated adapter's own font: a PSF file given on the command line, or
// the system's console font, or a font of the program's own making.
#pragma once

#include <string>

#include "pc/vga/adapter.h"

namespace cli {

// path empty: the system console font where one is found, else the fallback.
// A font given by path that cannot be used is an error, with the reason.
bool choose_rom_font(const std::string& path, pc::vga::FontBlock& font, std::string& error);

// The fallback: fresno in bold, readable and plainly not fresno itself.
pc::vga::FontBlock fallback_rom_font();

}  // namespace cli
