#include "terminal/draw/renderer.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace term {
namespace {

constexpr int kColumns = Frame::kColumns;
constexpr int kRows = Frame::kRows;

// Gaps of more bytes than this are never worth reprinting to save a move.
constexpr int kLongestBridge = 6;

static_assert(kRows <= 32, "a pen's rows are bits of 32");

Pen black_pen(ColourDepth depth) {
    const std::uint32_t black = depth == ColourDepth::indexed256 ? 16 : 0;
    return {black, black, false};
}

// Splits text into lines of at most width characters, at spaces.
std::vector<std::string> wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? word : " " + word;
        while (static_cast<int>(line.size()) > width) {
            lines.push_back(line.substr(0, width));
            line.erase(0, width);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The screen's last row shows nothing: spaces (or glyphs without pixels)
// on black.
bool last_row_blank(const Frame& frame, ColourDepth depth) {
    const std::uint32_t black = black_pen(depth).bg;
    for (int column = 0; column < kColumns; ++column) {
        const FrameCell& c = frame.at(column, kRows - 1);
        if (!blank_glyph(c.ch) || c.pen.bg != black) return false;
    }
    return true;
}

}  // namespace

Renderer::Renderer(const RenderStyle& style) : style_(style) {}

void Renderer::resize(int columns, int rows) {
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    left_ = std::max(0, (columns_ - kColumns) / 2);
    top_ = std::max(0, (rows_ - kRows) / 2);
    fits_ = columns_ >= kColumns && rows_ >= kRows - 1;
    forget();
}

void Renderer::forget() {
    known_ = false;
    notice_shown_ = false;
    state_ = {};
    cursor_visible_ = -1;
    shown_text_ = 0;
    template_.clear();
    drawn_from_template_ = false;
}

void Renderer::set_depth(ColourDepth depth) {
    if (style_.depth == depth) return;
    style_.depth = depth;
    forget();
}

void Renderer::set_dialect(const Dialect& dialect) {
    style_.dialect = dialect;
    forget();
}

void Renderer::render(const Frame& frame, std::string& out) {
    const bool short_by_a_row = rows_ == kRows - 1;
    // A cursor shown on the 25th row is something there too.
    const bool cursor_on_last_row = frame.cursor.shape != 0 && frame.cursor.y == kRows;
    fits_ = columns_ >= kColumns &&
            (rows_ >= kRows || (short_by_a_row && !cursor_on_last_row && last_row_blank(frame, style_.depth)));
    if (!fits_) {
        if (!notice_shown_) render_notice(out);
        return;
    }
    notice_shown_ = false;
    // After steps drawn from the template, shown_ is told what they showed,
    // and every cell compared: the frame's marks are from before them.
    const bool after_template = drawn_from_template_;
    if (after_template) show_template_colours();
    // Rows the terminal has: a blank 25th row is not painted.
    const int rows_painted = short_by_a_row ? kRows - 1 : kRows;
    // The cells that look different, a row at a time into its two words,
    // and their list in reading order. After the frame shown, only those
    // it says may differ.
    static_assert(kColumns > 64 && kColumns <= 128, "a row is two words");
    const FrameCell* shown = shown_.data();
    const FrameCell* cells = frame.cells.data();
    const bool known = known_;
    const bool follows = known && !after_template && frame.after != 0 && frame.after == shown_serial_;
    changed_.resize(static_cast<std::size_t>(kColumns) * kRows);
    std::uint16_t* changed = changed_.data();
    std::size_t count = 0;
    for (int row = rows_painted; row < kRows; ++row) todo_[2 * row] = todo_[2 * row + 1] = 0;
    for (int row = 0; row < rows_painted; ++row) {
        const int base = row * kColumns;
        std::uint64_t words[2] = {0, 0};
        if (follows) {
            for (int w = 0; w < 2; ++w)
                for (std::uint64_t bits = frame.may_differ[2 * row + w]; bits != 0; bits &= bits - 1) {
                    const int column = 64 * w + std::countr_zero(bits);
                    if (looks_same(shown[base + column], cells[base + column])) continue;
                    words[w] |= std::uint64_t{1} << (column & 63);
                    changed[count++] = static_cast<std::uint16_t>(base + column);
                }
        } else {
            for (int column = 0; column < kColumns; ++column)
                if (!known || !looks_same(shown[base + column], cells[base + column])) {
                    words[column >> 6] |= std::uint64_t{1} << (column & 63);
                    changed[count++] = static_cast<std::uint16_t>(base + column);
                }
        }
        todo_[2 * row] = words[0];
        todo_[2 * row + 1] = words[1];
    }
    changed_.resize(count);
    const bool painting = !changed_.empty();
    const bool show_cursor = frame.cursor.shape != 0;
    // Hidden while cells are painted, shown once all are: the cursor never
    // wanders visibly over the screen, however the write arrives.
    // A terminal that cannot hide it has it parked where the program's
    // cursor is, shown or not.
    const bool can_hide = style_.dialect.hides_cursor();
    // A fade step is kept to draw the next ones from: how its colours
    // stand before it is drawn, and what each order's cost counts.
    const bool keep = painting && keeps_template(frame);
    const std::size_t start = out.size();
    const WriterState state_before = state_;
    const ColourPattern before =
        keep ? colour_pattern(frame.colours, shown_colours_, state_, cursor_visible_) : ColourPattern{};
    notes_.reading_colours.clear();
    notes_.by_pen_colours.clear();
    notes_.slots.clear();

    const bool hide = can_hide && cursor_visible_ != 0 && (painting || !show_cursor);
    if (hide) out += "\x1b[?25l";
    if (!known_) paint_margins(out);

    // Two orders, the cheaper one is written: cell by cell along the rows,
    // or one colour after another (a fade changes every colour at once, and
    // a colour change costs up to 19 bytes in 24-bit).
    order_.place(style_, columns_, left_, top_);
    order_.group(frame, changed_, state_);
    bool by_pen = false;
    if (painting) {
        notes_.by_pen_cost = order_.by_pen_cost(frame, state_, keep ? &notes_.by_pen_colours : nullptr);
        // Kept as a template, both costs whole; else only as far as needed.
        notes_.reading_cost = keep ? order_.reading_cost(frame, changed_, state_, &notes_.reading_colours)
                                   : order_.reading_cost(frame, changed_, state_, nullptr, notes_.by_pen_cost);
        by_pen = notes_.by_pen_cost < notes_.reading_cost;
    }
    paint(frame, by_pen ? Order::by_pen : Order::reading, out, keep ? &notes_.slots : nullptr);

    if (can_hide && show_cursor && (hide || cursor_visible_ != 1)) out += "\x1b[?25h";
    cursor_visible_ = show_cursor || !can_hide ? 1 : 0;
    // Only what was painted changed; a cell that looked the same keeps its
    // entry.
    for (std::uint16_t i : changed_) shown_[i] = frame.cells[i];
    known_ = true;
    shown_serial_ = frame.serial;
    shown_text_ = frame.text;
    shown_colours_ = frame.colours;
    template_.clear();
    if (keep) {
        notes_.by_pen = by_pen;
        for (ColourSlot& slot : notes_.slots) slot.at -= start;
        template_.keep(style_.depth, frame, before, state_before, std::string_view(out).substr(start), notes_, state_,
                       cursor_visible_);
    }
}

bool Renderer::keeps_template(const Frame& frame) const {
    // In 256 colours a fade step moves only some colours to another
    // index, and which changes nearly every step: a template seldom holds.
    return known_ && frame.text != 0 && frame.text == shown_text_ && style_.depth == ColourDepth::direct &&
           !style_.dialect.door && columns_ >= kColumns && rows_ >= kRows;
}

bool Renderer::render_colours(const ColourStep& step, std::string& out) {
    if (!known_ || notice_shown_ || step.text != shown_text_) return false;
    WriterState after;
    if (!template_.fill(step, shown_colours_, state_, cursor_visible_, out, after)) return false;
    state_ = after;
    cursor_visible_ = template_.cursor_visible_after();
    shown_colours_ = step.colours;
    drawn_from_template_ = true;
    return true;
}

void Renderer::show_template_colours() {
    const auto& attrs = template_.attrs();
    for (std::size_t k = 0; k < shown_.size(); ++k)
        shown_[k].pen = pen_of(attrs[k], shown_colours_, template_.blink_on());
    drawn_from_template_ = false;
}

void Renderer::paint_margins(std::string& out) {
    if (columns_ == kColumns && rows_ == kRows) return;
    // The whole terminal erased in black: an erase fills with the pen's
    // background, in a few bytes at any size. The screen is painted over it
    // next. Some terminals home the cursor on it (ANSI.SYS).
    Writer w(style_, columns_, rows_, repeat_, state_, out);
    w.set_pen(black_pen(style_.depth));
    state_ = w.state();
    out += "\x1b[2J";
    state_.row = state_.column = -1;
}

void Renderer::paint(const Frame& frame, Order order, std::string& out, std::vector<ColourSlot>* slots) {
    Writer w(style_, columns_, rows_, repeat_, state_, out);
    w.record_colours(slots);
    if (order == Order::reading) {
        for (int row = 0; row < kRows; ++row) paint_row(w, frame, row, nullptr);
    } else {
        const std::vector<Pen>& pens = order_.pens();
        for (std::size_t n = 0; n < pens.size(); ++n)
            for (std::uint32_t rows = order_.rows_of(n); rows != 0; rows &= rows - 1)
                paint_row(w, frame, std::countr_zero(rows), &pens[n]);
    }
    // A terminal that cannot hide the cursor shows it where the program
    // has it; one that can puts it where a screen reader should read.
    const auto [rest_x, rest_y] = style_.dialect.hides_cursor() ? frame.rest()
                                                                : std::pair{frame.cursor.x, frame.cursor.y};
    const int x = std::clamp(rest_x, 1, kColumns), y = std::clamp(rest_y, 1, std::min(kRows, rows_));
    w.move_to(top_ + y - 1, left_ + x - 1);
    state_ = w.state();
}

int Renderer::next_todo(int row, int column) const {
    if (column < 64) {
        const std::uint64_t bits = todo_[2 * row] >> column;
        if (bits != 0) return column + std::countr_zero(bits);
        column = 64;
    }
    if (column >= kColumns) return kColumns;
    const std::uint64_t bits = todo_[2 * row + 1] >> (column - 64);
    return bits != 0 ? column + std::countr_zero(bits) : kColumns;
}

void Renderer::paint_row(Writer& w, const Frame& frame, int row, const Pen* group) {
    const GlyphTable& glyphs = glyph_table(style_.charset);
    const int base = row * kColumns;
    auto cell = [&](int column) -> const FrameCell& { return frame.cells[base + column]; };
    auto wanted = [&](int column, const Pen& pen) {
        return is_todo(row, column) && paintable_with(cell(column), pen);
    };

    // The pen for a cell along the row: the one in use when it draws the
    // cell right; for a blank, that of the next character on its background.
    auto pen_for = [&](int column) {
        const FrameCell& c = cell(column);
        if (w.state().pen_known && paintable_with(c, w.state().pen)) return w.state().pen;
        if (blank_glyph(c.ch))
            for (int k = next_todo(row, column + 1); k < kColumns; k = next_todo(row, k + 1))
                if (!blank_glyph(cell(k).ch)) {
                    if (cell(k).pen.bg == c.pen.bg) return cell(k).pen;
                    break;
                }
        return c.pen;
    };

    std::uint8_t codes[kColumns];
    int column = 0;
    while (column < kColumns) {
        int start = next_todo(row, column);
        while (start < kColumns && group && !paintable_with(cell(start), *group)) start = next_todo(row, start + 1);
        if (start == kColumns) break;
        const Pen pen = group ? *group : pen_for(start);

        int end = start;  // last cell of the span
        for (;;) {
            const int next = end + 1;
            if (next >= kColumns) break;
            if (wanted(next, pen)) {
                end = next;
                continue;
            }
            // Reprint cells that already look right rather than move over
            // them, when that is no dearer.
            int bytes = 0, k = next;
            while (k < kColumns && !wanted(k, pen) && paintable_with(cell(k), pen) &&
                   bytes <= kLongestBridge) {
                bytes += glyphs[cell(k).ch].size;
                ++k;
            }
            if (k < kColumns && wanted(k, pen) && bytes <= Writer::forward_cost(k - next)) {
                end = k;
                continue;
            }
            break;
        }

        w.move_to(top_ + row, left_ + start);
        w.set_pen(pen);
        for (int k = start; k <= end; ++k) codes[k - start] = cell(k).ch;
        // The span's cells are painted, todo or not.
        for (int k = start; k <= end; ++k) todo_[2 * row + (k >> 6)] &= ~(std::uint64_t{1} << (k & 63));
        w.put(codes, end - start + 1);
        column = end + 1;
    }
}

void Renderer::render_notice(std::string& out) {
    // The terminal's own colours: the notice is no part of the screen.
    out += style_.dialect.hides_cursor() ? "\x1b[0m\x1b[?25l\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
    const std::string text = "mrvgen needs a terminal of at least 80 x 25 characters; this one is " +
                             std::to_string(columns_) + " x " + std::to_string(rows_) +
                             ". Please enlarge it.";
    // Short of the last column where that could be the bottom-right cell.
    const int width = style_.dialect.last_cell_safe() ? columns_ : std::max(1, columns_ - 1);
    const std::vector<std::string> lines = wrap(text, width);
    const int shown = std::min<int>(static_cast<int>(lines.size()), rows_);
    const int top = (rows_ - shown) / 2;
    for (int i = 0; i < shown; ++i) {
        const int left = (columns_ - static_cast<int>(lines[i].size())) / 2;
        out += "\x1b[" + std::to_string(top + i + 1) + ";" + std::to_string(left + 1) + "H";
        out += lines[i];
    }
    state_ = {};
    cursor_visible_ = 0;
    known_ = false;
    notice_shown_ = true;
}

}  // namespace term
