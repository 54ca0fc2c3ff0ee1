#include "pc/vga/memory.h"

namespace pc::vga {
namespace {

std::uint8_t rotate_right(std::uint8_t v, int count) {
    count &= 7;
    return static_cast<std::uint8_t>((v >> count) | (v << ((8 - count) & 7)));
}

std::uint8_t apply_op(std::uint8_t value, std::uint8_t latch, int op) {
    switch (op) {
    case 1: return value & latch;
    case 2: return value | latch;
    case 3: return value ^ latch;
    default: return value;
    }
}

}  // namespace

std::uint8_t Memory::cpu_read(std::uint32_t physical, const Graphics& gc) {
    const std::uint32_t base = gc.window_base();
    if (physical < base || physical >= base + gc.window_size()) return 0xFF;
    std::uint32_t offset = (physical - base) & (kPlaneSize - 1);
    int plane = gc.read_map();
    if (gc.odd_even_reads()) {
        plane = (plane & 2) | static_cast<int>(offset & 1);
        offset &= ~1u;
    }
    for (int p = 0; p < 4; ++p) latches[p] = planes[p][offset];
    return planes[plane][offset];
}

void Memory::cpu_write(std::uint32_t physical, std::uint8_t value, const Sequencer& seq,
                          const Graphics& gc) {
    const std::uint32_t base = gc.window_base();
    if (physical < base || physical >= base + gc.window_size()) return;
    std::uint32_t offset = (physical - base) & (kPlaneSize - 1);
    std::uint8_t mask = seq.map_mask();
    if (seq.odd_even_writes()) {
        mask &= static_cast<std::uint8_t>(0x5 << (offset & 1));
        offset &= ~1u;
    }
    const std::uint8_t bit_mask = gc.regs[8];
    // Write mode 0; the other write modes are not used by anything that runs
    // on this PC and are treated the same. As the BIOS leaves it (no
    // rotation, logical op or set/reset for these planes, every bit let
    // through) the byte lands as it is: every character the console writes.
    if ((gc.regs[1] & mask) == 0 && (gc.regs[3] & 0x1F) == 0 && bit_mask == 0xFF) {
        if (mask & 1) planes[0][offset] = value;
        if (mask & 2) planes[1][offset] = value;
        if (mask & 4) planes[2][offset] = value;
        if (mask & 8) planes[3][offset] = value;
        return;
    }
    const std::uint8_t rotated = rotate_right(value, gc.regs[3] & 7);
    const int op = (gc.regs[3] >> 3) & 3;
    for (int p = 0; p < 4; ++p) {
        if (!(mask & (1 << p))) continue;
        std::uint8_t v = rotated;
        if (gc.regs[1] & (1 << p)) v = (gc.regs[0] & (1 << p)) ? 0xFF : 0x00;
        v = apply_op(v, latches[p], op);
        planes[p][offset] = static_cast<std::uint8_t>((v & bit_mask) | (latches[p] & ~bit_mask));
    }
}

}  // namespace pc::vga
