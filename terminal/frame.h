// The adapter's screen as a terminal can show it: each cell's character
// code and the colours it is drawn in, already in the terminal's colour
// depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/host.h"
#include "terminal/colour.h"
#include "pc/vga/adapter.h"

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

    const FrameCell& at(int column, int row) const { return cells[row * kColumns + column]; }
};

// The pen of each of the 256 attributes in one colour depth. With blink on
// (the attribute controller's mode), attribute bit 7 blinks and
// backgrounds are 0-7; with it off, bit 7 picks backgrounds 8-15.
//
// Worked out again only where the adapter changed since: a text colour
// (attribute palette, PEL mask, DAC), the blink mode or the depth. The
// nearest of 256 of a colour is kept once found: a fade goes through the
// same few hundred colours again and again.
class PenTable {
public:
    // Follows the adapter; true when any pen changed.
    bool follow(const pc::vga::Adapter& vga, ColourDepth depth);
    const Pen& operator[](std::uint8_t attr) const { return pens_[attr]; }

private:
    int nearest_256_of(std::uint32_t rgb);

    bool known_ = false;
    ColourDepth depth_ = ColourDepth::direct;
    std::uint8_t mode_control_ = 0;
    std::array<pc::vga::Rgb6, 16> colours_{};
    std::array<Pen, 256> pens_{};
    // Nearest of 256 found so far, by 0xRRGGBB: key in bits 31-8 (plus
    // one, so that 0 is empty), index in bits 7-0.
    std::array<std::uint32_t, 1024> nearest_{};
};

// The adapter's cells and colours now.
Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth);

// What capture_frame reads from the adapter, kept to tell cheaply that the
// next frame would look as the one already drawn: the text memory, the blink
// mode, the cursor, and the text colours the screen shows (foregrounds of
// characters, all backgrounds) through the attribute palette, PEL mask and
// DAC. A fade changes colours the screen does not show, or leaves those it
// shows alone for a step: nothing to draw.
//
// In the palette mode the colours are sent apart from the cells: with
// colours_apart, unchanged() looks at the text, the blink mode and the
// cursor alone, and shown_colours() tells which palette entries show.
class FrameSource {
public:
    bool unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor, bool colours_apart = false) const;
    void take(const pc::vga::Adapter& vga, const pc::CursorState& cursor);
    // The frame after take(): as capture_frame gives it, with the pens
    // and cells of the frame before where the adapter kept them.
    const Frame& capture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth);
    // Nothing kept: the next frame counts as new.
    void clear() { kept_ = false; }
    // Bit n: text colour n shows (a character's foreground, or a
    // background), as of the last take().
    std::uint16_t shown_colours() const { return shown_colours_; }

private:
    static constexpr std::size_t kTextBytes = 2 * Frame::kColumns * Frame::kRows;

    bool kept_ = false;
    std::array<std::uint8_t, kTextBytes> chars_{}, attrs_{};
    std::array<pc::vga::Rgb6, 16> colours_{};
    std::uint16_t shown_colours_ = 0;  // bit n: text colour n shows
    std::uint8_t mode_control_ = 0;
    pc::CursorState cursor_;

    PenTable pens_;
    Frame frame_;
    bool text_changed_ = true;  // by the last take()
    bool frame_kept_ = false;   // frame_ holds the text of the last take()
};

}  // namespace term
