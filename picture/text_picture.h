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

// What a picture's dots were drawn from, kept to tell that the next picture
// has the same dots and differs in its colours alone (a fade step): the
// cells, the font in plane 2, the attribute mode (blink, line graphics),
// the cursor and the blink phase.
class DotSource {
public:
    bool same(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase) const;
    void take(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase);
    // Nothing kept: the next picture counts as new.
    void clear() { kept_ = false; }

private:
    static constexpr std::size_t kTextBytes = 2 * pc::vga::Adapter::kColumns * pc::vga::Adapter::kRows;
    static constexpr std::size_t kFontBytes = 256 * 32;

    bool kept_ = false;
    std::vector<std::uint8_t> chars_, attrs_, font_;
    std::uint8_t mode_control_ = 0;
    pc::CursorState cursor_;
    BlinkPhase phase_;
};

// The picture as RGB bytes, 720 x 400.
std::vector<std::uint8_t> text_picture_rgb(const pc::vga::Adapter& vga, const pc::CursorState& cursor,
                                           BlinkPhase phase = {});

}  // namespace picture
