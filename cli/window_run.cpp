#include <cstdio>

#include "cli/displays.h"

namespace cli {

int run_window(const Options&, const pc::FontBlock&) {
    std::fputs("mrvgen: this mrvgen was built without a window display\n", stderr);
    return 2;
}

bool write_screenshot(const pc::Machine&, const std::string& path, std::string& error) {
    error = path + ": this mrvgen was built without PNG support";
    return false;
}

}  // namespace cli
