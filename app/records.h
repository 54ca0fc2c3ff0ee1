// The program's four application records, one of each kind for the whole
// run, and the storing of a field as it is completed. The records' layout
// is the application files' own (formats/application_records.h).
#pragma once

#include <cstdint>
#include <span>

#include "formats/application_records.h"

namespace mrv {

using formats::artrec;
using formats::musicrec;
using formats::netrec;
using formats::progrec;

extern musicrec music;
extern artrec art;
extern progrec programmer;
extern netrec netop;

// A text of n characters into a member: the characters, then zeros to the
// end of the member when n is less than its width.
void storetext(std::span<char> member, const char* text);
void storeint16(std::uint8_t* member, int value);  // low 16 bits, low byte first
// The standard decimal conversion: white space, an optional sign, digits.
long todecimal(const char* text);

}  // namespace mrv
