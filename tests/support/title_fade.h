// The title's fade as a person sees it in real time: a burst of
// screenshots of an emulator from the program's start, the brightness of
// the title's glyphs in each, and what is wrong with the whole.
#pragma once

#include <string>
#include <vector>

#include "tests/support/screen_pixels.h"
#include "tests/support/terminal_emulators.h"

namespace title_fade {

// One screenshot of the burst: the mean brightness of the title's glyph
// cells, and what lights a cell the title leaves blank, if anything.
struct BurstShot {
    double brightness;
    std::string lit;
};

// The cells that count in the title's brightness: those with a glyph, but
// for the cursor's (the terminal's cursor may blink).
std::vector<bool> glyph_cells(const std::vector<pixels::CellWant>& title);

// Screenshots as fast as they come from the program's start until the
// title (the cells of the title at full brightness) has risen to the
// brightness the still title showed (full) and fallen to dark again, or
// for 5 s.
std::vector<BurstShot> title_burst(const emulators::Session& session, const std::vector<pixels::CellWant>& title,
                                   double full);

// What is wrong with the title in real time, or "".
std::string fade_fault(const std::vector<BurstShot>& shots, double full);

// The brightness shot by shot, a lit shot marked with a star.
std::string figures(const std::vector<BurstShot>& shots);

}  // namespace title_fade
