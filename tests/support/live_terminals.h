// Real terminals running mrvgen, for tests that look at what a person sees:
// tmux (read back with capture-pane), GNU screen (run inside tmux, so that
// its display is read, not its hardcopy, which keeps neither colours nor
// characters past code 255) and libvterm driving the program on a pseudo-
// terminal. Each gives the program's keys and the screen it shows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace live {

// A colour as the terminal holds it.
struct Colour {
    enum Kind { standard, indexed, rgb };  // standard: the terminal's default
    Kind kind = standard;
    std::uint32_t value = 0;  // palette index, or 0xRRGGBB
    bool operator==(const Colour&) const = default;
};

struct Cell {
    char32_t ch = U' ';
    Colour fg, bg;
    bool operator==(const Cell&) const = default;
};

// What the terminal shows: 80 x 25 cells and its cursor.
struct Shown {
    static constexpr int kColumns = 80, kRows = 25;
    std::vector<Cell> cells = std::vector<Cell>(kColumns * kRows);
    bool cursor_visible = false;
    int cursor_column = 0, cursor_row = 0;  // 0-based
    bool operator==(const Shown&) const = default;
};

// A key as a person types it.
struct Key {
    enum What { up, down, enter, text };
    What what;
    std::string utf8;  // for text
};

// The program's command line and environment in a terminal.
struct Launch {
    std::vector<std::string> args;  // after the program's name
    // NAME=VALUE to set, or NAME alone to unset.
    std::vector<std::string> env;
    // The terminal's colours read as it shows them: palette entries as
    // their RGB colours (where the terminal takes OSC 4).
    bool through_palette = false;
};

class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void type(const Key& key) = 0;
    virtual Shown read() = 0;
    // The program's process, or -1 while it has not started.
    virtual pid_t program() = 0;

    // Reads until two reads some time apart agree.
    Shown settled();
};

// Each returns null, with the reason, where the terminal is missing.
std::unique_ptr<Terminal> open_tmux(const Launch& launch, std::string& why_not);
std::unique_ptr<Terminal> open_screen_in_tmux(const Launch& launch, std::string& why_not);
// libvterm keeps a palette and draws indexed colours through it, but
// parses no OSC 4: with through_palette, the terminal built on it here
// takes OSC 4 strings into that palette, answers OSC 4 questions, and reads
// every indexed colour back as RGB.
std::unique_ptr<Terminal> open_vterm(const Launch& launch, std::string& why_not);
// The program in tmux, read through a second tmux around it: tmux keeps a
// pane's OSC 4 palette and draws its cells to its own client in RGB, which
// the outer one's capture-pane shows.
std::unique_ptr<Terminal> open_tmux_in_tmux(const Launch& launch, std::string& why_not);

// The cells of tmux's capture-pane -p -e -N output (80 a row, 25 rows).
std::vector<Cell> parse_capture(const std::string& captured);

}  // namespace live
