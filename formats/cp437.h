// Code page 437 <-> Unicode, the character set of everything above the hosts.
#pragma once

#include <cstdint>
#include <string>

namespace formats {

// The Unicode character a code page 437 byte shows as; 00h maps to U+0000,
// which displays should show as a blank.
char32_t cp437_to_unicode(std::uint8_t code);

// The code page 437 byte for a Unicode character, or -1 when the code page
// has none. ASCII maps to itself; the glyph characters of 01h-1Fh and 7Fh
// map to those codes.
int unicode_to_cp437(char32_t ch);

// The code page 437 byte a character typed or pasted as text gives, or -1.
// A PC keyboard types no control code as a character, so a character whose
// only form is one (the glyphs of 01h-1Fh and 7Fh, the controls themselves)
// gives none: text never acts as Enter, Backspace or Esc.
int typed_cp437(char32_t ch);

// Appends the UTF-8 form of ch (a valid scalar value) to out.
void append_utf8(std::string& out, char32_t ch);

// One code page 437 row as UTF-8, with 00h shown as a blank.
std::string cp437_to_utf8(const std::uint8_t* codes, std::size_t count);

}  // namespace formats
