// DAC writes shared by the driver's source files.
#pragma once

#include <cstdint>

#include "pc/dos.h"
#include "tpal/tpal.h"

namespace tpal_internal {

inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;

// All 768 components from entry 0, in one block output to the data port.
inline void write_dac(const unsigned char* palette) {
    dos::outportb(kDacReadIndex, 0);
    dos::outportb(kDacWriteIndex, 0);
    dos::outportsb(kDacData, palette, 768);
}

// The working palette with level (1-63) taken off every component, floored
// at 0. A fade writes this every step: a subtraction of bytes, which the
// compiler does many at a time.
inline void write_level(int level) {
    const unsigned char off = static_cast<unsigned char>(level < 0 ? 0 : level > 255 ? 255 : level);
    unsigned char shown[768];
    for (int i = 0; i < 768; ++i) {
        const unsigned char c = pdata[i];
        shown[i] = static_cast<unsigned char>(c > off ? c - off : 0);
    }
    write_dac(shown);
}

}  // namespace tpal_internal
