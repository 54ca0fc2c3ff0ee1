// Display memory: four planes of 64 KiB and the CPU's view of them.
//
// A CPU access at a physical address inside the graphics controller's window
// reaches the planes at (address - window base):
//   writes  odd/even on (sequencer 04h bit 2 clear): even addresses go to
//           planes 0 and 2, odd ones to 1 and 3, at the even offset; odd/even
//           off: the planes of the map mask, at the offset itself. Write mode
//           0 applies rotate, set/reset, the logical op and the bit mask.
//   reads   host odd/even on (graphics mode bit 4): plane (read map & 2) | A0
//           at the even offset, so a read map of 01h still reads characters
//           from plane 0; off: the read map's plane. Every read loads the
//           four latches.
// Outside the window reads give FFh and writes are lost.
// In mode 3 text cell k has its character in plane 0 and its attribute in
// plane 1, both at offset 2k; glyph rows live in plane 2, 32 bytes a code.
#pragma once

#include <array>
#include <cstdint>

#include "pc/vga/graphics.h"
#include "pc/vga/sequencer.h"

namespace pc::vga {

struct Memory {
    static constexpr std::uint32_t kPlaneSize = 0x10000;

    std::array<std::array<std::uint8_t, kPlaneSize>, 4> planes{};
    std::array<std::uint8_t, 4> latches{};

    std::uint8_t cpu_read(std::uint32_t physical, const Graphics& gc);
    void cpu_write(std::uint32_t physical, std::uint8_t value, const Sequencer& seq,
                   const Graphics& gc);
};

}  // namespace pc::vga
