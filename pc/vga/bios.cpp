/*
 * Answers two video calls by rewriting AX and BX in the caller's registers; other calls leave them
 * as they were.
 */
#include "pc/vga/bios.h"

namespace pc::vga {
namespace {

std::uint8_t display_code(AdapterKind kind) {
    switch (kind) {
    case AdapterKind::vga: return 0x08;
    case AdapterKind::mcga: return 0x0C;
    case AdapterKind::vga_mono: return 0x07;
    case AdapterKind::ega: return 0x00;
    }
    return 0x00;
}

}  // namespace

void Bios::video_service(Regs& r) const {
    if (r.ax == 0x1A00) {
        if (kind == AdapterKind::ega) return;
        r.ax = 0x001A;
        r.bx = display_code(kind);
    } else if (r.ah() == 0x0F) {
        // Mode 3 gives AX = 5003h; the mask below clears BH and keeps BL.
        r.ax = static_cast<std::uint16_t>((80 << 8) | mode);
        r.bx &= 0x00FF;
    }
}

}  // namespace pc::vga
