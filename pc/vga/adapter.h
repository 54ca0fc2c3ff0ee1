// The emulated display adapter: its units, the ports and memory window they
// answer on, and what a picture of it needs (cells, glyphs, colours). Hosts
// read it; it never knows who is looking.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/vga/attribute.h"
#include "pc/vga/bios.h"
#include "pc/vga/dac.h"
#include "pc/vga/graphics.h"
#include "pc/vga/memory.h"
#include "pc/vga/sequencer.h"

namespace pc::vga {

using FontBlock = std::array<std::uint8_t, 8192>;

struct TextCell {
    std::uint8_t ch = 0;
    std::uint8_t attr = 0;
};

class Adapter {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    static constexpr std::uint16_t kTextSegment = 0xB800;

    // Power-on in mode 3: registers as the BIOS sets them, the start palette,
    // a blank screen in attribute 7, rom_font as character block 0.
    Adapter(AdapterKind kind, std::uint8_t mode, const FontBlock& rom_font);

    // The DAC's data port first, inline: the port the driver writes most.
    void out_byte(std::uint16_t port, std::uint8_t value) {
        if (port == Dac::kData)
            dac.write_data(value);
        else
            out_other(port, value);
    }
    void out_word(std::uint16_t port, std::uint16_t value);  // low byte to port, high to port + 1
    // n bytes to one port in turn, as a block output instruction sends them.
    void out_bytes(std::uint16_t port, const std::uint8_t* values, std::size_t n);
    std::uint8_t in_byte(std::uint16_t port);

    std::uint8_t read_memory(std::uint16_t segment, std::uint16_t offset);
    // Every character and attribute the console writes: inline.
    void write_memory(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        memory.cpu_write((std::uint32_t{segment} << 4) + offset, value, sequencer, graphics);
    }

    void video_service(Regs& r) const { bios.video_service(r); }

    // What the screen shows, read straight from the planes.
    TextCell cell(int column, int row) const;          // 0-based
    std::uint8_t glyph_row(std::uint8_t code, int row) const;
    Rgb6 colour(int text_colour) const;                 // 0-15, through palette, PEL mask, DAC

    Sequencer sequencer;
    Graphics graphics;
    Attribute attribute;
    Dac dac;
    Memory memory;
    Bios bios;

private:
    void out_other(std::uint16_t port, std::uint8_t value);
};

}  // namespace pc::vga
