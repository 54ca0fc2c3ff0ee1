// The keys terminals send and the DOS codes they stand for, as one table for
// the terminal decoder and the window's keyboard (pc/keyboard_table.inc).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

// What getch() returns for a key: one code, or 0 and a scan code.
struct DosKey {
    std::uint8_t size;
    std::uint8_t codes[2];
};

struct KeyRow {
    const char* name;          // "Up", "Shift+F1", "Alt+Q", ...
    DosKey key;
    const char* sequences[6];  // what terminals send, ended by a null
};

std::span<const KeyRow> key_table();

// The row of a key by its name, or null.
const KeyRow* key_named(std::string_view name);

}  // namespace pc
