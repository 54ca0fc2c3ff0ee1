// What a user pays for a frame: the real mrvgen on a pseudo-terminal through
// a whole scripted run, and the window host on a real X server.
#pragma once

#include <map>
#include <ostream>
#include <string>

namespace bench {

// The whole-path table: mrvgen through every form and the quit entry on a
// pseudo-terminal that answers as xterm does, in 24-bit, 256 and palette
// mode: processor time per frame (the child's own, user and system) beside
// its true floor and the renderer alone on the same frames; then the
// window's processor time per fade step under Xvfb, when Xvfb is installed.
void print_whole_path(std::ostream& out);

// mrv_bench --window-run: the window's side of the table, run in a process
// of its own so that its memory is its own. Prints "name value" lines.
int window_run_main();

// Those figures by name, from mrv_bench --window-run on an X server of its
// own; empty without Xvfb.
std::map<std::string, double> window_figures();

}  // namespace bench
