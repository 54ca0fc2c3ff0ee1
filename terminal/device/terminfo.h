// What a compiled terminfo entry says about colours: enough of the format
// (term(5), both the 16-bit and the 32-bit number forms, and the extended
// names of ncurses) to read max_colors and the RGB / Tc flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace term {

struct TerminfoColours {
    long colours = -1;    // max_colors, -1 when absent
    bool direct = false;  // RGB or Tc: the terminal takes 24-bit colour
};

// Reads one compiled entry; nullopt when the bytes are not one.
std::optional<TerminfoColours> parse_terminfo(const std::uint8_t* data, std::size_t size);

// Finds and reads the entry for term where ncurses looks: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, then the system folders.
std::optional<TerminfoColours> terminfo_colours(const std::string& term);

}  // namespace term
