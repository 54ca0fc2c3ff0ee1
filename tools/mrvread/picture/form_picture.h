// An application's form screen as the applicant saw it: the program's own
// form (app/) painted on an emulated PC in the program's font and colours,
// and filled in by typing the record's values into its entry operation, so
// that each value stands where and as the form echoes it. A value no key
// can give (a stored control byte) is typed as the reader's escapes show it;
// where no keys can stand for the value at all (a yes/no that is neither, a
// phone with a control byte) its text is written where the field's entry
// begins. The window's picture code (window/) makes the PNG.
//
// The reader library knows nothing of this: mrvread brings the program and
// the picture code in for --png alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "reader/application.h"
#include "tools/mrvread/picture/form_typist.h"

namespace mrvread {

// The emulated PC with the filled-in form on its screen.
struct FilledForm {
    std::unique_ptr<FormTypist> typist;
    std::unique_ptr<pc::Machine> machine;
    bool reached_save = false;  // never, unless the keys and the form went apart
};

// values are the fields of an application of kind, in the form's order.
FilledForm fill_in_form(reader::AppKind kind, const std::vector<reader::FieldValue>& values);

// Writes the picture of the filled-in form to path as a PNG. Returns false
// with "PATH: reason" in error.
bool write_form_picture(reader::AppKind kind, const std::vector<reader::FieldValue>& values,
                        const std::string& path, std::string& error);

// "NNNN-NAME.png" for the application shown as number: NNNN the number,
// NAME the file's or member's last name without ".app", with every character
// but letters, digits, '.', '_' and '-' made '_'.
std::string picture_name(const reader::Source& source, std::size_t number);

}  // namespace mrvread
