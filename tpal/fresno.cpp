// The font bytes are derived at compile time from the glyph art in the
// fresno_art_*.inc files: one entry per code, 16 rows of 8 pixels, '#' for a
// set pixel and '.' for a clear one. Edit the art, not the bytes.
#include "tpal/fresno.h"

namespace {

constexpr const char* kArt[256][16] = {
#include "tpal/fresno_art_00_7f.inc"
#include "tpal/fresno_art_80_ff.inc"
};

// A malformed row stops the build: a constant expression may not throw.
constexpr unsigned char art_row(const char* row) {
    unsigned char bits = 0;
    for (int col = 0; col < 8; ++col) {
        if (row[col] == '#')
            bits |= static_cast<unsigned char>(0x80 >> col);
        else if (row[col] != '.')
            throw "glyph rows hold only '#' and '.'";
    }
    if (row[8] != '\0') throw "glyph rows are 8 pixels wide";
    return bits;
}

struct FontBytes {
    unsigned char bytes[8193];
};

constexpr FontBytes build_font() {
    FontBytes font{};
    for (int code = 0; code < 256; ++code)
        for (int row = 0; row < 16; ++row) {
            if (kArt[code][row] == nullptr) throw "each glyph has 16 rows";
            font.bytes[code * 32 + row] = art_row(kArt[code][row]);
        }
    return font;
}

constexpr FontBytes kFont = build_font();

}  // namespace

const unsigned char (&fresno)[8193] = kFont.bytes;
