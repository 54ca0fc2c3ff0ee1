/*
 * Keeps the 256 colour entries and the address and phase that steer access to them. Reads and
 * writes share both, so a transfer continues wherever the last one stopped unless an index write
 * comes first. That write also resets the phase, which drops a half-sent colour.
 */
#include "pc/vga/dac.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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
        // Data reads use address - 1, so index 255 is stored as 0 and still reads entry 255.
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
    // Finishes a partly sent entry first, so that the block copy starts on a red byte: at phase 1,
    // two bytes go singly.
    for (; n > 0 && phase != 0; --n) write_data(*values++);
    // Whole entries, in stretches that end where the address wraps: each
    // copied as bytes, then masked in place 16 at a time (a fade's whole
    // palette is one stretch).
    static_assert(sizeof(Rgb6) == 3 && std::is_trivially_copyable_v<Rgb6>);
    for (std::size_t whole = n / 3; whole > 0;) {
        // From address 250, ten entries go as six up to 255, then four from 0.
        const std::size_t stretch = std::min<std::size_t>(whole, entries.size() - address);
        const std::size_t bytes = 3 * stretch;
        std::uint8_t* to = reinterpret_cast<std::uint8_t*>(entries.data() + address);
        std::memmove(to, values, bytes);
        std::size_t i = 0;
        for (; i + 16 <= bytes; i += 16)
            for (std::size_t j = 0; j < 16; ++j) to[i + j] &= 0x3F;
        for (; i < bytes; ++i) to[i] &= 0x3F;
        address = static_cast<std::uint8_t>(address + stretch);
        values += bytes;
        n -= bytes;
        whole -= stretch;
        // Leaves the latch as single writes would: the masked components of the last entry.
        latch = {to[bytes - 3], to[bytes - 2], to[bytes - 1]};
    }
    // One or two leftover bytes wait in the latch; their entry stays unchanged until its blue
    // arrives.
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
