// The renderer picks its paint order by counting, not writing, what each
// would send: the counts of cursor moves and colour changes must be the
// bytes the writer sends for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/draw/paint_order.h"
#include "terminal/draw/writer.h"

namespace {

using term::ColourDepth;
using term::Pen;
using term::RenderStyle;
using term::WriterState;

// Gives the bytes the real writer sends for one move, as the reference for the counted cost. The
// state is new on each call and holds only the starting position, so nothing carries over from one
// move to the next.
std::string written_move(const RenderStyle& style, int from_row, int from_column, int row, int column) {
    WriterState state;
    state.row = from_row;
    state.column = from_column;
    std::string out;
    term::Writer w(style, 200, 25, term::Repeat::none, state, out);
    w.move_to(row, column);
    return out;
}

// In a door's dialect every move is a sequence: a board's pseudo-terminal
// turns LF into CR LF, and a control byte must never be what moves.
TEST(PaintOrder, MoveCostsAreTheWritersMoves) {
    // 9, 10, 99 and 100 lie where a decimal number gains a digit, so a cost that miscounts the
    // length of a parameter shows up here. -1 means unknown and serves only as a start.
    const int places[] = {-1, 0, 1, 2, 3, 4, 8, 9, 10, 11, 24, 79, 99, 100, 150};
    struct Kind {
        const char* name;
        bool linefeeds, door;
    };
    // The door case leaves linefeed moves on, so it also shows that the door dialect overrules
    // them.
    for (const Kind kind : {Kind{"with linefeeds", true, false}, Kind{"without linefeeds", false, false},
                            Kind{"in a door", true, true}}) {
        RenderStyle style;
        style.linefeed_moves = kind.linefeeds;
        style.dialect.door = kind.door;
        for (int from_row : places)
            for (int from_column : places)
                for (int row : places)
                    for (int column : places) {
                        // The target has to be known. Of the starts, 211 remain: both parts known,
                        // only the row known, or neither. With 14 × 14 targets that makes 41356
                        // moves for each kind.
                        if (row < 0 || column < 0) continue;
                        if (from_row < 0 && from_column >= 0) continue;  // the writer never knows only the column
                        const std::string move = written_move(style, from_row, from_column, row, column);
                        // An ASSERT, so the first wrong cost ends the test instead of thousands of
                        // moves each reporting the same mistake.
                        ASSERT_EQ(term::move_cost(style, from_row, from_column, row, column),
                                  static_cast<int>(move.size()))
                            << "from " << from_row << "," << from_column << " to " << row << "," << column << " "
                            << kind.name;
                        if (!kind.door) continue;
                        // ESC is the one byte below 0x20 let through, since it opens a sequence.
                        // The cast matters where char is signed: a byte of 0x80 or more would be
                        // negative there and be taken for a control byte.
                        for (const char c : move)
                            ASSERT_TRUE(c == '\x1b' || static_cast<unsigned char>(c) >= 0x20)
                                << "a control byte moves from " << from_row << "," << from_column << " to " << row
                                << "," << column;
                    }
    }
}

TEST(PaintOrder, PenCostsAreTheWritersColourChanges) {
    struct Case {
        const char* name;
        ColourDepth depth;
        bool bold_brights;
        std::vector<Pen> pens;  // each change from the one before, starting unknown
    };
    // The order of the pens matters, as each step tests a different change. In the 24-bit row the
    // second pen changes only the background, the third only the foreground, the fourth both, the
    // fifth nothing, and the last drops the flag while keeping the background.
    const Case cases[] = {
        {"24-bit", ColourDepth::direct, false,
         {{0xA8A8A8, 0x000000, false}, {0xA8A8A8, 0x0000A8, false}, {0x545454, 0x0000A8, false},
          {0xFFFFFF, 0x123456, false}, {0xFFFFFF, 0x123456, false}, {0x010203, 0xFEFDFC, true},
          {0x0A0B0C, 0xFEFDFC, false}}},
        {"256 colours", ColourDepth::indexed256, false,
         {{248, 16, false}, {248, 19, false}, {17, 231, false}, {9 + 16, 231, true}, {100, 99, false}}},
        {"16 colours", ColourDepth::ansi16, false,
         {{7, 0, false}, {15, 0, false}, {15, 9, false}, {1, 9, false}, {1, 1, true}, {14, 1, false}}},
        {"16 colours, bright as bold", ColourDepth::ansi16, true,
         {{7, 0, false}, {15, 0, false}, {12, 0, false}, {4, 0, false}, {4, 8, false}, {15, 6, true},
          {7, 6, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStyle style;
        style.depth = c.depth;
        style.bold_brights = c.bold_brights;
        // Lives outside the pen loop, because a colour change costs what it does only relative to
        // the pen set before it.
        WriterState state;
        for (const Pen& pen : c.pens) {
            std::string out;
            term::Writer w(style, 80, 25, term::Repeat::none, state, out);
            // Counted before set_pen runs, so that count and writer start from the same state.
            const int counted = term::pen_cost(style, state, pen);
            w.set_pen(pen);
            EXPECT_EQ(counted, static_cast<int>(out.size())) << out.substr(1);
            // Hands the pen just set to the next round; without this each pen would be priced as
            // the first one, from unknown colours.
            state = w.state();
        }
    }
}

}  // namespace
