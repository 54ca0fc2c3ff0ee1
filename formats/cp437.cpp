/*
 * Converts between code page 437 and Unicode from one table of 256 entries. The byte is the index
 * one way; the other way searches a copy sorted by code point, built at the first lookup that
 * needs it. Typed text takes the reverse lookup and then drops control codes, while rows go
 * through the table into the UTF-8 encoder.
 */
#include "formats/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace formats {
namespace {

constexpr std::array<char32_t, 256> kToUnicode = {
#include "formats/cp437_table.inc"
};

// (code point, code) pairs sorted by code point, for the reverse lookup.
struct ReverseTable {
    std::array<std::pair<char32_t, std::uint8_t>, 256> entries{};
    ReverseTable() {
        for (int code = 0; code < 256; ++code)
            entries[code] = {kToUnicode[code], static_cast<std::uint8_t>(code)};
        std::sort(entries.begin(), entries.end());
    }
};

const ReverseTable& reverse_table() {
    static const ReverseTable table;
    return table;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return kToUnicode[code]; }

int unicode_to_cp437(char32_t ch) {
    // ASCII skips the search, so control characters give their own codes whatever the table holds
    // there.
    if (ch < 0x80) return static_cast<int>(ch);
    const auto& entries = reverse_table().entries;
    // Paired with code 0, the lowest, the search stops at the first entry for ch.
    auto it = std::lower_bound(entries.begin(), entries.end(),
                               std::make_pair(ch, std::uint8_t{0}));
    if (it == entries.end() || it->first != ch) return -1;
    return it->second;
}

int typed_cp437(char32_t ch) {
    const int code = unicode_to_cp437(ch);
    // The -1 for no code is also below 0x20, so it takes the same way out.
    return code < 0x20 || code == 0x7F ? -1 : code;
}

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // U+2588 gives E2 96 88.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::string cp437_to_utf8(const std::uint8_t* codes, std::size_t count) {
    std::string out;
    // Code page 437 lies below U+10000, so three bytes a character are enough.
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t ch = kToUnicode[codes[i]];
        append_utf8(out, ch == 0 ? U' ' : ch);
    }
    return out;
}

}  // namespace formats
