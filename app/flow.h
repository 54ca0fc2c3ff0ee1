// The program's spine: the title, the main menu and the closing screen.
#pragma once

#include <functional>

namespace mrv {

// A palette file to load as the working palette right after the driver
// starts, or null for the adapter's own.
extern const char* startpalette;

// The folder the forms save in, asked for at each save: puts the folder's
// descriptor in folder and returns 0, or returns the error number when
// there is no folder to save in (that save fails; trying again asks again).
// Empty: the current directory.
extern std::function<int(int& folder)> savefolder;

[[noreturn]] void main();
[[noreturn]] void drawmenu();
[[noreturn]] void done();

// The program's state as a new process starts with it: the records zero and
// the driver not started. One process can then run the program again.
void start_fresh();

}  // namespace mrv
