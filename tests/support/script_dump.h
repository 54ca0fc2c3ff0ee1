// The script run's screen, as the terminal tests compare with it: the keys
// a person types turned into the script's key codes, and the state that
// `mrvgen --keys FILE --dump OUT.json` writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/live_terminals.h"

namespace testing_support {

struct Dump {
    std::vector<std::uint8_t> chars, attrs;  // 80 x 25, row by row
    std::vector<int> dac;                    // 256 x red, green, blue, 0-63
    int cursor_x = 0, cursor_y = 0, cursor_shape = 0;
};

// The key codes getch returns for the keys: UTF-8 text as code page 437.
std::string script_bytes(const std::vector<live::Key>& keys);

// mrvgen --keys F --dump OUT [--adapter ega] [--stop-at MS], in folder dir.
Dump script_dump(const std::string& dir, const std::vector<live::Key>& keys, bool ega, int stop_at = -1);

}  // namespace testing_support
