// How many colours the terminal shows, as the environment suggests or
// --colors says.
#pragma once

#include <string>

namespace term {

enum class ColourDepth {
    ansi16,      // the 16 standard colours; the program runs without a VGA
    indexed256,  // xterm's 256-colour palette, nearest of the fixed 240
    direct,      // 24-bit RGB
    // The 16 standard colours, with the terminal's own palette set to the
    // adapter's text colours: a fade sends palette entries, not cells.
    palette,
};

// Cells are painted in the 16 standard colours (SGR 30-37, 90-97, 40-47,
// 100-107), pens hold text colours 0-15.
constexpr bool sixteen_colours(ColourDepth depth) {
    return depth == ColourDepth::ansi16 || depth == ColourDepth::palette;
}

struct ColourGuess {
    ColourDepth depth;
    // The environment could not tell whether the terminal has 24-bit
    // colour: worth asking the terminal itself.
    bool ask_terminal;
};

// The environment variables that tell; any may be null (unset).
struct ColourEnvironment {
    const char* colorterm = nullptr;  // COLORTERM
    const char* term = nullptr;       // TERM
    const char* sty = nullptr;        // STY: inside GNU screen
    const char* tmux = nullptr;       // TMUX: inside tmux
};

// From COLORTERM and TERM, and the terminfo entry of TERM when its name
// says nothing. COLORTERM is passed on by whatever runs in between, so it is
// believed only where nothing in between is known to drop 24-bit colour:
// GNU screen 4 passes it to its windows and cannot show 24-bit itself.
ColourGuess guess_colour_depth(const ColourEnvironment& env);

// "24bit", "256", "16" or "palette", as --colors takes them.
bool parse_colour_depth(const std::string& name, ColourDepth& depth);

}  // namespace term
