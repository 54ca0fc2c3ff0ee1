// The picture of the adapter's text screen as mode 3 shows it on a VGA
// monitor: 80 x 25 cells of 9 x 16 dots, 720 x 400 dots in all. The window,
// the command line's screenshots and mrvread's pictures of forms take it from
// here.
//
// A cell's dots 0-7 come from its glyph row (bit 7 leftmost) in plane 2; dot 8
// is background, except for codes C0h-DFh with line graphics on, where it
// repeats dot 7 so box-drawing lines join. Foreground is attribute bits 0-3;
// background bits 4-6 in blink mode (bit 7 then blinks the character instead
// of brightening the background), bits 4-7 otherwise.
//
// The cursor covers all nine dots of its scan lines: the CRTC forces the
// cursor for a whole character clock, and the ninth dot is part of it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "pc/host.h"
#include "pc/vga/adapter.h"

namespace picture {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

// Where the blink counter stands. The VGA toggles the cursor and the blinking
// characters every 16 frames; a still picture shows both in their "on" half.
struct BlinkPhase {
    bool cursor = true;      // the cursor is drawn
    bool characters = true;  // blinking characters show their glyph
};

struct TextPicture {
    static constexpr int kCellWidth = 9;
    static constexpr int kCellHeight = 16;
    static constexpr int kWidth = pc::vga::Adapter::kColumns * kCellWidth;   // 720
    static constexpr int kHeight = pc::vga::Adapter::kRows * kCellHeight;    // 400
    static constexpr int kCells = pc::vga::Adapter::kColumns * pc::vga::Adapter::kRows;

    // The text colour (0-15) of every dot, row by row from the top left. All
    // the picture's colours are text colours, so a display maps 16 values.
    std::vector<std::uint8_t> dots = std::vector<std::uint8_t>(kWidth * kHeight);
    // What each text colour looks like now: through the attribute palette,
    // PEL mask and DAC.
    std::array<Rgb8, 16> colours{};

    // Red, green and blue bytes per dot, row by row.
    std::vector<std::uint8_t> rgb() const;
};

// The cursor's scan lines for a shape (0 none, 1 solid, 2 underline), as
// first and last of the cell's 16; false when the shape shows no cursor.
bool cursor_scan_lines(int shape, int& first, int& last);

void draw_text_picture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase,
                       TextPicture& out);

// The picture's colours alone, from the adapter now.
void read_text_colours(const pc::vga::Adapter& vga, TextPicture& out);

// A set of the screen's cells, bit row * 80 + column.
using CellSet = std::bitset<TextPicture::kCells>;

// What one cell's dots are drawn from, besides the font and the attribute
// mode: its character and attribute, whether it blinks off now, and the
// cursor's scan lines in it.
struct CellLook {
    std::uint8_t ch = 0, attr = 0;
    bool blanked = false;
    std::int8_t cursor_first = -1, cursor_last = -1;  // -1: no cursor in the cell
    bool operator==(const CellLook&) const = default;
};

// What a picture's dots were drawn from, kept so that the next picture
// draws again only the cells that differ: those whose character, attribute,
// blink or cursor changed; every cell when the font in plane 2 or the
// attribute mode (blink, line graphics) changed. A fade step, which changes
// colours alone, draws none.
class DotSource {
public:
    // Draws into out's dots the cells that differ from those drawn last
    // (all of them the first time, and after clear) and sets them in
    // redrawn; out's colours are left as they are.
    void redraw(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase, TextPicture& out,
                CellSet& redrawn);
    // Nothing kept: the next picture counts as new.
    void clear() { kept_ = false; }

private:
    static constexpr std::size_t kTextBytes = 2 * TextPicture::kCells;
    static constexpr std::size_t kFontBytes = 256 * 32;

    bool kept_ = false;
    // The text planes, cursor and phase as drawn: when all are the same,
    // as in a fade step, no cell is looked at.
    std::vector<std::uint8_t> chars_, attrs_, font_;
    std::uint8_t mode_control_ = 0;
    pc::CursorState cursor_;
    BlinkPhase phase_;
    std::array<CellLook, TextPicture::kCells> looks_{};
};

// The picture as RGB bytes, 720 x 400.
std::vector<std::uint8_t> text_picture_rgb(const pc::vga::Adapter& vga, const pc::CursorState& cursor,
                                           BlinkPhase phase = {});

}  // namespace picture
