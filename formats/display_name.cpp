/*
 * Turns a name of arbitrary bytes into text for one line. The name is read one UTF-8 sequence at a
 * time: a valid sequence is copied, or escaped when it is a control, a bidirectional control or a
 * backslash. A byte that starts no valid sequence is escaped alone and decoding resumes right
 * after it.
 */
#include "formats/display_name.h"

namespace formats {
namespace {

const char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned byte) {
    out += "\\x";
    out += kHex[byte >> 4 & 15];
    out += kHex[byte & 15];
}

void append_code_point_escape(std::string& out, char32_t code) {
    out += "\\u";
    // Four digits are enough for the code points sent here, at most U+2069; a larger one would
    // lose its upper bits.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[code >> shift & 15];
}

bool is_bidirectional_control(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void append_control_escape(std::string& out, unsigned byte) {
    switch (byte) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: append_byte_escape(out, byte); break;
    }
}

std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& code) {
    const unsigned char lead = text[i];
    std::size_t n;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop so that it never reads past the end.
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits; code may therefore be changed even when the result is
        // 0.
        code = code << 6 | (c & 0x3F);
    }
    // min refuses overlong forms: C0 AF decodes to 0x2F, below 0x80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

std::string display_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t n = utf8_sequence(name, i, code);
        if (n == 0) {
            append_byte_escape(out, static_cast<unsigned char>(name[i]));
            // One byte only, so that valid text after a broken lead survives: E2 41 gives \xe2A.
            ++i;
            continue;
        }
        if (code < 0x20 || code == 0x7F) append_control_escape(out, code);
        else if (code == '\\') out += "\\\\";
        else if ((code >= 0x80 && code < 0xA0) || is_bidirectional_control(code))
            append_code_point_escape(out, code);
        else out.append(name.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace formats
