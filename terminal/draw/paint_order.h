// The cells a frame must paint, grouped once by the pen that paints them
// when the renderer goes colour by colour, and what each order of painting
// would cost in bytes, estimated before either is written: the renderer
// then writes only the cheaper one.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "terminal/draw/frame.h"
#include "terminal/draw/writer.h"

namespace term {

// A cell that shows right when drawn with pen.
inline bool paintable_with(const FrameCell& cell, const Pen& pen) { return looks_same({cell.ch, pen}, cell); }

class PaintOrder {
public:
    // How the writer writes, the terminal's width, and where the screen
    // sits on it.
    void place(const RenderStyle& style, int columns, int left, int top) {
        style_ = style;
        glyphs_ = &glyph_table(style.charset);
        columns_ = columns;
        left_ = left;
        top_ = top;
    }

    // Groups the cells of frame listed in changed (indices in reading
    // order): the pen in use first when it paints any of them, then every
    // other pen in the order it first appears; a blank goes with the first
    // pen of its background.
    void group(const Frame& frame, const std::vector<std::uint16_t>& changed, const WriterState& state);

    const std::vector<Pen>& pens() const { return pens_; }
    // Bit r is set when pen n has cells to paint on row r.
    std::uint32_t rows_of(std::size_t n) const { return rows_[n]; }

    // Bytes of moves and colours (the glyphs cost the same either way) to
    // paint the grouped cells cell by cell along the rows, or pen by pen.
    // counted, when given, gets each colour whose parameters are counted.
    // The reading order's count stops once past limit: it is then dearer.
    int reading_cost(const Frame& frame, const std::vector<std::uint16_t>& changed, const WriterState& state,
                     std::vector<std::uint32_t>* counted = nullptr, int limit = INT_MAX) const;
    int by_pen_cost(const Frame& frame, const WriterState& state, std::vector<std::uint32_t>* counted = nullptr) const;

private:
    // Bytes that take a cursor at (row, column) on the screen, after
    // painting with pen, to the cell at (to_row, to_column).
    int step_cost(const Frame& frame, int row, int column, int to_row, int to_column, const Pen& pen) const;

    RenderStyle style_;
    const GlyphTable* glyphs_ = nullptr;
    int columns_ = Frame::kColumns, left_ = 0, top_ = 0;
    std::vector<Pen> pens_;
    std::vector<std::uint32_t> rows_;
    // The grouped cells, pen after pen, each pen's in reading order.
    std::vector<std::uint16_t> by_pen_;
    std::vector<std::uint16_t> pen_start_;  // where each pen's cells begin in by_pen_
    // Working space, kept between frames.
    std::vector<std::uint16_t> group_of_, next_;
    mutable std::vector<std::int16_t> next_character_;
};

// Bytes of the cursor move the writer sends from (from_row, from_column)
// (-1 unknown) to (row, column); the same forms, counted, not written.
int move_cost(const RenderStyle& style, int from_row, int from_column, int row, int column);
// Bytes of a colour's SGR parameters in depth ("38;2;" and its numbers, or
// the one number of 16 colours).
int colour_cost(ColourDepth depth, bool background, std::uint32_t colour);
// Bytes of the SGR sequence that turns the pen of state into pen; counted,
// when given, gets each colour whose parameters are in it.
int pen_cost(const RenderStyle& style, const WriterState& state, const Pen& pen,
             std::vector<std::uint32_t>* counted = nullptr);

}  // namespace term
