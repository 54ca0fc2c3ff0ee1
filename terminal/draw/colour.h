// The adapter's colours in the forms a terminal takes.
#pragma once

#include <cstdint>

#include "pc/vga/dac.h"
#include "terminal/draw/style.h"

namespace term {

// A 6-bit DAC colour as 0xRRGGBB, each component scaled to 8 bits.
std::uint32_t rgb24(pc::vga::Rgb6 colour);

// The palette index 16-255 that looks nearest to rgb. Entries 0-15 are left
// out: every terminal has its own idea of them.
int nearest_256(std::uint32_t rgb);
// The same for a DAC colour, from a table of every 6-bit colour filled in
// as colours come: a fade goes through the same few hundred again and again.
int nearest_256(pc::vga::Rgb6 colour);

}  // namespace term
