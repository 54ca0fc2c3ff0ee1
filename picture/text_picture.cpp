#include "picture/text_picture.h"

#include <algorithm>

namespace picture {

std::vector<std::uint8_t> TextPicture::rgb() const {
    std::vector<std::uint8_t> out(dots.size() * 3);
    std::uint8_t* p = out.data();
    for (std::uint8_t dot : dots) {
        const Rgb8& c = colours[dot & 15];
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
    }
    return out;
}

bool cursor_scan_lines(int shape, int& first, int& last) {
    switch (shape) {
    case 1:  // a block over the whole cell
        first = 0;
        last = TextPicture::kCellHeight - 1;
        return true;
    case 2:  // CRTC 0Ah/0Bh = 0Dh/0Eh in mode 3
        first = 13;
        last = 14;
        return true;
    default:
        return false;
    }
}

void draw_text_picture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase,
                       TextPicture& out) {
    constexpr int kW = TextPicture::kWidth;
    constexpr int kCw = TextPicture::kCellWidth;
    constexpr int kCh = TextPicture::kCellHeight;

    read_text_colours(vga, out);

    const bool line_graphics = vga.attribute.line_graphics();
    const bool blink_mode = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;

    for (int row = 0; row < pc::vga::Adapter::kRows; ++row) {
        for (int column = 0; column < pc::vga::Adapter::kColumns; ++column) {
            const pc::vga::TextCell cell = vga.cell(column, row);
            const std::uint8_t fg = cell.attr & 0x0F;
            const std::uint8_t bg = blink_mode ? (cell.attr >> 4) & 0x07 : cell.attr >> 4;
            const bool blanked = blink_mode && (cell.attr & 0x80) && !phase.characters;
            const bool ninth_repeats = line_graphics && cell.ch >= 0xC0 && cell.ch <= 0xDF;
            std::uint8_t* p = &out.dots[row * kCh * kW + column * kCw];
            for (int line = 0; line < kCh; ++line, p += kW) {
                const std::uint8_t bits = blanked ? 0 : vga.glyph_row(cell.ch, line);
                for (int d = 0; d < 8; ++d) p[d] = (bits & (0x80 >> d)) ? fg : bg;
                p[8] = (ninth_repeats && (bits & 1)) ? fg : bg;
            }
        }
    }

    int first = 0, last = 0;
    const int column = cursor.x - 1, row = cursor.y - 1;
    if (!phase.cursor || !cursor_scan_lines(cursor.shape, first, last) || column < 0 ||
        column >= pc::vga::Adapter::kColumns || row < 0 || row >= pc::vga::Adapter::kRows)
        return;
    const std::uint8_t fg = vga.cell(column, row).attr & 0x0F;
    for (int line = first; line <= last; ++line) {
        std::uint8_t* p = &out.dots[(row * kCh + line) * kW + column * kCw];
        for (int d = 0; d < kCw; ++d) p[d] = fg;
    }
}

void read_text_colours(const pc::vga::Adapter& vga, TextPicture& out) {
    for (int n = 0; n < 16; ++n) {
        const pc::vga::Rgb6 c = vga.colour(n);
        out.colours[n] = {pc::vga::level_8bit(c.r), pc::vga::level_8bit(c.g), pc::vga::level_8bit(c.b)};
    }
}

bool DotSource::same(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase) const {
    if (!kept_ || vga.attribute.mode_control != mode_control_ || cursor.x != cursor_.x || cursor.y != cursor_.y ||
        cursor.shape != cursor_.shape || phase.cursor != phase_.cursor || phase.characters != phase_.characters)
        return false;
    const auto& planes = vga.memory.planes;
    return std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
           std::equal(attrs_.begin(), attrs_.end(), planes[1].begin()) &&
           std::equal(font_.begin(), font_.end(), planes[2].begin());
}

void DotSource::take(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase) {
    const auto& planes = vga.memory.planes;
    chars_.assign(planes[0].begin(), planes[0].begin() + kTextBytes);
    attrs_.assign(planes[1].begin(), planes[1].begin() + kTextBytes);
    font_.assign(planes[2].begin(), planes[2].begin() + kFontBytes);
    mode_control_ = vga.attribute.mode_control;
    cursor_ = cursor;
    phase_ = phase;
    kept_ = true;
}

std::vector<std::uint8_t> text_picture_rgb(const pc::vga::Adapter& vga, const pc::CursorState& cursor,
                                           BlinkPhase phase) {
    TextPicture picture;
    draw_text_picture(vga, cursor, phase, picture);
    return picture.rgb();
}

}  // namespace picture
