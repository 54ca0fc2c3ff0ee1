// The escape sequences of one frame: cursor moves by the cheapest form from
// where the cursor is, colours only where the pen changes, runs of one
// character as REP when the terminal has it. Remembers what it told the
// terminal, so the next frame can start from there. In a door's dialect, only
// the common set's moves and colours, and the terminal's bottom-right cell
// is never written while autowrap may be on: a blank there is made with an
// erase, a glyph shows as a blank of its background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/draw/colour.h"
#include "terminal/draw/frame.h"
#include "terminal/draw/glyphs.h"
#include "terminal/draw/style.h"

namespace term {

// What the terminal's cursor and pen are known to be.
struct WriterState {
    int row = -1, column = -1;  // 0-based on the terminal; -1 unknown
    bool pen_known = false;
    Pen pen;
};

// Where the numbers of a 24-bit or 256-colour colour went in the output,
// for a fade step's template to fill in anew (terminal/draw/fade_template.h).
struct ColourSlot {
    std::size_t at = 0;       // offset in the output
    std::size_t length = 0;   // bytes of the numbers
    std::uint32_t colour = 0;
};

class Writer {
public:
    // columns x rows: the terminal's size.
    Writer(const RenderStyle& style, int columns, int rows, Repeat repeat, const WriterState& state,
           std::string& out);

    void move_to(int row, int column);
    void set_pen(const Pen& pen);
    // codes[0..n) from the cursor along its row, with the current pen.
    void put(const std::uint8_t* codes, int n);

    const WriterState& state() const { return state_; }
    // Bytes of the move that skips n columns to the right.
    static int forward_cost(int n);

    // From now on, where each 24-bit or 256-colour colour's numbers go.
    void record_colours(std::vector<ColourSlot>* slots) { slots_ = slots; }
    // The numbers of such a colour, as they follow 38;2; or 38;5;.
    static void append_colour_numbers(std::string& s, ColourDepth depth, std::uint32_t colour);

private:
    void append_move(int row, int column);
    bool repeats(const Glyph& g) const;
    // A colour's SGR parameters, after a separator unless first.
    void append_colour(bool first, bool background, std::uint32_t colour);
    void set_door_pen(const Pen& pen);
    void append_glyphs(const std::uint8_t* codes, int n);

    const RenderStyle& style_;
    const GlyphTable& glyphs_;
    int columns_, rows_;
    Repeat repeat_;
    WriterState state_;
    std::string& out_;
    std::vector<ColourSlot>* slots_ = nullptr;
};

}  // namespace term
