#include "terminal/frame.h"

#include <algorithm>

namespace term {

Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    // Sixteen colours at most per frame: convert each once.
    std::array<std::uint32_t, 16> colour{};
    for (int n = 0; n < 16; ++n) {
        if (sixteen_colours(depth)) {
            colour[n] = static_cast<std::uint32_t>(n);
        } else {
            const std::uint32_t rgb = rgb24(vga.colour(n));
            colour[n] = depth == ColourDepth::direct ? rgb : static_cast<std::uint32_t>(nearest_256(rgb));
        }
    }
    const bool blink_on = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;

    // The pen of each attribute, then each cell's: its character in plane
    // 0, its attribute in plane 1, at offset 2k.
    std::array<Pen, 256> pen_of;
    for (int attr = 0; attr < 256; ++attr)
        pen_of[attr] = {colour[attr & 15], colour[blink_on ? (attr >> 4) & 7 : attr >> 4],
                        blink_on && (attr & 0x80) != 0};
    const auto& chars = vga.memory.planes[0];
    const auto& attrs = vga.memory.planes[1];
    Frame frame;
    frame.cursor = cursor;
    for (std::size_t k = 0; k < frame.cells.size(); ++k) {
        FrameCell& out = frame.cells[k];
        out.ch = chars[2 * k];
        out.pen = pen_of[attrs[2 * k]];
    }
    return frame;
}

// Characters are in plane 0 and attributes in plane 1, cell k at offset 2k.
bool FrameSource::unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor, bool colours_apart) const {
    if (!kept_ || cursor.x != cursor_.x || cursor.y != cursor_.y || cursor.shape != cursor_.shape) return false;
    if (vga.attribute.mode_control != mode_control_) return false;
    for (int n = 0; n < 16 && !colours_apart; ++n)
        if ((shown_colours_ >> n & 1) && !(vga.colour(n) == colours_[n])) return false;
    const auto& planes = vga.memory.planes;
    return std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
           std::equal(attrs_.begin(), attrs_.end(), planes[1].begin());
}

void FrameSource::take(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    for (int n = 0; n < 16; ++n) colours_[n] = vga.colour(n);
    cursor_ = cursor;
    const auto& planes = vga.memory.planes;
    // The colours shown follow from the text and the blink mode alone: kept
    // while they stay (through a fade).
    if (kept_ && vga.attribute.mode_control == mode_control_ &&
        std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
        std::equal(attrs_.begin(), attrs_.end(), planes[1].begin()))
        return;
    kept_ = true;
    mode_control_ = vga.attribute.mode_control;
    std::copy_n(planes[0].begin(), kTextBytes, chars_.begin());
    std::copy_n(planes[1].begin(), kTextBytes, attrs_.begin());
    const bool blink_on = (mode_control_ & pc::vga::Attribute::kBlink) != 0;
    std::uint16_t shown = 0;
    for (std::size_t k = 0; k < kTextBytes; k += 2) {
        const std::uint8_t attr = attrs_[k];
        if (!blank_glyph(chars_[k])) shown |= static_cast<std::uint16_t>(1u << (attr & 15));
        shown |= static_cast<std::uint16_t>(1u << (blink_on ? (attr >> 4) & 7 : attr >> 4));
    }
    shown_colours_ = shown;
}

}  // namespace term
