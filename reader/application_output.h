// An application as a reviewer reads it: a labelled form, a JSON line or a
// CSV row. An applicant's text is untrusted, so no byte of it reaches the
// output as a control code: in the form and in CSV, bytes 00h-1Fh, 7Fh and
// the backslash are written as escapes (\x1b, \n, \\), in JSON as JSON's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reader/application_decoder.h"

namespace reader {

// Where an application was read: a file, or a member of a zip file.
struct Source {
    std::string path;
    std::string member;  // empty for a loose file
};

// Code page 437 text as UTF-8, with control codes, 7Fh and the backslash
// escaped.
std::string visible_text(std::string_view cp437);

// A file or member name (UTF-8 as far as it is valid) for a line of text:
// control codes (C0, 7Fh, C1), bytes that are not UTF-8 and the backslash
// escaped.
std::string visible_name(std::string_view name);

// A zip member's name as UTF-8: as it is when it is UTF-8, else read as code
// page 437 (the zip format's other encoding). Control codes stay what they
// are, for visible_name or JSON to escape.
std::string zip_name_as_utf8(std::string_view raw);

// "PATH" or "PATH: MEMBER", made visible.
std::string source_label(const Source& source);

// The labelled form: a heading line, one line per field, an empty line.
std::string text_form(const Source& source, AppKind kind, const std::vector<FieldValue>& values);

// One JSON object and a newline: path, member (null for a loose file), kind,
// and the fields by member name in screen order.
std::string json_line(const Source& source, AppKind kind, const std::vector<FieldValue>& values);

// RFC 4180 rows ending in CRLF: path, member, then the fields by member name.
// A text cell that starts with '=', '+', '-' or '@' gets a leading
// apostrophe, so that a spreadsheet shows it rather than running it.
std::string csv_header(AppKind kind);
std::string csv_row(const Source& source, const std::vector<FieldValue>& values);

}  // namespace reader
