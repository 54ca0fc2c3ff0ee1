// The sequencer: index at 3C4h, data at 3C5h. The registers that matter here:
//
//   01h clocking mode   bit 0: 8-dot characters (0 = 9 dots, as in mode 3)
//   02h map mask        bits 3-0: planes a CPU write may change
//   03h char map select which 8 KiB block of plane 2 holds the font (0 = block 0)
//   04h memory mode     bit 1 extended memory, bit 2 odd/even off, bit 3 chain-4
//
// A 16-bit write to 3C4h sets index (low byte) and value (high byte) at once.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

struct Sequencer {
    static constexpr std::uint8_t kMapMask = 0x02;
    static constexpr std::uint8_t kMemoryMode = 0x04;
    static constexpr std::uint8_t kOddEvenOff = 0x04;  // memory mode bit 2

    std::array<std::uint8_t, 5> regs{};
    std::uint8_t index = 0;

    // Mode 3 as the BIOS leaves it: 9-dot cells, planes 0 and 1, font block 0,
    // odd/even addressing.
    void power_on() {
        regs = {0x03, 0x00, 0x03, 0x00, 0x02};
        index = 0;
    }

    std::uint8_t map_mask() const { return regs[kMapMask] & 0x0F; }
    bool odd_even_writes() const { return (regs[kMemoryMode] & kOddEvenOff) == 0; }

    void write_port(std::uint16_t port, std::uint8_t value) {
        if (port == 0x3C4)
            index = value;
        else if (port == 0x3C5 && index < regs.size())
            regs[index] = value;
    }
    std::uint8_t read_port(std::uint16_t port) const {
        if (port == 0x3C4) return index;
        if (port == 0x3C5 && index < regs.size()) return regs[index];
        return 0xFF;
    }
};

}  // namespace pc::vga
