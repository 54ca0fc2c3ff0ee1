/*
 * Turns one drawn step into bytes with replaceable colour numbers, and replays it for a later step
 * whose colours stand in the same relations. colour_pattern() reduces colours to those relations,
 * keep() ties slots, costs and the pen to text colours, and fill() compares pattern and costs
 * before it splices new numbers in. text_ also marks a usable template: keep() zeroes it first and
 * sets it last, so a refused keep() leaves nothing for fill() to use.
 */
#include "terminal/draw/fade_template.h"

#include "terminal/draw/paint_order.h"

#include <bit>
#include <cstring>

namespace term {
namespace {

bool same_cursor(const pc::CursorState& a, const pc::CursorState& b) {
    return a.x == b.x && a.y == b.y && a.shape == b.shape;
}

// The first text colour that is value, or 16.
std::uint8_t colour_of(const TextColours& colours, std::uint32_t value) {
    // Equal colours share the lowest number: if 3 and 9 hold the same value, both give 3.
    std::uint8_t n = 0;
    while (n < 16 && colours[n] != value) ++n;
    return n;
}

}  // namespace

ColourPattern colour_pattern(const TextColours& colours, const TextColours& shown, const WriterState& state,
                             int cursor_visible) {
    ColourPattern p;
    for (std::uint8_t n = 0; n < 16; ++n) {
        p.same_as[n] = colour_of(colours, colours[n]);
        if (colours[n] != shown[n]) p.changed = static_cast<std::uint16_t>(p.changed | 1u << n);
    }
    p.pen_known = state.pen_known;
    // With the pen unknown its fields keep their defaults, so leftover colours in state.pen cannot
    // make two patterns differ.
    if (state.pen_known) {
        p.pen_blink = state.pen.blink;
        p.pen_fg = colour_of(colours, state.pen.fg);
        p.pen_bg = colour_of(colours, state.pen.bg);
    }
    p.row = state.row;
    p.column = state.column;
    p.cursor_visible = cursor_visible;
    return p;
}

bool FadeTemplate::keep(ColourDepth depth, const Frame& frame, const ColourPattern& before,
                        const WriterState& before_state, std::string_view bytes, const Notes& notes,
                        const WriterState& after, int cursor_visible_after) {
    clear();
    if (frame.text == 0 || sixteen_colours(depth)) return false;
    const TextColours& colours = frame.colours;
    slots_.clear();
    used_ = 0;
    for (const ColourSlot& s : notes.slots) {
        const std::uint8_t n = colour_of(colours, s.colour);
        // A colour from elsewhere could not be worked out from the next step's sixteen.
        if (n == 16) return false;
        slots_.push_back({s.at, s.length, n});
        used_ = static_cast<std::uint16_t>(used_ | 1u << n);
    }
    // Each order's cost as its bytes but for colours plus each colour's
    // bytes as often as it counts them.
    auto split = [&](const std::vector<std::uint32_t>& counted, int cost, std::array<int, 16>& counts, int& rest) {
        // A cost of 50 that counts one colour twice at 12 bytes leaves a rest of 26 and a count of
        // 2; fill() adds the count times the new length back.
        counts.fill(0);
        rest = cost;
        for (std::uint32_t value : counted) {
            const std::uint8_t n = colour_of(colours, value);
            if (n == 16) return false;
            ++counts[n];
            rest -= colour_cost(depth, false, value);
        }
        return true;
    };
    if (!split(notes.reading_colours, notes.reading_cost, reading_counts_, reading_rest_) ||
        !split(notes.by_pen_colours, notes.by_pen_cost, by_pen_counts_, by_pen_rest_))
        return false;
    // The pen after: by text colours, or (16) the part of the pen before
    // that no colour set since.
    after_ = after;
    if (after.pen_known) {
        after_fg_ = colour_of(colours, after.pen.fg);
        after_bg_ = colour_of(colours, after.pen.bg);
        // A pen colour that is no text colour must be the one from before the step, since fill()
        // can then take it from the writer's state.
        if ((after_fg_ == 16 && !(before_state.pen_known && before_state.pen.fg == after.pen.fg)) ||
            (after_bg_ == 16 && !(before_state.pen_known && before_state.pen.bg == after.pen.bg)))
            return false;
    }
    depth_ = depth;
    cursor_ = frame.cursor;
    pattern_ = before;
    bytes_ = bytes;
    by_pen_ = notes.by_pen;
    cursor_visible_after_ = cursor_visible_after;
    attrs_ = frame.attrs;
    blink_on_ = frame.blink_on;
    text_ = frame.text;
    return true;
}

bool FadeTemplate::fill(const ColourStep& step, const TextColours& shown, const WriterState& state,
                        int cursor_visible, std::string& out, WriterState& after) const {
    // Every check comes before the first write, so on false both out and after are unchanged.
    if (empty() || step.text != text_ || !same_cursor(step.cursor, cursor_)) return false;
    const TextColours& colours = step.colours;
    if (!(colour_pattern(colours, shown, state, cursor_visible) == pattern_)) return false;
    // The renderer writes the cheaper order: it must still be the kept one.
    int reading = reading_rest_, by_pen = by_pen_rest_;
    for (int n = 0; n < 16; ++n) {
        if (reading_counts_[n] == 0 && by_pen_counts_[n] == 0) continue;
        // A foreground's and a background's cost the same in these depths.
        const int bytes = colour_cost(depth_, false, colours[n]);
        reading += reading_counts_[n] * bytes;
        by_pen += by_pen_counts_[n] * bytes;
    }
    // Number lengths change during a fade and can turn the choice. With rests of 20 and 26 and
    // counts of 3 and 2, 5-byte colours cost 35 against 36 and reading order wins; at 11 bytes it
    // is 53 against 48 and pen order does. A tie goes to reading order.
    if ((by_pen < reading) != by_pen_) return false;

    // Each colour's numbers once, then the bytes with them in their slots.
    std::array<char, 16 * kNumbers> numbers;
    std::array<std::uint8_t, 16> length{};
    std::string text;
    // Clearing the lowest set bit each turn visits just the colours in use: 0b1001 gives 0, then
    // 3.
    for (std::uint16_t used = used_; used != 0; used &= used - 1) {
        const int n = std::countr_zero(used);
        text.clear();
        Writer::append_colour_numbers(text, depth_, colours[n]);
        length[n] = static_cast<std::uint8_t>(text.size());
        // Each colour has kNumbers bytes to itself; longer text would run into the next colour's.
        std::memcpy(&numbers[n * kNumbers], text.data(), text.size());
    }
    std::size_t size = bytes_.size();
    // A difference may be negative: 5 bytes in a slot of 11 take 6 off. The unsigned arithmetic
    // wraps and the sum still comes out right.
    for (const Slot& s : slots_) size += length[s.colour] - s.length;
    const std::size_t start = out.size();
    out.resize(start + size);
    // Taken after resize(), which may move the buffer.
    char* to = out.data() + start;
    const char* from = bytes_.data();
    std::size_t at = 0;
    // Slots must be in ascending order and not overlap, as each turn copies the bytes from the
    // last slot's end up to this one. at counts in the kept bytes and to moves through the new
    // ones, so they drift apart as lengths differ.
    for (const Slot& s : slots_) {
        std::memcpy(to, from + at, s.at - at);
        to += s.at - at;
        std::memcpy(to, &numbers[s.colour * kNumbers], length[s.colour]);
        to += length[s.colour];
        at = s.at + s.length;
    }
    std::memcpy(to, from + at, bytes_.size() - at);
    after = after_;
    // Cursor and blink come from the kept step, the colours from this one. The equal patterns
    // ensure that state's pen is known wherever 16 refers to it.
    if (after.pen_known) {
        after.pen.fg = after_fg_ < 16 ? colours[after_fg_] : state.pen.fg;
        after.pen.bg = after_bg_ < 16 ? colours[after_bg_] : state.pen.bg;
    }
    return true;
}

}  // namespace term
