// A file, folder or zip member name as a line of text shows it. Names come
// from whoever made the file, so nothing in one may act on the terminal or
// reorder what the line shows, and two different names never show alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

// name, UTF-8 as far as it is valid, with escapes for what would not show
// as itself:
//   control codes 00h-1Fh and 7Fh: \t, \n, \r, else \xHH
//   the C1 controls U+0080-U+009F: \u0080
//   the bidirectional controls U+202A-U+202E and U+2066-U+2069: \u202e
//   a byte that is not part of valid UTF-8: \xHH
//   the backslash: \\ (so that an escape is never mistaken for typed text)
std::string display_name(std::string_view name);

// One control code (00h-1Fh, 7Fh) as its escape: \t, \n, \r, else \xHH.
void append_control_escape(std::string& out, unsigned byte);

// The length of the valid UTF-8 sequence at text[i], with its code point in
// code; 0 when the bytes there are no valid sequence (an overlong form, a
// surrogate, past U+10FFFF or cut short).
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& code);

}  // namespace formats
