// The two video BIOS services (interrupt 10h) that software asks the adapter:
//
//   AX = 1A00h  display combination: AL = 1Ah when supported, BL = active
//               display code (08h VGA colour, 0Ch MCGA colour, 07h VGA
//               monochrome), BH = alternate display (00h, none). An EGA's
//               BIOS does not know the call and leaves the registers alone.
//   AH = 0Fh    current mode: AL = mode, AH = columns (80), BH = page (0)
#pragma once

#include <cstdint>

namespace pc::vga {

enum class AdapterKind { vga, mcga, vga_mono, ega };

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

    std::uint8_t al() const { return ax & 0xFF; }
    std::uint8_t ah() const { return ax >> 8; }
    std::uint8_t bl() const { return bx & 0xFF; }
    std::uint8_t bh() const { return bx >> 8; }
};

struct Bios {
    AdapterKind kind = AdapterKind::vga;
    std::uint8_t mode = 3;

    void video_service(Regs& r) const;
};

}  // namespace pc::vga
