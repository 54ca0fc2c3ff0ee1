#include "pc/vga/dac.h"

namespace pc::vga {
namespace {

constexpr Rgb6 kStartPalette[256] = {
#include "pc/vga/default_dac.inc"
};

std::uint8_t component(const Rgb6& e, int phase) {
    return phase == 0 ? e.r : phase == 1 ? e.g : e.b;
}

}  // namespace

void Dac::power_on() {
    for (int i = 0; i < 256; ++i) entries[i] = kStartPalette[i];
    pel_mask = 0xFF;
    address = 0;
    phase = 0;
    state = 0;
}

void Dac::write_port(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case kPelMask:
        pel_mask = value;
        break;
    case kReadIndex:
        address = static_cast<std::uint8_t>(value + 1);
        phase = 0;
        state = 3;
        break;
    case kWriteIndex:
        address = value;
        phase = 0;
        state = 0;
        break;
    case kData:
        write_data(value);
        break;
    default:
        break;
    }
}

void Dac::write_data_run(const std::uint8_t* values, std::size_t n) {
    for (; n > 0 && phase != 0; --n) write_data(*values++);
    for (; n >= 3; n -= 3, values += 3) {
        latch = {static_cast<std::uint8_t>(values[0] & 0x3F), static_cast<std::uint8_t>(values[1] & 0x3F),
                 static_cast<std::uint8_t>(values[2] & 0x3F)};
        entries[address++] = {latch[0], latch[1], latch[2]};
    }
    for (; n > 0; --n) write_data(*values++);
}

std::uint8_t Dac::read_port(std::uint16_t port) {
    switch (port) {
    case kPelMask:
        return pel_mask;
    case kReadIndex:
        return state;
    case kWriteIndex:
        return address;
    case kData: {
        std::uint8_t value = component(entries[static_cast<std::uint8_t>(address - 1)], phase);
        if (++phase == 3) {
            ++address;
            phase = 0;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

}  // namespace pc::vga
