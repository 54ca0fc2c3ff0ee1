// An application as a reviewer reads it: a labelled form, a JSON line or a
// CSV row, each with where it came from, its file time, the SHA-256 of its
// bytes and, for a second sight of the same bytes, the first place they were
// seen. In the form and in CSV an applicant's text and every name are made
// visible (reader/escapes.h); JSON holds the text exactly, in JSON's
// escapes, and the names as the form shows them.
#pragma once

#include <string>
#include <vector>

#include "reader/application.h"
#include "reader/escapes.h"

namespace reader {

// An application on its way out.
struct Shown {
    const Application& application;
    const std::string& label;  // where it came from, made visible (source_label)
    const std::vector<FieldValue>& values;
    // The label of the place the same bytes were first shown, or null.
    const std::string* duplicate_of = nullptr;
};

// "2026-12-23 14:05:33 UTC" for the form, "2026-12-23T14:05:33Z" (ISO 8601)
// for JSON and CSV; "" for no time, or one before 1900 or after 9999.
std::string form_time(std::optional<std::int64_t> time);
std::string iso_time(std::optional<std::int64_t> time);

// A field's value as the form and CSV show it: text made visible, a number,
// yes or no, or what is stored when it is neither ("byte 0x32").
std::string form_value(const FieldValue& value);

// The labelled form: a heading line, a line with the time and digest, the
// duplicate's line, one line per field (in the groups of the form), an empty
// line.
std::string text_form(const Shown& shown);

// One JSON object and a newline: path, member (null for a loose file), kind,
// time, sha256, duplicate_of (null for a first sight), and the fields by
// their keys in screen order.
std::string json_line(const Shown& shown);

// RFC 4180 rows ending in CRLF: path, member, time, sha256, duplicate_of,
// then the fields by their keys. A text cell that starts with '=', '+', '-'
// or '@' gets a leading apostrophe, so that a spreadsheet shows it rather
// than running it.
std::string csv_header(AppKind kind);
std::string csv_row(const Shown& shown);

}  // namespace reader
