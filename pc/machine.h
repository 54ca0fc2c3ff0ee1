// One emulated PC for one run of the program: the adapter, the console on it
// and the host that shows it. The DOS-facing calls (conio.h, dos.h) go to the
// machine that is current; a test builds a fresh one for every run.
#pragma once

#include "pc/console.h"
#include "pc/host.h"
#include "pc/vga/adapter.h"

namespace pc {

class Machine {
public:
    Machine(vga::AdapterKind kind, std::uint8_t mode, const vga::FontBlock& rom_font, Host& host);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    vga::Adapter vga;
    Console console;
    Host& host;
};

namespace detail {
// The machine of the innermost MachineScope, null outside every scope.
extern Machine* current;
[[gnu::cold, gnu::noinline]] Machine& idle_machine();
}  // namespace detail

// The machine the DOS-facing calls reach: one pointer read, as every port
// write of a fade goes through here. Without one, they reach an idle
// machine with no display, no keys and no time, so stray calls are harmless.
inline Machine& current_machine() {
    Machine* machine = detail::current;
    return machine ? *machine : detail::idle_machine();
}

// Makes a machine current for its lifetime.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;

private:
    Machine* previous_;
};

}  // namespace pc
