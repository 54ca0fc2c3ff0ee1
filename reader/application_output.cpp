#include "reader/application_output.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <span>

#include "formats/display_name.h"

namespace reader {
namespace {

using formats::FieldEncoding;

bool is_text(const FieldValue& v) {
    return v.field->encoding == FieldEncoding::text || v.field->encoding == FieldEncoding::phone;
}

bool is_number(const FieldValue& v) {
    return v.field->encoding == FieldEncoding::int16 || v.field->encoding == FieldEncoding::uint16;
}

std::string time_as(std::optional<std::int64_t> time, const char* format) {
    if (!time) return "";
    const std::time_t t = static_cast<std::time_t>(*time);
    std::tm utc;
    char text[40];
    if (!::gmtime_r(&t, &utc) || utc.tm_year > 9999 - 1900 || utc.tm_year < 0) return "";
    return std::string(text, std::strftime(text, sizeof text, format, &utc));
}

}  // namespace

std::string form_value(const FieldValue& v) {
    if (is_text(v)) return visible_text(v.text);
    if (is_number(v)) return std::to_string(v.number);
    if (const auto yes = answer(v)) return *yes ? "yes" : "no";
    if (v.field->encoding == FieldEncoding::choice) {
        static const char hex[] = "0123456789abcdef";
        const unsigned byte = static_cast<unsigned>(v.number);
        return std::string("byte 0x") + hex[byte >> 4 & 15] + hex[byte & 15];
    }
    return std::to_string(v.number);
}

namespace {

void append_csv_cell(std::string& out, std::string cell, bool guard) {
    if (guard && !cell.empty() && std::strchr("=+-@", cell[0])) cell.insert(0, 1, '\'');
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The form's lines before the value: a group's heading line above its first
// field, the label indented under its group, and the lines of a comment
// numbered: "abilities/reason's for joining 1", then "2" and "3" below the
// end of the label. The same for every application of a kind.
struct FormLine {
    std::string heading;  // a group's, or empty
    std::string label;
};

struct FormLayout {
    std::vector<FormLine> lines;  // one per field, in the form's order
    std::size_t column = 0;       // where the values start
};

FormLayout layout_for(std::span<const formats::RecordField> fields) {
    FormLayout layout;
    std::string_view group;
    std::size_t width = 0;  // of the label the further lines stand under
    int line = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const formats::RecordField& f = fields[i];
        FormLine l;
        if (f.group != group && *f.group) l.heading = std::string("  ") + f.group;
        group = f.group;
        const std::string indent = *f.group ? "    " : "  ";
        if (*f.label) {
            l.label = indent + f.label;
            width = l.label.size();
            line = 1;
            if (i + 1 < fields.size() && !*fields[i + 1].label) l.label += " 1";
        } else {
            l.label = std::string(width + 1, ' ') + std::to_string(++line);
        }
        layout.column = std::max(layout.column, l.label.size() + 2);
        layout.lines.push_back(std::move(l));
    }
    return layout;
}

const FormLayout& layout_of(AppKind kind) {
    static const FormLayout layouts[] = {
        layout_for(fields_of(AppKind::musician)),
        layout_for(fields_of(AppKind::artist)),
        layout_for(fields_of(AppKind::programmer)),
        layout_for(fields_of(AppKind::network)),
    };
    return layouts[static_cast<int>(kind)];
}

}  // namespace

std::string form_time(std::optional<std::int64_t> time) { return time_as(time, "%Y-%m-%d %H:%M:%S UTC"); }
std::string iso_time(std::optional<std::int64_t> time) { return time_as(time, "%Y-%m-%dT%H:%M:%SZ"); }

std::string text_form(const Shown& s) {
    const Application& a = s.application;
    const FormLayout& layout = layout_of(a.kind);
    const std::string time = form_time(a.time);
    std::string out;
    out.reserve(1024);
    out += s.label;
    out += ": ";
    out += kind_name(a.kind);
    out += "\n  file time ";
    out += time.empty() ? "unknown" : time;
    out += "  sha256 ";
    out += formats::hex(a.sha256);
    out += "\n";
    if (s.duplicate_of) out += "  duplicate of " + *s.duplicate_of + "\n";
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        const FormLine& l = layout.lines[i];
        if (!l.heading.empty()) out += l.heading + "\n";
        out += l.label;
        const std::string value = form_value(s.values[i]);
        if (!value.empty()) {
            out.append(layout.column - l.label.size(), ' ');
            out += value;
        }
        out += '\n';
    }
    out += '\n';
    return out;
}

namespace {

// A JSON string: the quote, the backslash and the controls (C0 and DEL)
// escaped, everything else as it stands, which is UTF-8 by the time it is
// here (code page 437 text as Unicode, names made visible).
void append_json_string(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void append_json_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out += ':';
}

}  // namespace

std::string json_line(const Shown& s) {
    const Application& a = s.application;
    std::string out;
    out.reserve(1024);
    out += '{';
    append_json_key(out, "path");
    append_json_string(out, formats::display_name(a.source.path));
    out += ',';
    append_json_key(out, "member");
    if (a.source.member.empty()) out += "null";
    else append_json_string(out, formats::display_name(a.source.member));
    out += ',';
    append_json_key(out, "kind");
    append_json_string(out, kind_name(a.kind));
    out += ',';
    append_json_key(out, "time");
    const std::string time = iso_time(a.time);
    if (time.empty()) out += "null";
    else append_json_string(out, time);
    out += ',';
    append_json_key(out, "sha256");
    append_json_string(out, formats::hex(a.sha256));
    out += ',';
    append_json_key(out, "duplicate_of");
    if (s.duplicate_of) append_json_string(out, *s.duplicate_of);
    else out += "null";
    out += ",\"fields\":{";
    bool first = true;
    for (const FieldValue& v : s.values) {
        if (!first) out += ',';
        first = false;
        append_json_key(out, v.field->key);
        if (is_text(v)) {
            append_json_string(out, unicode_text(v.text));
        } else if (is_number(v)) {
            out += std::to_string(v.number);
        } else if (const auto yes = answer(v)) {
            out += *yes ? "true" : "false";
        } else {
            // Neither yes nor no: null, and what is stored beside it.
            out += "null,";
            append_json_key(out, std::string(v.field->key) + "_stored");
            out += std::to_string(v.number);
        }
    }
    out += "}}\n";
    return out;
}

std::string csv_header(AppKind kind) {
    std::string out = "path,member,time,sha256,duplicate_of";
    for (const formats::RecordField& f : fields_of(kind)) out += std::string(",") + f.key;
    return out + "\r\n";
}

std::string csv_row(const Shown& s) {
    const Application& a = s.application;
    std::string out;
    append_csv_cell(out, formats::display_name(a.source.path), true);
    out += ',';
    append_csv_cell(out, formats::display_name(a.source.member), true);
    out += ',' + iso_time(a.time) + ',' + formats::hex(a.sha256) + ',';
    if (s.duplicate_of) append_csv_cell(out, *s.duplicate_of, true);
    for (const FieldValue& v : s.values) {
        out += ',';
        append_csv_cell(out, form_value(v), is_text(v));
    }
    return out + "\r\n";
}

}  // namespace reader
