#include <cstdio>

#include "cli/displays.h"

namespace cli {

int run_terminal(const Options&, const pc::FontBlock&) {
    std::fputs("mrvgen: the terminal display is not available yet: run with --keys FILE\n", stderr);
    return 2;
}

}  // namespace cli
