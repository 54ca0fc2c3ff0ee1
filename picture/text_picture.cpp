/*
 * Turns the adapter's text cells into a picture of text colour numbers, one a dot, with the
 * sixteen RGB values kept beside them and joined to the dots only in rgb(). For each cell,
 * cell_look gathers character, attribute, blink and cursor, and draw_cell paints the dots from
 * that and the glyph rows. draw_text_picture paints every cell and reads the colours.
 * DotSource::redraw paints only the cells whose look changed, so it needs the same picture on each
 * call, and its caller fetches the colours with read_text_colours.
 */
#include "picture/text_picture.h"

#include <algorithm>

namespace picture {

std::vector<std::uint8_t> TextPicture::rgb() const {
    std::vector<std::uint8_t> out(dots.size() * 3);
    std::uint8_t* p = out.data();
    for (std::uint8_t dot : dots) {
        // The mask keeps the index inside the sixteen colours whatever byte a dot holds.
        const Rgb8& c = colours[dot & 15];
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
    }
    return out;
}

// When this returns false, first and last stay as the caller set them.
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

namespace {

constexpr int kColumns = pc::vga::Adapter::kColumns;
constexpr int kRows = pc::vga::Adapter::kRows;

bool blink_mode(const pc::vga::Adapter& vga) {
    return (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;
}

// The cell at column, row (0-based) as the screen shows it in this phase.
CellLook cell_look(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase, int column,
                   int row) {
    const pc::vga::TextCell cell = vga.cell(column, row);
    CellLook look{cell.ch, cell.attr, blink_mode(vga) && (cell.attr & 0x80) && !phase.characters, -1, -1};
    int first = 0, last = 0;
    // The cursor position counts from 1 and cells from 0, so a cursor at 1, 1 falls in column 0,
    // row 0.
    if (phase.cursor && column == cursor.x - 1 && row == cursor.y - 1 &&
        cursor_scan_lines(cursor.shape, first, last)) {
        look.cursor_first = static_cast<std::int8_t>(first);
        look.cursor_last = static_cast<std::int8_t>(last);
    }
    return look;
}

// The cell's 9 x 16 dots. The cursor covers all nine dots of its scan lines
// in the character's foreground colour.
void draw_cell(const pc::vga::Adapter& vga, const CellLook& look, int column, int row, TextPicture& out) {
    constexpr int kW = TextPicture::kWidth;
    const std::uint8_t fg = look.attr & 0x0F;
    // With attribute 9Eh the background is 1 in blink mode, where bit 7 is masked off, and 9
    // otherwise; the foreground is 14 in both.
    const std::uint8_t bg = blink_mode(vga) ? (look.attr >> 4) & 0x07 : look.attr >> 4;
    const bool ninth_repeats = vga.attribute.line_graphics() && look.ch >= 0xC0 && look.ch <= 0xDF;
    std::uint8_t* p = &out.dots[row * TextPicture::kCellHeight * kW + column * TextPicture::kCellWidth];
    for (int line = 0; line < TextPicture::kCellHeight; ++line, p += kW) {
        // The -1 pair of a cell without a cursor matches no line. The test comes before the glyph,
        // so the cursor shows even in a cell that is blinked off.
        if (line >= look.cursor_first && line <= look.cursor_last) {
            std::fill(p, p + TextPicture::kCellWidth, fg);
            continue;
        }
        const std::uint8_t bits = look.blanked ? 0 : vga.glyph_row(look.ch, line);
        for (int d = 0; d < 8; ++d) p[d] = (bits & (0x80 >> d)) ? fg : bg;
        p[8] = (ninth_repeats && (bits & 1)) ? fg : bg;
    }
}

}  // namespace

void draw_text_picture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase,
                       TextPicture& out) {
    read_text_colours(vga, out);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            draw_cell(vga, cell_look(vga, cursor, phase, column, row), column, row, out);
}

void read_text_colours(const pc::vga::Adapter& vga, TextPicture& out) {
    for (int n = 0; n < 16; ++n) {
        const pc::vga::Rgb6 c = vga.colour(n);
        out.colours[n] = {pc::vga::level_8bit(c.r), pc::vga::level_8bit(c.g), pc::vga::level_8bit(c.b)};
    }
}

void DotSource::redraw(const pc::vga::Adapter& vga, const pc::CursorState& cursor, BlinkPhase phase,
                       TextPicture& out, CellSet& redrawn) {
    redrawn.reset();
    const auto& planes = vga.memory.planes;
    // Font and attribute mode are not part of a CellLook, so a change in either must repaint cells
    // whose looks are equal.
    const bool all = !kept_ || vga.attribute.mode_control != mode_control_ ||
                     !std::equal(font_.begin(), font_.end(), planes[2].begin());
    // The set is already empty here, so returning tells the caller that no dot changed.
    if (!all && cursor.x == cursor_.x && cursor.y == cursor_.y && cursor.shape == cursor_.shape &&
        phase.cursor == phase_.cursor && phase.characters == phase_.characters &&
        std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
        std::equal(attrs_.begin(), attrs_.end(), planes[1].begin()))
        return;
    for (int row = 0, k = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column, ++k) {
            const CellLook look = cell_look(vga, cursor, phase, column, row);
            if (!all && look == looks_[k]) continue;
            looks_[k] = look;
            draw_cell(vga, look, column, row, out);
            redrawn.set(k);
        }
    // Kept only after the drawing, for the comparisons above need the last picture's state. 2000
    // cells at two bytes each make 4000 bytes a plane.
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
