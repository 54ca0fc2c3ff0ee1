/*
 * Prints to the standard streams and returns an exit status for the caller to pass on.
 */
#include "args/usage.h"

#include <cstdio>

namespace args {

int usage_error(const char* program, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, reason.c_str(),
                 program);
    return kUsageStatus;
}

int print_to_stdout(const char* program, const std::string& text) {
    // fputs may only fill the buffer, so a full disk can show first at fflush.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: write error on standard output\n", program);
        return 1;
    }
    return 0;
}

}  // namespace args
