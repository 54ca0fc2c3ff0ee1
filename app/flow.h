// The program's spine: the title, the main menu and the closing screen.
#pragma once

namespace mrv {

// A palette file to load as the working palette right after the driver
// starts, or null for the adapter's own.
extern const char* startpalette;

[[noreturn]] void main();
[[noreturn]] void drawmenu();
[[noreturn]] void done();

// The program's state as a new process starts with it: the records zero and
// the driver not started. One process can then run the program again.
void start_fresh();

}  // namespace mrv
