/*
 * Routes port and memory accesses to the adapter's units and reads the picture back out of them.
 * Ports are told apart by number, and a write to a port no unit claims is dropped. The picture
 * getters index the planes directly, so they neither depend on the memory window nor disturb the
 * latches.
 */
#include "pc/vga/adapter.h"

namespace pc::vga {

Adapter::Adapter(AdapterKind kind, std::uint8_t mode, const FontBlock& rom_font) {
    sequencer.power_on();
    graphics.power_on();
    attribute.power_on();
    dac.power_on();
    bios.kind = kind;
    bios.mode = mode;
    // Characters sit in plane 0 and attributes in plane 1, both at even offsets, as odd/even
    // addressing stores them: cell 1 is at offset 2.
    for (int k = 0; k < kColumns * kRows; ++k) {
        memory.planes[0][2 * k] = 0x20;
        memory.planes[1][2 * k] = 0x07;
    }
    for (std::size_t i = 0; i < rom_font.size(); ++i) memory.planes[2][i] = rom_font[i];
}

void Adapter::out_other(std::uint16_t port, std::uint8_t value) {
    if (port == 0x3C4 || port == 0x3C5)
        sequencer.write_port(port, value);
    else if (port == 0x3CE || port == 0x3CF)
        graphics.write_port(port, value);
    else if (port >= 0x3C6 && port <= 0x3C9)
        dac.write_port(port, value);
}

void Adapter::out_bytes(std::uint16_t port, const std::uint8_t* values, std::size_t n) {
    if (port == Dac::kData) {
        dac.write_data_run(values, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) out_byte(port, values[i]);
}

// The low byte has to go first: 0204h to 3CEh selects register 4, then stores 2 in it.
void Adapter::out_word(std::uint16_t port, std::uint16_t value) {
    out_byte(port, value & 0xFF);
    out_byte(static_cast<std::uint16_t>(port + 1), value >> 8);
}

std::uint8_t Adapter::in_byte(std::uint16_t port) {
    if (port == 0x3C4 || port == 0x3C5) return sequencer.read_port(port);
    if (port == 0x3CE || port == 0x3CF) return graphics.read_port(port);
    if (port >= 0x3C6 && port <= 0x3C9) return dac.read_port(port);
    return 0xFF;
}

std::uint8_t Adapter::read_memory(std::uint16_t segment, std::uint16_t offset) {
    return memory.cpu_read((std::uint32_t{segment} << 4) + offset, graphics);
}

TextCell Adapter::cell(int column, int row) const {
    const int k = row * kColumns + column;
    return {memory.planes[0][2 * k], memory.planes[1][2 * k]};
}

std::uint8_t Adapter::glyph_row(std::uint8_t code, int row) const {
    return memory.planes[2][code * 32 + row];
}

// At power-on colour 6 maps to 14h, which mask FFh leaves as entry 20; mask 0Fh would give entry
// 4.
Rgb6 Adapter::colour(int text_colour) const {
    return dac.entries[attribute.dac_index(text_colour) & dac.pel_mask];
}

}  // namespace pc::vga
