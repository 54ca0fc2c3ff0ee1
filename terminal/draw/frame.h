// The adapter's screen as a terminal can show it: each cell's character
// code and the colours it is drawn in, already in the terminal's colour
// depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pc/host.h"
#include "pc/vga/adapter.h"
#include "terminal/draw/colour.h"

namespace term {

// The colours of one cell. fg and bg are 0xRRGGBB (direct), a palette index
// 16-255 (indexed256) or a text colour 0-15 in the adapter's order (ansi16,
// palette).
struct Pen {
    std::uint32_t fg = 0, bg = 0;
    bool blink = false;
    bool operator==(const Pen&) const = default;
};

struct FrameCell {
    std::uint8_t ch = ' ';
    Pen pen;
    bool operator==(const FrameCell&) const = default;
};

// Characters that draw no foreground pixel: their colour does not show.
constexpr bool blank_glyph(std::uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

// Two cells look the same on the terminal.
constexpr bool looks_same(const FrameCell& a, const FrameCell& b) {
    if (blank_glyph(a.ch) && blank_glyph(b.ch)) return a.pen.bg == b.pen.bg;
    return a == b;
}

struct Frame {
    static constexpr int kColumns = pc::vga::Adapter::kColumns;
    static constexpr int kRows = pc::vga::Adapter::kRows;
    std::array<FrameCell, kColumns * kRows> cells;
    pc::CursorState cursor;
    // In the one row that shows a background other than the adapter's
    // colour 0 (a menu's selection bar), its first such cell with a
    // character (else its first such cell), 1-based; 0 when no row or
    // several do.
    int lit_x = 0, lit_y = 0;

    // Where the terminal's cursor stands once the frame is drawn: the
    // program's cursor while it shows; while it is hidden, the lit row's
    // first character if there is one, else the program's cursor. Screen readers
    // and braille displays follow the terminal's cursor, shown or not: a
    // selection shown by colour alone is then where they read.
    std::pair<int, int> rest() const {
        if (cursor.shape == 0 && lit_y != 0) return {lit_x, lit_y};
        return {cursor.x, cursor.y};
    }

    // From a FrameSource (0: from elsewhere): this frame's number, unique
    // in the process, and that of the frame before it from the same
    // source, 0 when all of it is to be compared (the first, or the blink
    // mode changed). Every cell whose bit is clear
    // in may_differ (bit c % 64 of word 2 * row + c / 64) looks as it did in
    // that one.
    std::uint64_t serial = 0, after = 0;
    std::array<std::uint64_t, 2 * kRows> may_differ{};

    // From a FrameSource: the number of the text taken (0 from elsewhere),
    // and what a fade step changes and how cells take it: the 16 text
    // colours as pens hold them, each cell's attribute, the blink mode.
    std::uint64_t text = 0;
    std::array<std::uint32_t, 16> colours{};
    std::array<std::uint8_t, kColumns * kRows> attrs{};
    bool blink_on = false;

    const FrameCell& at(int column, int row) const { return cells[row * kColumns + column]; }
};

// The 16 text colours as pens hold them in depth: 0xRRGGBB, a palette index
// 16-255, or the colour's own number 0-15.
std::array<std::uint32_t, 16> pen_colours(const std::array<pc::vga::Rgb6, 16>& colours, ColourDepth depth);
// One of them, in 24-bit or 256 colours.
std::uint32_t pen_colour(pc::vga::Rgb6 colour, ColourDepth depth);
// An attribute's pen, from the text colours as pens hold them.
inline Pen pen_of(std::uint8_t attr, const std::array<std::uint32_t, 16>& colours, bool blink_on) {
    return {colours[attr & 15], colours[blink_on ? (attr >> 4) & 7 : attr >> 4], blink_on && (attr & 0x80) != 0};
}

// What a frame of the text taken last would have for colours now, without
// capturing it: for a fade step drawn from a kept template.
struct ColourStep {
    std::uint64_t text = 0;  // the FrameSource's number of the text
    std::array<std::uint32_t, 16> colours{};
    pc::CursorState cursor;
};

// The pen of each of the 256 attributes in one colour depth. With blink on
// (the attribute controller's mode), attribute bit 7 blinks and
// backgrounds are 0-7; with it off, bit 7 picks backgrounds 8-15.
//
// Worked out again only where the adapter changed since: a text colour
// (attribute palette, PEL mask, DAC), the blink mode or the depth.
class PenTable {
public:
    // What changed in an attribute's pen.
    static constexpr std::uint8_t kForeground = 1;  // its foreground or blink
    static constexpr std::uint8_t kBackground = 2;

    // Follows the adapter; true when any pen changed, and then changes
    // (when given) tells what changed in each.
    bool follow(const pc::vga::Adapter& vga, ColourDepth depth, std::array<std::uint8_t, 256>* changes = nullptr);
    const Pen& operator[](std::uint8_t attr) const { return pens_[attr]; }
    // The 16 text colours as the pens hold them.
    const std::array<std::uint32_t, 16>& colours() const { return colour_; }

private:
    bool known_ = false;
    ColourDepth depth_ = ColourDepth::direct;
    std::uint8_t blink_bit_ = 0;  // the attribute mode's blink bit
    std::array<pc::vga::Rgb6, 16> colours_{};
    std::array<std::uint32_t, 16> colour_{};
    std::array<Pen, 256> pens_{};
};

// The adapter's cells and colours now.
Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth);

// What capture_frame reads from the adapter, kept to tell cheaply that the
// next frame would look as the one already drawn: the text memory, the blink
// mode, the cursor, and the text colours the screen shows (foregrounds of
// characters, all backgrounds) as the depth shows them, through the
// attribute palette, PEL mask and DAC. A fade changes colours the screen
// does not show, or leaves those it shows alone for a step, or changes
// them by less than 256 colours tell apart: nothing to draw.
//
// In the palette mode the colours are sent apart from the cells, and in
// 16 colours they do not show: unchanged() then looks at the text, the
// blink mode and the cursor alone, and shown_colours() tells which palette
// entries show.
class FrameSource {
public:
    bool unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) const;
    void take(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth);
    // The frame after take(): as capture_frame gives it, numbered, with
    // the cells that may look different from the frame before marked (all
    // of them after the blink mode changed or clear()).
    const Frame& capture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth);
    // After take(): the colours a frame would have, as capture would give
    // them in take()'s depth, the text they go with and the cursor.
    ColourStep colour_step() const;
    // Nothing kept: the next frame counts as new.
    void clear() { kept_ = false; }
    // Bit n: text colour n shows (a character's foreground, or a
    // background), as of the last take().
    std::uint16_t shown_colours() const { return shown_colours_; }

private:
    static constexpr std::size_t kTextBytes = 2 * Frame::kColumns * Frame::kRows;

    // Text taken in the same blink mode as before: the cells that changed
    // are kept and marked for the next capture.
    void take_changed_cells(const pc::vga::Adapter& vga);
    // The colours cell (plane offset k) shows, counted by (1 or -1).
    void count_shown(std::size_t k, int by);
    std::uint16_t shown_of_counts() const;

    bool kept_ = false;
    std::uint64_t text_ = 0;  // texts taken
    std::array<std::uint8_t, kTextBytes> chars_{}, attrs_{};
    std::array<std::uint32_t, 16> colours_{};  // as pens hold them
    std::uint16_t shown_colours_ = 0;  // bit n: text colour n shows
    std::array<std::uint16_t, 16> shown_count_{};  // the cells that show each
    // The cells whose text changed since the last capture (bits as in
    // Frame::may_differ), and whether any attribute did.
    std::array<std::uint64_t, 2 * Frame::kRows> text_moved_{};
    bool attrs_moved_ = false;
    std::uint8_t mode_control_ = 0;
    pc::CursorState cursor_;

    // The cells by attribute, characters before blanks: those of
    // attribute a at cells_by_attr_[attr_start_[2a] .. attr_start_[2a + 2]),
    // the blanks from attr_start_[2a + 1]. Made when first needed after
    // the text changed: a fade step of the text taken last.
    void sort_cells();
    std::array<std::uint16_t, Frame::kColumns * Frame::kRows> cells_by_attr_{};
    std::array<std::uint16_t, 2 * 256 + 1> attr_start_{};
    bool sorted_ = false;

    PenTable pens_;
    std::array<std::uint8_t, 256> pen_changes_{};
    Frame frame_;
    bool frame_kept_ = false;  // frame_ holds the text of the last take()
};

}  // namespace term
