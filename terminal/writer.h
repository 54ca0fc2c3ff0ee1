// The escape sequences of one frame: cursor moves by the cheapest form from
// where the cursor is, colours only where the pen changes, runs of one
// character as REP when the terminal has it. Remembers what it told the
// terminal, so the next frame can start from there.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/colour.h"
#include "terminal/frame.h"
#include "terminal/glyphs.h"

namespace term {

struct RenderStyle {
    ColourDepth depth = ColourDepth::direct;
    OutputCharset charset = OutputCharset::utf8;
    // ansi16: bright foregrounds as bold and 30-37, the ANSI-BBS way,
    // instead of 90-97.
    bool bold_brights = false;
    // LF moves straight down: the output is not post-processed (OPOST off).
    bool linefeed_moves = true;
};

// Which runs the terminal repeats with REP (CSI n b): tmux before 3.5
// repeats only ASCII characters and ignores REP after any other.
enum class Repeat { none, ascii, any };

// What the terminal's cursor and pen are known to be.
struct WriterState {
    int row = -1, column = -1;  // 0-based on the terminal; -1 unknown
    bool pen_known = false;
    Pen pen;
};

class Writer {
public:
    Writer(const RenderStyle& style, int columns, Repeat repeat, const WriterState& state,
                   std::string& out);

    void move_to(int row, int column);
    void set_pen(const Pen& pen);
    // codes[0..n) from the cursor along its row, with the current pen.
    void put(const std::uint8_t* codes, int n);

    const WriterState& state() const { return state_; }
    // Bytes of the move that skips n columns to the right.
    static int forward_cost(int n);

private:
    std::string move_string(int row, int column) const;
    bool repeats(const Glyph& g) const;
    void append_colour(std::string& sgr, bool background, std::uint32_t colour) const;

    const RenderStyle& style_;
    const GlyphTable& glyphs_;
    int columns_;
    Repeat repeat_;
    WriterState state_;
    std::string& out_;
};

}  // namespace term
