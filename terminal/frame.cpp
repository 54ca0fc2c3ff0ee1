/*
 * Turns the adapter's text memory into cells with ready pens, and tells whether the screen still
 * looks as last drawn. PenTable works out a pen per attribute, so filling a cell is one lookup.
 * FrameSource compares the adapter with what its last take() kept; capture() comes after take()
 * and fills the cells again only if the text or a pen changed.
 */
#include "terminal/frame.h"

#include <algorithm>

namespace term {
namespace {

// Characters are in plane 0 and attributes in plane 1, cell k at offset 2k.
void fill_cells(const pc::vga::Adapter& vga, const PenTable& pens, Frame& frame) {
    const std::uint8_t* chars = vga.memory.planes[0].data();
    const std::uint8_t* attrs = vga.memory.planes[1].data();
    for (std::size_t k = 0; k < frame.cells.size(); ++k) {
        FrameCell& out = frame.cells[k];
        out.ch = chars[2 * k];
        out.pen = pens[attrs[2 * k]];
    }
}

}  // namespace

bool PenTable::follow(const pc::vga::Adapter& vga, ColourDepth depth) {
    std::array<pc::vga::Rgb6, 16> colours;
    for (int n = 0; n < 16; ++n) colours[n] = vga.colour(n);
    const std::uint8_t mode_control = vga.attribute.mode_control & pc::vga::Attribute::kBlink;
    if (known_ && depth == depth_ && mode_control == mode_control_ && colours == colours_) return false;
    // Sixteen colours at most per frame: each converted once.
    std::array<std::uint32_t, 16> colour;
    for (int n = 0; n < 16; ++n) {
        if (sixteen_colours(depth)) {
            // The pen holds the colour's number here, so a DAC change alone leaves all pens equal
            // and follow() returns false.
            colour[n] = static_cast<std::uint32_t>(n);
        } else {
            const std::uint32_t rgb = rgb24(colours[n]);
            colour[n] = depth == ColourDepth::direct ? rgb : static_cast<std::uint32_t>(nearest_256_of(rgb));
        }
    }
    const bool blink_on = mode_control != 0;
    bool changed = !known_;
    for (int attr = 0; attr < 256; ++attr) {
        // Attribute 9Eh with blink on gives foreground 14 on background 1, blinking; with it off,
        // 14 on 9, steady.
        const Pen pen{colour[attr & 15], colour[blink_on ? (attr >> 4) & 7 : attr >> 4], blink_on && (attr & 0x80) != 0};
        changed = changed || !(pen == pens_[attr]);
        pens_[attr] = pen;
    }
    known_ = true;
    depth_ = depth;
    mode_control_ = mode_control;
    colours_ = colours;
    return changed;
}

int PenTable::nearest_256_of(std::uint32_t rgb) {
    // The top 10 bits of the product pick one of 1024 slots. Colours that share a slot replace
    // each other, which costs a new search but no wrong index, as the whole key is compared.
    std::uint32_t& slot = nearest_[(rgb * 2654435761u) >> 22];
    if (slot >> 8 == rgb + 1) return static_cast<int>(slot & 0xFF);
    const int index = nearest_256(rgb);
    slot = (rgb + 1) << 8 | static_cast<std::uint32_t>(index);
    return index;
}

Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    PenTable pens;
    pens.follow(vga, depth);
    Frame frame;
    frame.cursor = cursor;
    fill_cells(vga, pens, frame);
    return frame;
}

bool FrameSource::unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor, bool colours_apart) const {
    if (!kept_ || cursor.x != cursor_.x || cursor.y != cursor_.y || cursor.shape != cursor_.shape) return false;
    if (vga.attribute.mode_control != mode_control_) return false;
    for (int n = 0; n < 16 && !colours_apart; ++n)
        if ((shown_colours_ >> n & 1) && !(vga.colour(n) == colours_[n])) return false;
    const auto& planes = vga.memory.planes;
    // Odd offsets hold no cell but are compared too: a change there counts as a change.
    return std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
           std::equal(attrs_.begin(), attrs_.end(), planes[1].begin());
}

void FrameSource::take(const pc::vga::Adapter& vga, const pc::CursorState& cursor) {
    // Colours and cursor are kept even when the text is the same, or unchanged() would compare a
    // fade's next step with an old one.
    for (int n = 0; n < 16; ++n) colours_[n] = vga.colour(n);
    cursor_ = cursor;
    const auto& planes = vga.memory.planes;
    // The colours shown follow from the text and the blink mode alone: kept
    // while they stay (through a fade).
    text_changed_ = !(kept_ && vga.attribute.mode_control == mode_control_ &&
                      std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
                      std::equal(attrs_.begin(), attrs_.end(), planes[1].begin()));
    if (!text_changed_) return;
    kept_ = true;
    // Stays false until capture() has filled the cells, however many takes come between.
    frame_kept_ = false;
    mode_control_ = vga.attribute.mode_control;
    std::copy_n(planes[0].begin(), kTextBytes, chars_.begin());
    std::copy_n(planes[1].begin(), kTextBytes, attrs_.begin());
    const bool blink_on = (mode_control_ & pc::vga::Attribute::kBlink) != 0;
    std::uint16_t shown = 0;
    for (std::size_t k = 0; k < kTextBytes; k += 2) {
        const std::uint8_t attr = attrs_[k];
        // An 'A' with attribute 1Eh sets bits 14 and 1 (4002h); a space there sets bit 1 alone.
        if (!blank_glyph(chars_[k])) shown |= static_cast<std::uint16_t>(1u << (attr & 15));
        shown |= static_cast<std::uint16_t>(1u << (blink_on ? (attr >> 4) & 7 : attr >> 4));
    }
    shown_colours_ = shown;
}

const Frame& FrameSource::capture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    // Called ahead of the test below: inside its || it could be skipped, leaving old pens for the
    // fill.
    const bool pens_changed = pens_.follow(vga, depth);
    frame_.cursor = cursor;
    // A fade step: the same text, other colours.
    if (!frame_kept_ || pens_changed) fill_cells(vga, pens_, frame_);
    // After clear() with no new take(), this is false and the next capture fills again.
    frame_kept_ = kept_;
    return frame_;
}

}  // namespace term
