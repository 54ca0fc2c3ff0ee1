// What the program shows, read the way a sighted applicant reads it: the
// menu's entries and which is lit, the field the cursor stands on with its
// label and the room its placeholder leaves, the prompt line. The plain
// front learns everything it asks from here, so the program itself never
// knows it is being read aloud.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/vga/adapter.h"

namespace plain {

// A character that is drawn rather than written: the rules, shades and
// blocks, the placeholders' dots, the glyphs of the control codes.
bool is_graphic(std::uint8_t c);

// A row as code page 437 text: graphics (rules, the placeholders' dots,
// blocks) as blanks, runs of blanks as one, none at either end.
std::string row_text(const pc::vga::Adapter& vga, int row);  // 1-based

// A text the program frames in dots ("...enter in your handle..."),
// without them.
std::string unframed(const std::string& text);

// The prompt line's text, unframed; empty when the line is blank.
std::string prompt_line(const pc::vga::Adapter& vga);

// The main menu: the screen's rows with text, and the one lit by its bar.
struct Menu {
    std::vector<std::string> entries;
    int selected = 0;
};
// The menu, when the screen shows one: the cursor hidden and one row lit.
std::optional<Menu> read_menu(const pc::vga::Adapter& vga, const pc::CursorState& cursor);

// A field the cursor stands on, at the first place of its placeholder.
struct Field {
    enum class Kind {
        line,    // a line of up to `room` characters, ended by Enter
        phone,   // exactly ten keys into "[...] ...-...."
        yes_no,  // one key, y or n: the three places of "yes" or " no"
    };
    Kind kind = Kind::line;
    std::string label;  // unframed: "city", "real name"
    int room = 0;       // the placeholder's places (a line's limit)
    int line = 0;       // of a block of rows under one label: its place (1..), else 0
    int lines = 0;      // and how many rows the block has
    int x = 0, y = 0;   // where it starts
};
std::optional<Field> read_field(const pc::vga::Adapter& vga, const pc::CursorState& cursor);

// Every field of the form on the screen, in reading order (a phone's
// placeholder is one, each row of a block is one): read before any is
// typed in, while every placeholder and label shows whole.
std::vector<Field> read_fields(const pc::vga::Adapter& vga);

}  // namespace plain
