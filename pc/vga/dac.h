// The colour DAC: 256 entries of red, green and blue, six bits each.
//
//   3C6h  r/w  PEL mask, ANDed with every pixel's DAC index
//   3C7h  w    read index: the next 3C9h reads start at this entry
//   3C7h  r    state: 3 after a 3C7h write (reading), 0 after 3C8h (writing)
//   3C8h  w    write index: the next 3C9h writes start at this entry
//   3C8h  r    the current address
//   3C9h  r/w  data, red, green, blue in turn; the address advances after blue
//
// One address register serves both directions, as on the adapters whose
// behaviour is documented for this: writing n to 3C7h sets it to n + 1 and
// reads return entry address - 1, so the read sequence "0 to 3C7h, then 1 to
// 3C8h" still reads from entry 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::vga {

struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb6&) const = default;
};

// A 6-bit level as the 8 bits a display shows it at, rounded: 0 -> 0,
// 32 -> 130, 63 -> 255. Bits above the sixth are no part of the level.
constexpr std::uint8_t level_8bit(std::uint8_t level) {
    return static_cast<std::uint8_t>(((level & 63) * 255 + 31) / 63);
}

struct Dac {
    static constexpr std::uint16_t kPelMask = 0x3C6;
    static constexpr std::uint16_t kReadIndex = 0x3C7;
    static constexpr std::uint16_t kWriteIndex = 0x3C8;
    static constexpr std::uint16_t kData = 0x3C9;

    std::array<Rgb6, 256> entries{};
    std::uint8_t pel_mask = 0xFF;
    std::uint8_t address = 0;
    std::uint8_t phase = 0;   // 0 red, 1 green, 2 blue
    std::uint8_t state = 0;   // what 3C7h reads back
    std::array<std::uint8_t, 3> latch{};

    void power_on();
    void write_port(std::uint16_t port, std::uint8_t value);
    std::uint8_t read_port(std::uint16_t port);

    // A write to 3C9h: a fade writes 768 of them a step, so it is here
    // for the port path to inline. Components are gathered and the entry
    // changes when blue arrives.
    void write_data(std::uint8_t value) {
        latch[phase] = value & 0x3F;
        if (++phase == 3) {
            entries[address++] = {latch[0], latch[1], latch[2]};
            phase = 0;
        }
    }
    // n writes to 3C9h in turn (a whole palette from a driver's block
    // output): as many write_data calls, with whole entries set at once.
    void write_data_run(const std::uint8_t* values, std::size_t n);
};

}  // namespace pc::vga
