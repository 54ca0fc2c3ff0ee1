// What the reader lets reach a reviewer's terminal. An applicant's text and
// the names of files and zip members are untrusted: no byte of them reaches
// the output as a control code or as a bidirectional control that would
// reorder what is shown, and two different names never look alike. Names
// are made visible by formats::display_name.
#pragma once

#include <string>
#include <string_view>

namespace reader {

struct Source;

// Code page 437 text as UTF-8, with control codes (00h-1Fh, 7Fh) and the
// backslash escaped: \x1b, \n, \t, \r, \\.
std::string visible_text(std::string_view cp437);

// The same escapes with the text left in code page 437, for a screen that
// shows that code page.
std::string visible_cp437(std::string_view cp437);

// Code page 437 text as the Unicode a JSON string holds: control codes stay
// the code points they are, for JSON to escape.
std::string unicode_text(std::string_view cp437);

// A zip member's name as UTF-8: as it is when it is UTF-8, else read as code
// page 437 (the zip format's other encoding). Control codes stay what they
// are, for visible_name to escape.
std::string zip_name_as_utf8(std::string_view raw);

// "PATH" or "PATH: MEMBER", made visible (formats::display_name).
std::string source_label(const Source& source);

}  // namespace reader
