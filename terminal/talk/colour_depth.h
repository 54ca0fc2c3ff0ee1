// How many colours the terminal shows, as the environment suggests or
// --colors says.
#pragma once

#include <string>

#include "terminal/draw/style.h"

namespace term {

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
