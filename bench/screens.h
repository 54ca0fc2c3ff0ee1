// The program's own screens as the terminal display gets them: each one's
// fade, recorded from a key-script run of the real program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/draw/frame.h"

namespace bench {

struct ScreenFrames {
    // What the terminal shows before the screen's first frame: the frame
    // presented just before it, none for the program's first screen.
    std::optional<term::Frame> before;
    std::vector<term::Frame> frames;  // the first frame, then every fade step
    std::optional<std::array<std::uint32_t, 16>> before_colours;
    // The adapter's text colours (0xRRGGBB) at each of frames.
    std::vector<std::array<std::uint32_t, 16>> colours;
};

// The screens by name, in the order the program shows them.
const std::vector<std::string>& screen_names();
const ScreenFrames& screen(const std::string& name, term::ColourDepth depth);

// Every frame the program presents from its start into the network form,
// a name and a phone number typed, then from its start to the closing
// screen by the quit entry.
const std::vector<term::Frame>& whole_run(term::ColourDepth depth);

}  // namespace bench
