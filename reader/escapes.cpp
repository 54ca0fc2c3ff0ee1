#include "reader/escapes.h"

#include "formats/cp437.h"
#include "reader/application.h"

namespace reader {
namespace {

const char kHex[] = "0123456789abcdef";

void append_hex_escape(std::string& out, unsigned byte) {
    out += "\\x";
    out += kHex[byte >> 4 & 15];
    out += kHex[byte & 15];
}

void append_unicode_escape(std::string& out, char32_t code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[code >> shift & 15];
}

// One control byte (00h-1Fh, 7Fh) as its visible escape.
void append_control(std::string& out, unsigned byte) {
    switch (byte) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: append_hex_escape(out, byte); break;
    }
}

// The C1 controls, which some terminals obey, and the bidirectional
// embeddings, overrides and isolates, which reorder the text around them.
bool is_c1_or_bidi(char32_t code) {
    return (code >= 0x80 && code < 0xA0) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The length of the UTF-8 sequence at text[i] when it is a valid one, else 0.
std::size_t utf8_length(std::string_view text, std::size_t i, char32_t& code) {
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
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        code = code << 6 | (c & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string visible_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 2);
    for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) append_control(out, c);
        else if (c == '\\') out += "\\\\";
        else if (c < 0x80) out += static_cast<char>(c);
        else formats::append_utf8(out, formats::cp437_to_unicode(c));
    }
    return out;
}

std::string visible_cp437(std::string_view cp437) {
    std::string out;
    for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) append_control(out, c);
        else if (c == '\\') out += "\\\\";
        else out += static_cast<char>(c);
    }
    return out;
}

std::string unicode_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (unsigned char c : cp437) {
        if (c < 0x80) out += static_cast<char>(c);
        else formats::append_utf8(out, formats::cp437_to_unicode(c));
    }
    return out;
}

std::string visible_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t n = utf8_length(name, i, code);
        if (n == 0) {
            append_hex_escape(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (code < 0x20 || code == 0x7F) append_control(out, code);
        else if (is_c1_or_bidi(code)) append_unicode_escape(out, code);
        else if (code == '\\') out += "\\\\";
        else out.append(name.substr(i, n));
        i += n;
    }
    return out;
}

std::string zip_name_as_utf8(std::string_view raw) {
    char32_t code = 0;
    for (std::size_t i = 0, n; i < raw.size(); i += n)
        if ((n = utf8_length(raw, i, code)) == 0) return unicode_text(raw);
    return std::string(raw);
}

std::string source_label(const Source& source) {
    std::string label = visible_name(source.path);
    if (!source.member.empty()) label += ": " + visible_name(source.member);
    return label;
}

}  // namespace reader
