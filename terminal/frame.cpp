#include "terminal/frame.h"

#include <algorithm>

namespace term {

Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    // Sixteen colours at most per frame: convert each once.
    std::array<std::uint32_t, 16> colour{};
    for (int n = 0; n < 16; ++n) {
        if (depth == ColourDepth::ansi16) {
            colour[n] = static_cast<std::uint32_t>(n);
        } else {
            const std::uint32_t rgb = rgb24(vga.colour(n));
            colour[n] = depth == ColourDepth::direct ? rgb : static_cast<std::uint32_t>(nearest_256(rgb));
        }
    }
    const bool blink_on = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;

    Frame frame;
    frame.cursor = cursor;
    for (int row = 0; row < Frame::kRows; ++row)
        for (int column = 0; column < Frame::kColumns; ++column) {
            const pc::vga::TextCell cell = vga.cell(column, row);
            FrameCell& out = frame.cells[row * Frame::kColumns + column];
            out.ch = cell.ch;
            out.pen.fg = colour[cell.attr & 15];
            out.pen.bg = colour[blink_on ? (cell.attr >> 4) & 7 : cell.attr >> 4];
            out.pen.blink = blink_on && (cell.attr & 0x80) != 0;
        }
    return frame;
}

// Characters are in plane 0 and attributes in plane 1, cell k at offset 2k.
bool FrameSource::unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor) const {
    if (!kept_ || cursor.x != cursor_.x || cursor.y != cursor_.y || cursor.shape != cursor_.shape) return false;
    if (vga.attribute.mode_control != mode_control_) return false;
    for (int n = 0; n < 16; ++n)
        if (!(vga.colour(n) == colours_[n])) return false;
    const auto& planes = vga.memory.planes;
    return std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
           std::equal(attrs_.begin(), attrs_.end(), planes[1].begin());
}

void FrameSource::take(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    kept_ = true;
    cursor_ = cursor;
    mode_control_ = vga.attribute.mode_control;
    for (int n = 0; n < 16; ++n) colours_[n] = vga.colour(n);
    const auto& planes = vga.memory.planes;
    std::copy_n(planes[0].begin(), kTextBytes, chars_.begin());
    std::copy_n(planes[1].begin(), kTextBytes, attrs_.begin());
}

}  // namespace term
