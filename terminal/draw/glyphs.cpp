/*
 * Builds two 256-entry tables, one of UTF-8 sequences and one of single bytes, and hands out the
 * one for the charset asked for; painters index it by character code, and cost estimates add up
 * its sizes.
 */
#include "terminal/draw/glyphs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/cp437.h"

namespace term {
namespace {

// Stand-ins for 00h-1Fh, by shape: faces and rings as o, suits and stars as
// marks, arrows as arrowheads, the inverse bullets as a full block.
constexpr std::uint8_t kControlStandIns[32] = {
    ' ',  'o',  'O',  'v',  0xFE, '+',  '+',  0xF9,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0xDB, 'o',  0xDB, 'm',  'f',  'd',  'd',  '*',   // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<',  '|',  '!',  'P',  'S',  0xDC, '|',   // ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // ↑ ↓ → ← ∟ ↔ ▲ ▼
};
constexpr std::uint8_t kHouseStandIn = '^';  // ⌂ at 7Fh

Glyph single(std::uint8_t byte) { return {{static_cast<char>(byte), 0, 0, 0}, 1}; }

GlyphTable make_utf8() {
    GlyphTable table{};
    for (int code = 0; code < 256; ++code) {
        const char32_t ch = formats::cp437_to_unicode(static_cast<std::uint8_t>(code));
        std::string bytes;
        // A code that maps to 0 becomes a space, so no NUL byte is sent. A full block, DBh, takes
        // three bytes: E2 96 88.
        formats::append_utf8(bytes, ch == 0 ? U' ' : ch);
        Glyph& g = table[code];
        g.size = static_cast<std::uint8_t>(std::min(bytes.size(), sizeof g.bytes));
        std::memcpy(g.bytes, bytes.data(), g.size);
    }
    return table;
}

GlyphTable make_cp437() {
    GlyphTable table{};
    for (int code = 0; code < 256; ++code) table[code] = single(static_cast<std::uint8_t>(code));
    // These overwrite entries of the identity pass above, so they must come after it: 10h first
    // holds itself, then '>'.
    for (int code = 0; code < 32; ++code) table[code] = single(kControlStandIns[code]);
    table[0x7F] = single(kHouseStandIn);
    return table;
}

}  // namespace

const GlyphTable& glyph_table(OutputCharset charset) {
    // Both tables are built on the first call, whichever is asked for, and the references stay
    // valid until static destruction.
    static const GlyphTable utf8 = make_utf8();
    static const GlyphTable cp437 = make_cp437();
    return charset == OutputCharset::cp437 ? cp437 : utf8;
}

}  // namespace term
