/*
 * Turns code page 437 text and stored names into strings for the reader's outputs, keeping no
 * state between calls. The two visible_ functions escape control codes and backslashes;
 * unicode_text leaves them alone, so its result still needs escaping. zip_name_as_utf8 falls back
 * on unicode_text for names that are not UTF-8.
 */
#include "reader/escapes.h"

#include "formats/cp437.h"
#include "formats/display_name.h"
#include "reader/application.h"

namespace reader {

std::string visible_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 2);
    for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) formats::append_control_escape(out, c);
        else if (c == '\\') out += "\\\\";
        else if (c < 0x80) out += static_cast<char>(c);
        else formats::append_utf8(out, formats::cp437_to_unicode(c));
    }
    return out;
}

std::string visible_cp437(std::string_view cp437) {
    std::string out;
    for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) formats::append_control_escape(out, c);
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

std::string zip_name_as_utf8(std::string_view raw) {
    char32_t code = 0;
    // One bad sequence sends the whole name to code page 437: the bytes 63h 82h are not UTF-8, so
    // they become "cé".
    for (std::size_t i = 0, n; i < raw.size(); i += n)
        if ((n = formats::utf8_sequence(raw, i, code)) == 0) return unicode_text(raw);
    return std::string(raw);
}

std::string source_label(const Source& source) {
    std::string label = formats::display_name(source.path);
    if (!source.member.empty()) label += ": " + formats::display_name(source.member);
    return label;
}

}  // namespace reader
