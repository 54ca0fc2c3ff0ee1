// Port and memory access as the palette and font driver uses them, and the
// BIOS video service: all go to the current machine's adapter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/vga/bios.h"

namespace dos {

using Regs = pc::vga::Regs;

void outportb(std::uint16_t port, std::uint8_t value);
void outport(std::uint16_t port, std::uint16_t value);  // low byte to port, high byte to port + 1
std::uint8_t inportb(std::uint16_t port);
// size bytes to one port in turn, as a block output (rep outsb) sends them.
void outportsb(std::uint16_t port, const std::uint8_t* values, std::size_t size);

// Block copies between the program's memory and segment:offset.
void copy_to_segment(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t size);
void copy_from_segment(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t size);

// Interrupt 10h.
void video_bios(Regs& regs);

}  // namespace dos
