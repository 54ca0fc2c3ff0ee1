// The terminfo reader on any bytes: it reads an entry or refuses, and what
// it reads is a colour count it could have found there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/device/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto colours = term::parse_terminfo(data, size);
    if (colours && colours->colours < -1) std::abort();
    // The same bytes read the same way again.
    const auto again = term::parse_terminfo(data, size);
    if (colours.has_value() != again.has_value()) std::abort();
    if (colours && (colours->colours != again->colours || colours->direct != again->direct)) std::abort();
    return 0;
}
