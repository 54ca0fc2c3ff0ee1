// What the four forms share: rules, placeholders, the line buffer, the phone
// entry and the save step.
#pragma once

#include <cstddef>

namespace mrv {

extern const char rule80[81];  // 80 horizontal-line characters
extern const char rule79[80];
extern const char dots20[22];  // a space and 20 dots
extern const char dots60[62];
extern const char dots3[5];
extern const char phonedots[17];  // " [...] ...-...."
extern const char dots80[81];

// A label and the placeholder after it in light green.
void field(const char* label, int x, int y, const char* placeholder);

// The line buffer of cgets: capacity, count, up to 80 characters and a zero.
struct linebuf {
    char b[83];
    void capacity(int n) { b[0] = static_cast<char>(n); }
    const char* read();  // cgets at the cursor
};

// Ten keys into the 14-character phone form, each echoed; after the first
// three and the next three the cursor moves right over "] " and the dash.
void phoneentry(char* temp, char separator);

// Saves the record to file and says so with saved on the prompt line; when
// it fails, tells why and waits for a key: r (or R) tries again, any other
// goes on without it. Then fades out and clears the screen.
void saverecord(const char* file, const void* record, std::size_t size, const char* saved);

}  // namespace mrv
