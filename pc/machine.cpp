#include "pc/machine.h"

namespace pc {
namespace {

Machine* g_current = nullptr;

Machine& idle_machine() {
    static NullHost host;
    static Machine machine(vga::AdapterKind::vga, 3, vga::FontBlock{}, host);
    return machine;
}

}  // namespace

Machine::Machine(vga::AdapterKind kind, std::uint8_t mode, const vga::FontBlock& rom_font, Host& h)
    : vga(kind, mode, rom_font), console(vga, h), host(h) {}

Machine& current_machine() { return g_current ? *g_current : idle_machine(); }

MachineScope::MachineScope(Machine& machine) : previous_(g_current) { g_current = &machine; }

MachineScope::~MachineScope() { g_current = previous_; }

}  // namespace pc
