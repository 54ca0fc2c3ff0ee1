/*
 * Renders decoded field values as a labelled form, a JSON line or a CSV row. The form and CSV
 * share one rendering of values, in which text is escaped visibly; JSON keeps numbers and booleans
 * as such and has its remaining control codes escaped after the whole line is dumped. Field text
 * is read as code page 437, while file names may hold any bytes and are checked as UTF-8 one
 * sequence at a time. The functions share no state and return strings, leaving the writing to
 * their caller.
 */
#include "reader/application_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "formats/cp437.h"

namespace reader {
namespace {

using formats::FieldEncoding;
using Json = nlohmann::ordered_json;

const char kHex[] = "0123456789abcdef";

// High digit first: 1Bh gives \x1b. Bits above the low eight are masked away.
void append_hex_escape(std::string& out, unsigned byte) {
    out += "\\x";
    out += kHex[byte >> 4 & 15];
    out += kHex[byte & 15];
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

bool is_text(const FieldValue& v) {
    return v.field->encoding == FieldEncoding::text || v.field->encoding == FieldEncoding::phone;
}

// A value for the form and for CSV.
std::string shown(const FieldValue& v) {
    // The order of these tests matters: plain integers must leave before answer is asked, or a
    // count of 1 would show as "yes".
    if (is_text(v)) return visible_text(v.text);
    if (v.field->encoding == FieldEncoding::int16 || v.field->encoding == FieldEncoding::uint16)
        return std::to_string(v.number);
    if (const auto yes = answer(v)) return *yes ? "yes" : "no";
    // A choice that is neither '1' nor '0' shows as its byte in hex, 59h as "byte 0x59", so a
    // control code stored there is not printed raw. A 16-bit answer of 2 falls through and shows
    // as "2".
    if (v.field->encoding == FieldEncoding::choice) {
        const unsigned byte = static_cast<unsigned>(v.number);
        return std::string("byte 0x") + kHex[byte >> 4 & 15] + kHex[byte & 15];
    }
    return std::to_string(v.number);
}

// Code page 437 text as the Unicode a JSON string holds: control codes stay
// the code points they are, for JSON to escape.
std::string unicode_text(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() * 2);
    for (unsigned char c : cp437) {
        if (c < 0x20 || c == 0x7F) out += static_cast<char>(c);
        else formats::append_utf8(out, formats::cp437_to_unicode(c));
    }
    return out;
}

// JSON escapes C0 controls itself; DEL and the C1 controls (U+0080-U+009F,
// which some terminals obey) are legal raw in JSON and escaped here. Both
// can stand only inside strings, so the result is the same JSON.
std::string escape_del_and_c1(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const unsigned char c = json[i];
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < json.size() &&
                   (static_cast<unsigned char>(json[i + 1]) & 0xE0) == 0x80) {
            const unsigned code = static_cast<unsigned char>(json[++i]);
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void append_csv_cell(std::string& out, std::string cell, bool guard) {
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =1,2
    // becomes "'=1,2".
    if (guard && !cell.empty() && std::strchr("=+-@", cell[0])) cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        // A quote inside a quoted cell is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The length of the UTF-8 sequence at text[i] when it is a valid one, else 0.
std::size_t utf8_length(std::string_view text, std::size_t i, char32_t& code) {
    // i must be below text.size(). code is written even when the sequence proves invalid, so it
    // means something only when the result is not 0.
    const unsigned char lead = text[i];
    std::size_t n;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // min is the smallest code that needs n bytes. It rejects overlong forms: C0h AFh decodes
        // to 2Fh, which is below 80h.
        n = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: C3h A9h gives 3, then 3 << 6 | 29h, which is E9h.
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

std::string visible_name(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t n = utf8_length(name, i, code);
        // Only the one bad byte is escaped and reading resumes at the next, so E2h 41h gives \xe2
        // and then A.
        if (n == 0) {
            append_hex_escape(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (code < 0x20 || code == 0x7F) {
            append_control(out, code);
        } else if (code >= 0x80 && code < 0xA0) {
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 15];
        } else if (code == '\\') {
            out += "\\\\";
        } else {
            out.append(name.substr(i, n));
        }
        i += n;
    }
    return out;
}

// The choice is made for the whole name: a single invalid sequence makes all of it code page 437,
// including parts that were valid UTF-8. n is set in the loop's test, before the step uses it.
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

std::string text_form(const Source& source, AppKind kind, const std::vector<FieldValue>& values) {
    std::size_t column = 0;
    for (const FieldValue& v : values) column = std::max(column, std::strlen(v.field->label));
    // Two for the indent and two for the gap: with a longest label of 10, values start after 14
    // characters, and the resize below can only pad, never cut.
    column += 4;

    std::string out = source_label(source) + ": " + kind_name(kind) + "\n";
    for (const FieldValue& v : values) {
        const std::string value = shown(v);
        // An empty further comment line would read as the end of the form.
        if (value.empty() && !*v.field->label) continue;
        std::string line = "  ";
        line += v.field->label;
        // A label without a value is written bare, with no trailing blanks.
        if (!value.empty()) {
            line.resize(column, ' ');
            line += value;
        }
        out += line + "\n";
    }
    return out + "\n";
}

std::string json_line(const Source& source, AppKind kind, const std::vector<FieldValue>& values) {
    // The ordered object keeps members as inserted, which preserves the order of values.
    Json fields = Json::object();
    for (const FieldValue& v : values) {
        // This reference is good only until the next member is added, as that may move the stored
        // ones.
        Json& field = fields[v.field->member];
        if (is_text(v)) field = unicode_text(v.text);
        else if (v.field->encoding == FieldEncoding::int16 || v.field->encoding == FieldEncoding::uint16)
            field = v.number;
        else if (const auto yes = answer(v)) field = *yes;
        else field = v.number;
    }
    Json line = Json::object();
    line["path"] = source.path;
    line["member"] = source.member.empty() ? Json() : Json(source.member);
    line["kind"] = kind_name(kind);
    line["fields"] = std::move(fields);
    // Names need not be UTF-8; a byte that is not becomes U+FFFD.
    return escape_del_and_c1(line.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

// Columns follow fields_of, the order decode fills values in, so a row lines up with the header of
// its own kind.
std::string csv_header(AppKind kind) {
    std::string out = "path,member";
    for (const formats::RecordField& f : fields_of(kind)) out += std::string(",") + f.member;
    return out + "\r\n";
}

std::string csv_row(const Source& source, const std::vector<FieldValue>& values) {
    std::string out;
    append_csv_cell(out, visible_name(source.path), true);
    out += ',';
    append_csv_cell(out, visible_name(source.member), true);
    for (const FieldValue& v : values) {
        out += ',';
        // Only text gets the apostrophe guard; a number such as -5 must stay a number.
        append_csv_cell(out, shown(v), is_text(v));
    }
    return out + "\r\n";
}

}  // namespace reader
