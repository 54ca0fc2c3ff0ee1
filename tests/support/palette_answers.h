// What a terminal that keeps its palette as set answers to the palette
// question (terminal/draw/palette.h), for the tests that play the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace testing_support {

// Its entries 0-15 (0 black, the others red), then entry 0 as it is after
// the test colour was set: the answers in the order asked, without the
// device attributes that follow.
inline std::string palette_answers(std::uint32_t entry0_after_set) {
    std::string out;
    for (int n = 0; n < 16; ++n) out += "\x1b]4;" + std::to_string(n) + ";rgb:" + (n ? "cd" : "00") + "/00/00\x1b\\";
    char test[48];
    std::snprintf(test, sizeof test, "\x1b]4;0;rgb:%02x/%02x/%02x\x1b\\", entry0_after_set >> 16,
                  entry0_after_set >> 8 & 255, entry0_after_set & 255);
    return out + test;
}

}  // namespace testing_support
