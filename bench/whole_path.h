// What a user pays for a frame: the real mrvgen on a pseudo-terminal through
// a whole scripted run, and the window host on a real X server.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

namespace bench {

// Side-by-side runs of each program and its floor or anchor, taken in
// turn: the machine may be shared. MRV_BENCH_ROUNDS sets how many (3 by
// default).
int bench_rounds();

// The whole-path table: mrvgen through every form and the quit entry on a
// pseudo-terminal that answers as xterm does, in 24-bit, 256 and palette
// mode: processor time per frame (the child's own, user and system) beside
// its true floor and the renderer alone on the same frames; then the
// window's processor time per fade step under Xvfb beside its minimal
// anchor's, when Xvfb is installed.
void print_whole_path(std::ostream& out);

// mrv_bench --window-run: the window's side of the table, run in a process
// of its own so that its memory is its own. Prints "name value" lines.
int window_run_main();

// What the window shows from the program's start to the menu, written to
// path for mrv_bench_window_anchor (bench/window_frames.cpp has the format);
// the presents recorded, 0 when it cannot be written.
std::size_t record_window_frames(const std::string& path);

// The window's line of the whole path: its processor time a frame from
// the start to the menu beside its anchor's, the median of rounds side by
// side (mrv_bench --window-path prints it alone).
void print_window_path(std::ostream& out, int rounds);

// Those figures by name, from mrv_bench --window-run on an X server of its
// own, and beside it in the same rounds the anchor's (anchor_cpu_ms,
// anchor_presents) from mrv_bench_window_anchor on one of its own;
// processor times the median of the rounds. Empty without Xvfb.
std::map<std::string, double> window_figures(int rounds);

}  // namespace bench
