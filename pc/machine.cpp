/*
 * Keeps the pointer to the current machine, which scopes set and put back, and the idle machine
 * used without one.
 */
#include "pc/machine.h"

namespace pc {
namespace detail {

Machine* current = nullptr;

Machine& idle_machine() {
    static NullHost host;
    // Holds a reference to host, so host is constructed first and destroyed last.
    static Machine machine(vga::AdapterKind::vga, 3, vga::FontBlock{}, host);
    return machine;
}

}  // namespace detail

Machine::Machine(vga::AdapterKind kind, std::uint8_t mode, const vga::FontBlock& rom_font, Host& h)
    : vga(kind, mode, rom_font), console(vga, h), host(h) {}

MachineScope::MachineScope(Machine& machine) : previous_(detail::current) { detail::current = &machine; }

MachineScope::~MachineScope() { detail::current = previous_; }

}  // namespace pc
