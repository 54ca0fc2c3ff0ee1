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

// The working palette with level taken off every component, floored at 0.
inline void write_level(int level) {
    unsigned char shown[768];
    for (int i = 0; i < 768; ++i) shown[i] = pdata[i] > level ? pdata[i] - level : 0;
    write_dac(shown);
}

}  // namespace tpal_internal
