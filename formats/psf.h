// Loading the emulated VGA adapter's ROM font from a Linux console font
// (PSF1 or PSF2, optionally gzip-compressed).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// The character generator's font memory as the adapter holds it: 256 slots
// of 32 bytes, byte r of a slot is pixel row r with bit 7 leftmost. An 8 x 16
// font fills rows 0-15; rows 16-31 stay zero.
using FontBlock = std::array<std::uint8_t, 8192>;

// Reads an 8 x 16 PSF1 or PSF2 font with at least 256 glyphs, gzip-compressed
// or not. A font with a Unicode table is arranged in code page 437 order
// through it; codes whose character the font lacks are left blank. Without a
// table glyph n becomes code n. On success fills font and returns true;
// otherwise leaves font alone, sets error to one line starting with the path
// and returns false. Only a regular file is read, and a FIFO or device is
// never waited on (read_regular_file).
bool load_psf_font(const std::string& path, FontBlock& font, std::string& error);

// The same for a file already in memory; name is used in messages.
bool parse_psf_font(const std::vector<std::uint8_t>& bytes, const std::string& name,
                    FontBlock& font, std::string& error);

// The path of the first readable one of a few well-known 8 x 16 code page 437
// console fonts in dir, or "" when there is none.
std::string find_system_console_font(const std::string& dir = "/usr/share/consolefonts");

}  // namespace formats
