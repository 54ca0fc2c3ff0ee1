#include "terminal/draw/frame.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace term {
namespace {

// Frame numbers, one count for every source: a renderer given frames of
// two sources never takes one's frame for the other's.
std::atomic<std::uint64_t> g_serials{0};

// The one row with cells whose background is not colour 0, and its first
// such cell that shows a character (else its first): by the attributes,
// whatever the colours are in a fade.
void find_lit_row(const pc::vga::Adapter& vga, Frame& frame) {
    const std::uint8_t* chars = vga.memory.planes[0].data();
    const std::uint8_t* attrs = vga.memory.planes[1].data();
    const bool blink_on = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;
    const std::uint8_t background = blink_on ? 0x70 : 0xF0;
    frame.lit_x = frame.lit_y = 0;
    for (int row = 0; row < Frame::kRows; ++row) {
        int first = 0, first_character = 0;
        for (int column = 1; column <= Frame::kColumns; ++column) {
            const std::size_t k = 2 * static_cast<std::size_t>(row * Frame::kColumns + column - 1);
            if ((attrs[k] & background) == 0) continue;
            if (first == 0) first = column;
            if (first_character == 0 && !blank_glyph(chars[k])) first_character = column;
        }
        if (first == 0) continue;
        if (frame.lit_y != 0) {
            frame.lit_x = frame.lit_y = 0;
            return;
        }
        frame.lit_x = first_character != 0 ? first_character : first;
        frame.lit_y = row + 1;
    }
}

// Characters are in plane 0 and attributes in plane 1, cell k at offset 2k.
void fill_cells(const pc::vga::Adapter& vga, const PenTable& pens, Frame& frame) {
    const std::uint8_t* chars = vga.memory.planes[0].data();
    const std::uint8_t* attrs = vga.memory.planes[1].data();
    for (std::size_t k = 0; k < frame.cells.size(); ++k) {
        FrameCell& out = frame.cells[k];
        out.ch = chars[2 * k];
        out.pen = pens[attrs[2 * k]];
        frame.attrs[k] = attrs[2 * k];
    }
    find_lit_row(vga, frame);
}

std::array<pc::vga::Rgb6, 16> adapter_colours(const pc::vga::Adapter& vga) {
    std::array<pc::vga::Rgb6, 16> colours;
    for (int n = 0; n < 16; ++n) colours[n] = vga.colour(n);
    return colours;
}

}  // namespace

std::uint32_t pen_colour(pc::vga::Rgb6 colour, ColourDepth depth) {
    return depth == ColourDepth::direct ? rgb24(colour) : static_cast<std::uint32_t>(nearest_256(colour));
}

std::array<std::uint32_t, 16> pen_colours(const std::array<pc::vga::Rgb6, 16>& colours, ColourDepth depth) {
    std::array<std::uint32_t, 16> colour;
    for (int n = 0; n < 16; ++n)
        colour[n] = sixteen_colours(depth) ? static_cast<std::uint32_t>(n) : pen_colour(colours[n], depth);
    return colour;
}


bool PenTable::follow(const pc::vga::Adapter& vga, ColourDepth depth, std::array<std::uint8_t, 256>* changes) {
    const std::array<pc::vga::Rgb6, 16> colours = adapter_colours(vga);
    const std::uint8_t blink_bit = vga.attribute.mode_control & pc::vga::Attribute::kBlink;
    if (known_ && depth == depth_ && blink_bit == blink_bit_ && colours == colours_) return false;
    // Sixteen colours at most per frame: each converted once.
    colour_ = pen_colours(colours, depth);
    const bool blink_on = blink_bit != 0;
    bool changed = false;
    for (int attr = 0; attr < 256; ++attr) {
        const Pen pen = pen_of(static_cast<std::uint8_t>(attr), colour_, blink_on);
        const Pen& was = pens_[attr];
        const std::uint8_t change =
            !known_ ? kForeground | kBackground
                    : static_cast<std::uint8_t>((pen.fg != was.fg || pen.blink != was.blink ? kForeground : 0) |
                                                (pen.bg != was.bg ? kBackground : 0));
        if (changes) (*changes)[attr] = change;
        changed = changed || change != 0;
        pens_[attr] = pen;
    }
    known_ = true;
    depth_ = depth;
    blink_bit_ = blink_bit;
    colours_ = colours;
    return changed;
}

Frame capture_frame(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    PenTable pens;
    pens.follow(vga, depth);
    Frame frame;
    frame.cursor = cursor;
    frame.colours = pens.colours();
    frame.blink_on = (vga.attribute.mode_control & pc::vga::Attribute::kBlink) != 0;
    fill_cells(vga, pens, frame);
    return frame;
}

bool FrameSource::unchanged(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) const {
    if (!kept_ || cursor.x != cursor_.x || cursor.y != cursor_.y || cursor.shape != cursor_.shape) return false;
    if (vga.attribute.mode_control != mode_control_) return false;
    // In the palette mode the colours go apart from the cells; in 16
    // colours a pen is a colour's number, whatever its colour.
    if (!sixteen_colours(depth)) {
        for (std::uint16_t shown = shown_colours_; shown != 0; shown &= shown - 1) {
            const int n = std::countr_zero(shown);
            if (pen_colour(vga.colour(n), depth) != colours_[n]) return false;
        }
    }
    const auto& planes = vga.memory.planes;
    return std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
           std::equal(attrs_.begin(), attrs_.end(), planes[1].begin());
}

void FrameSource::take(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    colours_ = pen_colours(adapter_colours(vga), depth);
    cursor_ = cursor;
    const auto& planes = vga.memory.planes;
    // The colours shown follow from the text and the blink mode alone: kept
    // while they stay (through a fade).
    const bool same_mode = kept_ && vga.attribute.mode_control == mode_control_;
    if (same_mode && std::equal(chars_.begin(), chars_.end(), planes[0].begin()) &&
        std::equal(attrs_.begin(), attrs_.end(), planes[1].begin()))
        return;
    ++text_;
    sorted_ = false;
    if (same_mode) {
        take_changed_cells(vga);
        return;
    }
    kept_ = true;
    frame_kept_ = false;
    mode_control_ = vga.attribute.mode_control;
    std::copy_n(planes[0].begin(), kTextBytes, chars_.begin());
    std::copy_n(planes[1].begin(), kTextBytes, attrs_.begin());
    shown_count_.fill(0);
    for (std::size_t k = 0; k < kTextBytes; k += 2) count_shown(k, 1);
    shown_colours_ = shown_of_counts();
}

void FrameSource::count_shown(std::size_t k, int by) {
    const bool blink_on = (mode_control_ & pc::vga::Attribute::kBlink) != 0;
    const std::uint8_t attr = attrs_[k];
    if (!blank_glyph(chars_[k])) shown_count_[attr & 15] = static_cast<std::uint16_t>(shown_count_[attr & 15] + by);
    const int background = blink_on ? (attr >> 4) & 7 : attr >> 4;
    shown_count_[background] = static_cast<std::uint16_t>(shown_count_[background] + by);
}

std::uint16_t FrameSource::shown_of_counts() const {
    std::uint16_t shown = 0;
    for (int n = 0; n < 16; ++n)
        if (shown_count_[n] != 0) shown = static_cast<std::uint16_t>(shown | 1u << n);
    return shown;
}

// The text changed in the same blink mode: the cells that differ are kept
// and marked for the next capture, a block of the planes at a time.
void FrameSource::take_changed_cells(const pc::vga::Adapter& vga) {
    const std::uint8_t* chars = vga.memory.planes[0].data();
    const std::uint8_t* attrs = vga.memory.planes[1].data();
    constexpr std::size_t kBlock = 64;
    for (std::size_t block = 0; block < kTextBytes; block += kBlock) {
        const std::size_t size = std::min(kBlock, kTextBytes - block);
        if (std::memcmp(&chars_[block], chars + block, size) == 0 && std::memcmp(&attrs_[block], attrs + block, size) == 0)
            continue;
        for (std::size_t k = block; k < block + size; k += 2) {
            if (chars_[k] == chars[k] && attrs_[k] == attrs[k]) continue;
            if (attrs_[k] != attrs[k]) attrs_moved_ = true;
            count_shown(k, -1);
            chars_[k] = chars[k];
            attrs_[k] = attrs[k];
            count_shown(k, 1);
            const std::size_t cell = k / 2;
            const std::size_t row = cell / Frame::kColumns, column = cell % Frame::kColumns;
            text_moved_[2 * row + (column >> 6)] |= std::uint64_t{1} << (column & 63);
        }
        // The bytes between the cells too: the planes are compared whole.
        std::memcpy(&chars_[block], chars + block, size);
        std::memcpy(&attrs_[block], attrs + block, size);
    }
    shown_colours_ = shown_of_counts();
}

// A counting sort of the cells by attribute and blankness.
void FrameSource::sort_cells() {
    constexpr std::size_t kCells = Frame::kColumns * Frame::kRows;
    auto key = [this](std::size_t k) { return 2 * attrs_[2 * k] + (blank_glyph(chars_[2 * k]) ? 1 : 0); };
    attr_start_.fill(0);
    for (std::size_t k = 0; k < kCells; ++k) ++attr_start_[key(k) + 1];
    for (std::size_t n = 1; n < attr_start_.size(); ++n) attr_start_[n] += attr_start_[n - 1];
    std::array<std::uint16_t, 2 * 256> next;
    std::copy_n(attr_start_.begin(), next.size(), next.begin());
    for (std::size_t k = 0; k < kCells; ++k) cells_by_attr_[next[key(k)]++] = static_cast<std::uint16_t>(k);
    sorted_ = true;
}

ColourStep FrameSource::colour_step() const { return {text_, colours_, cursor_}; }

const Frame& FrameSource::capture(const pc::vga::Adapter& vga, const pc::CursorState& cursor, ColourDepth depth) {
    const bool pens_changed = pens_.follow(vga, depth, &pen_changes_);
    frame_.after = frame_.serial;
    frame_.serial = ++g_serials;
    frame_.cursor = cursor;
    frame_.text = text_;
    frame_.colours = pens_.colours();
    frame_.blink_on = (mode_control_ & pc::vga::Attribute::kBlink) != 0;
    if (!frame_kept_) {
        // New text: every cell afresh, and compared whole.
        fill_cells(vga, pens_, frame_);
        frame_.after = 0;
        frame_kept_ = kept_;
        text_moved_.fill(0);
        attrs_moved_ = false;
        return frame_;
    }
    // Cells whose text changed take it, with the pens as they are now; the
    // cells of attributes whose pen changed take the new pen. Those of
    // characters may then look different, and blanks where their
    // background changed.
    frame_.may_differ = text_moved_;
    for (int w = 0; w < 2 * Frame::kRows; ++w)
        for (std::uint64_t bits = text_moved_[w]; bits != 0; bits &= bits - 1) {
            const std::size_t k = static_cast<std::size_t>((w / 2) * Frame::kColumns + 64 * (w % 2) + std::countr_zero(bits));
            frame_.cells[k].ch = chars_[2 * k];
            frame_.attrs[k] = attrs_[2 * k];
            frame_.cells[k].pen = pens_[attrs_[2 * k]];
        }
    if (attrs_moved_) find_lit_row(vga, frame_);
    text_moved_.fill(0);
    attrs_moved_ = false;
    if (!pens_changed) return frame_;
    if (!sorted_) sort_cells();
    for (int attr = 0; attr < 256; ++attr) {
        const std::uint8_t change = pen_changes_[attr];
        if (change == 0) continue;
        const Pen& pen = pens_[static_cast<std::uint8_t>(attr)];
        const std::size_t blanks = attr_start_[2 * attr + 1];
        const std::size_t end = (change & PenTable::kBackground) ? attr_start_[2 * attr + 2] : blanks;
        for (std::size_t n = attr_start_[2 * attr]; n < end; ++n) {
            const std::uint16_t k = cells_by_attr_[n];
            frame_.cells[k].pen = pen;
            const int row = k / Frame::kColumns, column = k - row * Frame::kColumns;
            frame_.may_differ[2 * row + (column >> 6)] |= std::uint64_t{1} << (column & 63);
        }
        for (std::size_t n = end; n < attr_start_[2 * attr + 2]; ++n) frame_.cells[cells_by_attr_[n]].pen = pen;
    }
    return frame_;
}

}  // namespace term
