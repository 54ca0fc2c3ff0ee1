#pragma once

namespace cli {

// mrvgen as a whole: options, the emulated PC, the display, the exit status.
int mrvgen_main(int argc, const char* const* argv);

}  // namespace cli
