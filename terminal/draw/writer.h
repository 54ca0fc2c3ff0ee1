// The escape sequences of one frame: cursor moves by the cheapest form from
// where the cursor is, colours only where the pen changes, runs of one
// character as REP when the terminal has it. Remembers what it told the
// terminal, so the next frame can start from there. In a door's dialect, only
// the common set's moves and colours, and the terminal's bottom-right cell
// is never written while autowrap may be on: a blank there is made with an
// erase, a glyph shows as a blank of its background.
#pragma once

#include <cstdint>
#include <string>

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

private:
    void append_move(int row, int column);
    bool repeats(const Glyph& g) const;
    void append_colour(std::string& sgr, bool background, std::uint32_t colour) const;
    void set_door_pen(const Pen& pen);
    void append_glyphs(const std::uint8_t* codes, int n);

    const RenderStyle& style_;
    const GlyphTable& glyphs_;
    int columns_, rows_;
    Repeat repeat_;
    WriterState state_;
    std::string& out_;
};

}  // namespace term
