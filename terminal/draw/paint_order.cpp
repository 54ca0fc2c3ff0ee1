#include "terminal/draw/paint_order.h"

#include <algorithm>

namespace term {
namespace {

constexpr int kColumns = Frame::kColumns;

// Gaps of more bytes than this are never worth reprinting to save a move.
constexpr int kLongestBridge = 6;

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

// CSI n final, the count left out where it is 1.
int relative_cost(int n) { return n == 1 ? 3 : 3 + digits(n); }

}  // namespace

int colour_cost(ColourDepth depth, bool background, std::uint32_t colour) {
    switch (depth) {
    case ColourDepth::direct:
        return 5 + digits(colour >> 16 & 0xFF) + 1 + digits(colour >> 8 & 0xFF) + 1 + digits(colour & 0xFF);
    case ColourDepth::indexed256:
        return 5 + digits(static_cast<int>(colour));
    case ColourDepth::ansi16:
    case ColourDepth::palette:
        return background && (colour & 8) ? 3 : 2;
    }
    return 0;
}

int move_cost(const RenderStyle& style, int from_row, int from_column, int row, int column) {
    if (from_row == row && from_column == column) return 0;
    int best = 3;  // CSI row;column H, either left out where it is the first
    if (row != 0 || column != 0) best += digits(row + 1);
    if (column != 0) best += 1 + digits(column + 1);
    if (from_row < 0) return best;

    int vertical = 0;
    if (row > from_row) {
        const int down = row - from_row;
        vertical = style.moves_by_linefeeds() && down <= 3 ? down : relative_cost(down);
    } else if (row < from_row) {
        vertical = relative_cost(from_row - row);
    }
    // As the writer moves: CR and CUF or CHA, not in a door (only a move from
    // a known column is relative there); BS for up to three back.
    const bool controls = style.moves_by_controls();
    int horizontal = best;
    if (controls) horizontal = 1 + (column > 0 ? relative_cost(column) : 0);
    if (!style.dialect.door) horizontal = std::min(horizontal, 3 + digits(column + 1));
    if (from_column >= 0) {
        if (column == from_column) horizontal = 0;
        else if (column > from_column) horizontal = std::min(horizontal, relative_cost(column - from_column));
        else {
            const int back = from_column - column;
            horizontal = std::min(horizontal, controls && back <= 3 ? back : relative_cost(back));
        }
    }
    return std::min(best, vertical + horizontal);
}

int pen_cost(const RenderStyle& style, const WriterState& state, const Pen& pen, std::vector<std::uint32_t>* counted) {
    const bool known = state.pen_known;
    const Pen& was = state.pen;
    if (known && was == pen) return 0;
    int bytes = 3, parts = 0;  // CSI ... m
    auto add = [&](int n) { bytes += n + (parts++ ? 1 : 0); };
    if (!known && style.depth == ColourDepth::direct)
        bytes += 3;  // CSI m on its own, as the writer sends it
    else if (!known)
        add(1);
    const bool bold_form = sixteen_colours(style.depth) && style.bold_brights;
    if (bold_form && (pen.fg & 8) && (!known || !(was.fg & 8))) add(1);
    if (bold_form && !(pen.fg & 8) && known && (was.fg & 8)) add(2);
    if (!known || pen.fg != was.fg) {
        add(colour_cost(style.depth, false, pen.fg));
        if (counted) counted->push_back(pen.fg);
    }
    if (!known || pen.bg != was.bg) {
        add(colour_cost(style.depth, true, pen.bg));
        if (counted) counted->push_back(pen.bg);
    }
    if (pen.blink && (!known || !was.blink)) add(1);
    if (!pen.blink && known && was.blink) add(2);
    return bytes;
}

void PaintOrder::group(const Frame& frame, const std::vector<std::uint16_t>& changed_cells, const WriterState& state) {
    // Plain pointers and a count: the loops below write to members, which
    // would make the compiler read the vector's size again every time.
    const std::uint16_t* changed = changed_cells.data();
    const std::size_t count = changed_cells.size();
    pens_.clear();
    rows_.clear();
    // The group of each changed cell, then the cells sorted by group.
    std::vector<std::uint16_t>& of = group_of_;
    of.resize(count);  // every entry is set below

    bool current_paints = false;
    if (state.pen_known)
        for (std::size_t k = 0; k < count; ++k)
            if (paintable_with(frame.cells[changed[k]], state.pen)) {
                current_paints = true;
                break;
            }
    if (current_paints) pens_.push_back(state.pen);

    // Pens of characters first; a frame rarely has more than a few, and
    // the one just found is the likeliest next.
    std::size_t last = 0;
    auto find = [&](const Pen& pen) -> std::size_t {
        if (last < pens_.size() && pens_[last] == pen) return last;
        for (std::size_t n = 0; n < pens_.size(); ++n)
            if (pens_[n] == pen) return last = n;
        pens_.push_back(pen);
        return last = pens_.size() - 1;
    };
    for (std::size_t k = 0; k < count; ++k) {
        const FrameCell& cell = frame.cells[changed[k]];
        if (!blank_glyph(cell.ch)) of[k] = static_cast<std::uint16_t>(find(cell.pen));
    }
    // Then each blank with the first pen of its background.
    std::size_t last_blank = pens_.size();
    for (std::size_t k = 0; k < count; ++k) {
        const FrameCell& cell = frame.cells[changed[k]];
        if (!blank_glyph(cell.ch)) continue;
        if (last_blank >= pens_.size() || pens_[last_blank].bg != cell.pen.bg) {
            last_blank = pens_.size();
            for (std::size_t n = 0; n < pens_.size(); ++n)
                if (pens_[n].bg == cell.pen.bg) {
                    last_blank = n;
                    break;
                }
            if (last_blank == pens_.size()) pens_.push_back(cell.pen);
        }
        of[k] = static_cast<std::uint16_t>(last_blank);
    }

    // Counting sort by group, keeping reading order within each.
    rows_.assign(pens_.size(), 0);
    pen_start_.assign(pens_.size() + 1, 0);
    for (std::size_t k = 0; k < count; ++k) {
        ++pen_start_[of[k] + 1];
        rows_[of[k]] |= std::uint32_t{1} << (changed[k] / kColumns);
    }
    for (std::size_t n = 0; n < pens_.size(); ++n) pen_start_[n + 1] += pen_start_[n];
    by_pen_.resize(count);
    next_.assign(pen_start_.begin(), pen_start_.end() - 1);
    for (std::size_t k = 0; k < count; ++k) by_pen_[next_[of[k]]++] = changed[k];
}

int PaintOrder::step_cost(const Frame& frame, int row, int column, int to_row, int to_column,
                          const Pen& pen) const {
    const int trow = top_ + to_row, tcolumn = left_ + to_column;
    if (row == trow && column >= left_ && column < tcolumn && tcolumn - column <= kLongestBridge) {
        // Reprinting the cells between may be cheaper than a move.
        int bytes = 0;
        const GlyphTable& glyphs = *glyphs_;
        bool bridge = true;
        for (int c = column - left_; c < to_column && bridge; ++c) {
            const FrameCell& cell = frame.at(c, to_row);
            bridge = paintable_with(cell, pen);
            bytes += glyphs[cell.ch].size;
        }
        if (bridge) return std::min(bytes, move_cost(style_, row, column, trow, tcolumn));
    }
    return move_cost(style_, row, column, trow, tcolumn);
}

int PaintOrder::reading_cost(const Frame& frame, const std::vector<std::uint16_t>& changed_cells,
                             const WriterState& state, std::vector<std::uint32_t>* counted, int limit) const {
    const std::uint16_t* changed = changed_cells.data();
    const std::size_t count = changed_cells.size();
    // For each changed cell, the next changed character on its row (or -1),
    // found in one pass from the end.
    next_character_.resize(count);
    int next = -1;
    for (std::size_t k = count; k-- > 0;) {
        if (k + 1 < count && changed[k + 1] / kColumns != changed[k] / kColumns) next = -1;
        next_character_[k] = static_cast<std::int16_t>(next);
        if (!blank_glyph(frame.cells[changed[k]].ch)) next = static_cast<int>(k);
    }

    WriterState at = state;
    int bytes = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int row = changed[k] / kColumns, column = changed[k] % kColumns;
        const FrameCell& cell = frame.cells[changed[k]];
        // The pen the row painter takes: the one in use where it draws the
        // cell right; for a blank, that of the next character when it is on
        // the same background.
        Pen pen = cell.pen;
        if (at.pen_known && paintable_with(cell, at.pen)) {
            pen = at.pen;
        } else if (blank_glyph(cell.ch) && next_character_[k] >= 0) {
            const FrameCell& after = frame.cells[changed[next_character_[k]]];
            if (after.pen.bg == cell.pen.bg) pen = after.pen;
        }
        if (at.row != top_ + row || at.column != left_ + column)
            bytes += step_cost(frame, at.row, at.column, row, column, at.pen_known ? at.pen : pen);
        if (!at.pen_known || !(at.pen == pen)) {
            bytes += pen_cost(style_, at, pen, counted);
            at.pen = pen;
            at.pen_known = true;
        }
        // The changed cells right after it that this pen draws right cost
        // nothing more: neither a move nor a colour.
        int last = column;
        while (k + 1 < count && changed[k + 1] == changed[k] + 1 && last + 1 < kColumns &&
               paintable_with(frame.cells[changed[k + 1]], pen)) {
            ++k;
            ++last;
        }
        at.row = top_ + row;
        at.column = left_ + last + 1 < columns_ ? left_ + last + 1 : -1;
        if (bytes > limit) break;
    }
    return bytes;
}

int PaintOrder::by_pen_cost(const Frame& frame, const WriterState& state, std::vector<std::uint32_t>* counted) const {
    WriterState at = state;
    int bytes = 0;
    for (std::size_t n = 0; n < pens_.size(); ++n) {
        bytes += pen_cost(style_, at, pens_[n], counted);
        at.pen = pens_[n];
        at.pen_known = true;
        for (std::size_t k = pen_start_[n]; k < pen_start_[n + 1]; ++k) {
            const int row = by_pen_[k] / kColumns, column = by_pen_[k] % kColumns;
            if (at.row != top_ + row || at.column != left_ + column)
                bytes += step_cost(frame, at.row, at.column, row, column, at.pen);
            at.row = top_ + row;
            at.column = left_ + column + 1 < columns_ ? left_ + column + 1 : -1;
        }
    }
    return bytes;
}

}  // namespace term
