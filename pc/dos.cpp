/*
 * Forwards the DOS port, memory and video calls to the adapter of whichever machine is current
 * when the call is made.
 */
#include "pc/dos.h"

#include "pc/machine.h"

namespace dos {
namespace {

pc::vga::Adapter& vga() { return pc::current_machine().vga; }

}  // namespace

void outportb(std::uint16_t port, std::uint8_t value) { vga().out_byte(port, value); }
void outport(std::uint16_t port, std::uint16_t value) { vga().out_word(port, value); }
std::uint8_t inportb(std::uint16_t port) { return vga().in_byte(port); }
void outportsb(std::uint16_t port, const std::uint8_t* values, std::size_t size) {
    vga().out_bytes(port, values, size);
}

void copy_to_segment(std::uint16_t segment, std::uint16_t offset, const void* from, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    pc::vga::Adapter& adapter = vga();
    // Only the 16-bit offset advances, so a copy that runs past FFFFh wraps within its segment:
    // two bytes sent to offset FFFFh land at FFFFh and 0000h.
    for (std::size_t i = 0; i < size; ++i)
        adapter.write_memory(segment, static_cast<std::uint16_t>(offset + i), bytes[i]);
}

void copy_from_segment(std::uint16_t segment, std::uint16_t offset, void* to, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(to);
    pc::vga::Adapter& adapter = vga();
    // Each read that falls inside the memory window also reloads the plane latches.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = adapter.read_memory(segment, static_cast<std::uint16_t>(offset + i));
}

void video_bios(Regs& regs) { vga().video_service(regs); }

}  // namespace dos
