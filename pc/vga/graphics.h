// The graphics controller: index at 3CEh, data at 3CFh.
//
//   00h set/reset          01h enable set/reset     02h colour compare
//   03h data rotate        bits 2-0 rotate count, bits 4-3 logical op
//   04h read map select    bits 1-0: plane that read mode 0 returns
//   05h graphics mode      bits 1-0 write mode, bit 3 read mode,
//                          bit 4 host odd/even (odd/even reads)
//   06h miscellaneous      bit 0 graphics, bit 1 chain odd/even,
//                          bits 3-2 memory window: 00 A0000h 128 KiB,
//                          01 A0000h 64 KiB, 10 B0000h 32 KiB, 11 B8000h 32 KiB
//   07h colour don't care  08h bit mask
//
// A 16-bit write to 3CEh sets index (low byte) and value (high byte) at once.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

struct Graphics {
    static constexpr std::uint8_t kReadMapSelect = 0x04;
    static constexpr std::uint8_t kGraphicsMode = 0x05;
    static constexpr std::uint8_t kMisc = 0x06;
    static constexpr std::uint8_t kHostOddEven = 0x10;  // graphics mode bit 4

    std::array<std::uint8_t, 9> regs{};
    std::uint8_t index = 0;

    // Mode 3: odd/even reads, the window at B8000h with chained odd/even.
    void power_on() {
        regs = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x0F, 0xFF};
        index = 0;
    }

    std::uint8_t read_map() const { return regs[kReadMapSelect] & 0x03; }
    bool odd_even_reads() const { return (regs[kGraphicsMode] & kHostOddEven) != 0; }

    // The physical window the CPU sees, as [base, base + size).
    std::uint32_t window_base() const {
        static constexpr std::uint32_t kBase[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
        return kBase[(regs[kMisc] >> 2) & 3];
    }
    std::uint32_t window_size() const {
        static constexpr std::uint32_t kSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
        return kSize[(regs[kMisc] >> 2) & 3];
    }

    void write_port(std::uint16_t port, std::uint8_t value) {
        if (port == 0x3CE)
            index = value;
        else if (port == 0x3CF && index < regs.size())
            regs[index] = value;
    }
    std::uint8_t read_port(std::uint16_t port) const {
        if (port == 0x3CE) return index;
        if (port == 0x3CF && index < regs.size()) return regs[index];
        return 0xFF;
    }
};

}  // namespace pc::vga
