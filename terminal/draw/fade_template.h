// A fade step drawn once and kept, to draw the next steps without working
// them out again. A fade changes a screen's colours, never its text; while
// the text and the cursor stay, every choice the renderer makes (which cells
// to paint, in which order, with which moves, which pen for each) follows
// from which of the 16 text colours are equal to each other, which changed
// since the step shown and how they stand to the pen in use, and from how
// long each order's bytes would be. Where those are as they were when the
// template was made, the renderer would write the same bytes with other
// colour numbers: the template keeps the bytes with the numbers cut out,
// each slot tied to a text colour, and fills them in anew.
//
// For 24-bit and 256 colours, where a fade changes the cells' colours (in
// 16 colours a pen is a text colour's number and a fade changes none); the
// renderer keeps one in 24-bit colours only (terminal/draw/renderer.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/draw/frame.h"
#include "terminal/draw/style.h"
#include "terminal/draw/writer.h"

namespace term {

using TextColours = std::array<std::uint32_t, 16>;

// How the colours of a step stand to each other and to what is shown.
struct ColourPattern {
    std::array<std::uint8_t, 16> same_as{};  // the first text colour equal to each
    std::uint16_t changed = 0;               // bit n: colour n is not the one shown
    bool pen_known = false, pen_blink = false;
    // The first text colour equal to the pen's foreground and background, 16
    // where none is.
    std::uint8_t pen_fg = 16, pen_bg = 16;
    int row = -1, column = -1;  // the writer's cursor
    int cursor_visible = -1;
    bool operator==(const ColourPattern&) const = default;
};

ColourPattern colour_pattern(const TextColours& colours, const TextColours& shown, const WriterState& state,
                             int cursor_visible);

class FadeTemplate {
public:
    // What the renderer noted while it drew the step: the colours it counted
    // for each order's cost, in the order's cost, and the slots it wrote.
    struct Notes {
        std::vector<std::uint32_t> reading_colours, by_pen_colours;
        int reading_cost = 0, by_pen_cost = 0;
        bool by_pen = false;
        std::vector<ColourSlot> slots;  // offsets from the step's first byte
    };

    bool empty() const { return text_ == 0; }
    void clear() { text_ = 0; }

    // Keeps the step just drawn: frame, how its colours stood before it was
    // drawn and the writer's state then, its bytes, the writer's state
    // after and whether the cursor showed then; false (and nothing kept) where a colour it wrote or
    // counted is none of the frame's text colours.
    bool keep(ColourDepth depth, const Frame& frame, const ColourPattern& before, const WriterState& before_state,
              std::string_view bytes, const Notes& notes, const WriterState& after, int cursor_visible_after);

    // The step for colours, after shown with the writer in state: true, and
    // its bytes appended, where the renderer would write the kept step with
    // these colours; the writer's state then is after.
    bool fill(const ColourStep& step, const TextColours& shown, const WriterState& state, int cursor_visible,
              std::string& out, WriterState& after) const;

    int cursor_visible_after() const { return cursor_visible_after_; }
    // What the kept step's screen needs to be told apart by colour: each
    // cell's attribute and the blink mode.
    const std::array<std::uint8_t, Frame::kColumns * Frame::kRows>& attrs() const { return attrs_; }
    bool blink_on() const { return blink_on_; }

private:
    struct Slot {
        std::size_t at, length;  // in bytes_
        std::uint8_t colour;     // the text colour it shows
    };

    ColourDepth depth_ = ColourDepth::direct;
    std::uint64_t text_ = 0;
    pc::CursorState cursor_;
    ColourPattern pattern_;
    std::string bytes_;
    std::vector<Slot> slots_;
    std::uint16_t used_ = 0;  // bit n: a slot shows text colour n
    static constexpr std::size_t kNumbers = 11;  // "255;255;255"
    // Each order's cost: its bytes but for colours, and how many times it
    // counts each text colour.
    int reading_rest_ = 0, by_pen_rest_ = 0;
    std::array<int, 16> reading_counts_{}, by_pen_counts_{};
    bool by_pen_ = false;
    // The writer after the step: its cursor, and its pen by text colours.
    WriterState after_;
    std::uint8_t after_fg_ = 0, after_bg_ = 0;
    int cursor_visible_after_ = -1;
    std::array<std::uint8_t, Frame::kColumns * Frame::kRows> attrs_{};
    bool blink_on_ = false;
};

}  // namespace term
