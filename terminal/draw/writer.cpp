#include "terminal/draw/writer.h"

namespace term {
namespace {

int digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

// Decimal digits straight into the string, with no string of their own.
void append_number(std::string& s, int n) {
    char digit[10];
    int count = 0;
    if (n < 0) s += '-';
    unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
        digit[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (count > 0) s += digit[--count];
}

// CSI n final, with the count left out where it is 1.
int relative_cost(int n) { return n == 1 ? 3 : 3 + digits(n); }

void append_relative(std::string& s, int n, char final) {
    s += "\x1b[";
    if (n != 1) append_number(s, n);
    s += final;
}

// The text colours 0-15 in the adapter's order (blue is 1) as ANSI colour
// numbers (red is 1).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

Writer::Writer(const RenderStyle& style, int columns, int rows, Repeat repeat, const WriterState& state,
               std::string& out)
    : style_(style), glyphs_(glyph_table(style.charset)), columns_(columns), rows_(rows), repeat_(repeat),
      state_(state), out_(out) {}

bool Writer::repeats(const Glyph& g) const {
    if (repeat_ != Repeat::ascii) return repeat_ == Repeat::any;
    return g.size == 1 && static_cast<unsigned char>(g.bytes[0]) < 0x80;
}

int Writer::forward_cost(int n) { return relative_cost(n); }

// The forms of a move: an absolute one (CUP), or a vertical part and a
// horizontal part, each the shortest of its forms; where two cost the same,
// the first named here.
void Writer::append_move(int row, int column) {
    const int absolute = 3 + (row != 0 || column != 0 ? digits(row + 1) : 0) + (column != 0 ? 1 + digits(column + 1) : 0);
    enum class Vertical { none, line_feeds, down, up } vertical = Vertical::none;
    enum class Horizontal { none, carriage_return, absolute_column, forward, backspaces, back };
    Horizontal horizontal = Horizontal::none;
    int vertical_cost = 0, vertical_n = 0;
    int horizontal_cost = 0, horizontal_n = 0;
    bool relative = false;
    if (state_.row >= 0) {
        if (row > state_.row) {
            vertical_n = row - state_.row;
            const bool feeds = style_.moves_by_linefeeds() && vertical_n <= 3;
            vertical = feeds ? Vertical::line_feeds : Vertical::down;
            vertical_cost = feeds ? vertical_n : relative_cost(vertical_n);
        } else if (row < state_.row) {
            vertical_n = state_.row - row;
            vertical = Vertical::up;
            vertical_cost = relative_cost(vertical_n);
        }
        // From the column the cursor keeps across the vertical move: CR and
        // CUF, or CHA (no part of a door's common set). A door has neither:
        // only a move from a known column is relative there.
        horizontal_n = column;
        horizontal_cost = absolute;  // no relative form yet
        if (style_.moves_by_controls()) {
            horizontal = Horizontal::carriage_return;
            horizontal_cost = 1 + (column > 0 ? relative_cost(column) : 0);
        }
        if (!style_.dialect.door && 3 + digits(column + 1) < horizontal_cost) {
            horizontal = Horizontal::absolute_column;
            horizontal_cost = 3 + digits(column + 1);
        }
        if (state_.column >= 0) {
            if (column == state_.column) {
                horizontal = Horizontal::none;
                horizontal_cost = 0;
            } else if (column > state_.column) {
                if (relative_cost(column - state_.column) < horizontal_cost) {
                    horizontal = Horizontal::forward;
                    horizontal_n = column - state_.column;
                    horizontal_cost = relative_cost(horizontal_n);
                }
            } else {
                const int back = state_.column - column;
                const bool backspaces = style_.moves_by_controls() && back <= 3;
                const int cost = backspaces ? back : relative_cost(back);
                if (cost < horizontal_cost) {
                    horizontal = backspaces ? Horizontal::backspaces : Horizontal::back;
                    horizontal_n = back;
                    horizontal_cost = cost;
                }
            }
        }
        relative = vertical_cost + horizontal_cost < absolute;
    }
    if (!relative) {
        out_ += "\x1b[";
        if (row != 0 || column != 0) append_number(out_, row + 1);
        if (column != 0) {
            out_ += ';';
            append_number(out_, column + 1);
        }
        out_ += 'H';
        return;
    }
    switch (vertical) {
    case Vertical::none: break;
    case Vertical::line_feeds: out_.append(static_cast<std::size_t>(vertical_n), '\n'); break;
    case Vertical::down: append_relative(out_, vertical_n, 'B'); break;
    case Vertical::up: append_relative(out_, vertical_n, 'A'); break;
    }
    switch (horizontal) {
    case Horizontal::none: break;
    case Horizontal::carriage_return:
        out_ += '\r';
        if (horizontal_n > 0) append_relative(out_, horizontal_n, 'C');
        break;
    case Horizontal::absolute_column:
        out_ += "\x1b[";
        append_number(out_, column + 1);
        out_ += 'G';
        break;
    case Horizontal::forward: append_relative(out_, horizontal_n, 'C'); break;
    case Horizontal::backspaces: out_.append(static_cast<std::size_t>(horizontal_n), '\b'); break;
    case Horizontal::back: append_relative(out_, horizontal_n, 'D'); break;
    }
}

void Writer::move_to(int row, int column) {
    if (row == state_.row && column == state_.column) return;
    append_move(row, column);
    state_.row = row;
    state_.column = column;
}

void Writer::append_colour_numbers(std::string& s, ColourDepth depth, std::uint32_t colour) {
    if (depth == ColourDepth::indexed256) {
        append_number(s, static_cast<int>(colour));
        return;
    }
    append_number(s, static_cast<int>(colour >> 16 & 0xFF));
    s += ';';
    append_number(s, static_cast<int>(colour >> 8 & 0xFF));
    s += ';';
    append_number(s, static_cast<int>(colour & 0xFF));
}

void Writer::append_colour(bool first, bool background, std::uint32_t colour) {
    if (!first) out_ += ';';
    switch (style_.depth) {
    case ColourDepth::direct:
    case ColourDepth::indexed256: {
        out_ += style_.depth == ColourDepth::direct ? (background ? "48;2;" : "38;2;") : (background ? "48;5;" : "38;5;");
        const std::size_t numbers = out_.size();
        append_colour_numbers(out_, style_.depth, colour);
        if (slots_) slots_->push_back({numbers, out_.size() - numbers, colour});
        break;
    }
    case ColourDepth::ansi16:
    case ColourDepth::palette: {
        const int ansi = kAnsiOf[colour & 7];
        const bool bright = (colour & 8) != 0;
        if (background) append_number(out_, (bright ? 100 : 40) + ansi);
        else if (style_.bold_brights) append_number(out_, 30 + ansi);
        else append_number(out_, (bright ? 90 : 30) + ansi);
        break;
    }
    }
}

void Writer::set_pen(const Pen& pen) {
    if (state_.pen_known && state_.pen == pen) return;
    if (style_.dialect.door && sixteen_colours(style_.depth)) {
        set_door_pen(pen);
        return;
    }
    const bool known = state_.pen_known;
    const Pen& was = state_.pen;
    // The reset on its own before two 24-bit colours: mlterm reads an SGR
    // that has any parameter before them as a reset alone.
    if (!known && style_.depth == ColourDepth::direct) out_ += "\x1b[m";
    // The parameters go straight into the output; each after a first has
    // its separator (an empty one would read as 0, a reset).
    out_ += "\x1b[";
    const std::size_t start = out_.size();
    auto add = [&](const char* parameter) {
        if (out_.size() > start) out_ += ';';
        out_ += parameter;
    };
    if (!known && style_.depth != ColourDepth::direct) add("0");
    // Bold brightens the foreground in the ANSI-BBS form; it goes with it.
    const bool bold_form = sixteen_colours(style_.depth) && style_.bold_brights;
    if (bold_form && (pen.fg & 8) && (!known || !(was.fg & 8))) add("1");
    if (bold_form && !(pen.fg & 8) && known && (was.fg & 8)) add("22");
    if (!known || pen.fg != was.fg) append_colour(out_.size() == start, false, pen.fg);
    if (!known || pen.bg != was.bg) append_colour(out_.size() == start, true, pen.bg);
    if (pen.blink && (!known || !was.blink)) add("5");
    if (!pen.blink && known && was.blink) add("25");
    out_ += 'm';
    state_.pen = pen;
    state_.pen_known = true;
}

// SGR 0, 1, 5, 30-37 and 40-47 only: bold and blink are turned off by a
// reset and the rest given again, a bright background (blink off on the
// adapter) shows as its dark one.
void Writer::set_door_pen(const Pen& pen) {
    const bool known = state_.pen_known;
    const Pen& was = state_.pen;
    const bool bright = (pen.fg & 8) != 0;
    const bool reset = !known || (!bright && (was.fg & 8)) || (!pen.blink && was.blink);
    std::string sgr;
    if (reset) sgr = "0";
    auto add = [&](int n) {
        if (!sgr.empty()) sgr += ';';
        append_number(sgr, n);
    };
    if (bright && (reset || !(was.fg & 8))) add(1);
    if (reset || (pen.fg & 7) != (was.fg & 7)) add(30 + kAnsiOf[pen.fg & 7]);
    if (reset || (pen.bg & 7) != (was.bg & 7)) add(40 + kAnsiOf[pen.bg & 7]);
    if (pen.blink && (reset || !was.blink)) add(5);
    if (!sgr.empty()) {
        out_ += "\x1b[";
        out_ += sgr;
        out_ += 'm';
    }
    state_.pen = pen;
    state_.pen_known = true;
}

void Writer::put(const std::uint8_t* codes, int n) {
    if (n <= 0) return;
    const bool wraps = !style_.dialect.last_cell_safe();
    if (wraps && state_.row == rows_ - 1 && state_.column + n >= columns_) {
        // The bottom-right cell, with autowrap on: erase it in the pen's
        // background instead, which moves nothing.
        append_glyphs(codes, n - 1);
        state_.column += n - 1;
        out_ += "\x1b[K";
        return;
    }
    append_glyphs(codes, n);
    state_.column += n;
    // At the right margin terminals differ about where the cursor stays;
    // with autowrap on, even on which row.
    if (state_.column >= columns_) {
        state_.column = -1;
        if (wraps) state_.row = -1;
    }
}

void Writer::append_glyphs(const std::uint8_t* codes, int n) {
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && codes[i + run] == codes[i]) ++run;
        const Glyph& g = glyphs_[codes[i]];
        out_.append(g.bytes, g.size);
        const int rest = run - 1;
        if (rest > 0 && repeats(g) && 3 + digits(rest) < rest * g.size) {
            out_ += "\x1b[";
            append_number(out_, rest);
            out_ += 'b';
        } else {
            for (int k = 0; k < rest; ++k) out_.append(g.bytes, g.size);
        }
        i += run;
    }
}

}  // namespace term
