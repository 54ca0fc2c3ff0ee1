// The bytes a terminal gets for each code page 437 character.
#pragma once

#include <array>
#include <cstdint>

#include "terminal/draw/style.h"

namespace term {

struct Glyph {
    char bytes[4];
    std::uint8_t size;
};

using GlyphTable = std::array<Glyph, 256>;

// Never a control byte: 00h is a blank; in cp437 the codes a terminal takes
// as controls (01h-1Fh, 7Fh) are sent as the nearest printable character.
const GlyphTable& glyph_table(OutputCharset charset);

}  // namespace term
