// The attribute controller as mode 3 programs it. The program never writes
// it, so it has no port interface here: its palette turns a text colour
// 0-15 into a DAC index (colour 6 is 14h, brown; 8-15 are 38h-3Fh), and its
// mode control has line graphics on (the ninth dot of C0h-DFh repeats the
// eighth) and blink on (attribute bit 7 blinks, backgrounds 0-7 only).
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

struct Attribute {
    static constexpr std::uint8_t kLineGraphics = 0x04;
    static constexpr std::uint8_t kBlink = 0x08;

    std::array<std::uint8_t, 16> palette{};
    std::uint8_t mode_control = 0;
    std::uint8_t colour_select = 0;

    void power_on() {
        palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                   0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
        mode_control = 0x0C;
        colour_select = 0;
    }

    // The DAC index of text colour n (0-15), before the PEL mask.
    std::uint8_t dac_index(int colour) const {
        return static_cast<std::uint8_t>((palette[colour & 15] & 0x3F) |
                                         ((colour_select & 0x0C) << 4));
    }
    bool line_graphics() const { return (mode_control & kLineGraphics) != 0; }
};

}  // namespace pc::vga
