// A drop file of any content under each kind's name and none: it is read or
// refused with a one-line reason, and what is read stays in its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"DOOR32.SYS", "door.sys", "DORINFO7.DEF", "caller.txt"}) {
        std::string error;
        const auto drop = formats::parse_drop_file(name, text, error);
        if (!drop) {
            if (error.empty() || error.find('\n') != std::string::npos) std::abort();
            continue;
        }
        if (drop->seconds_left < 0 || drop->seconds_left > 6'000'000) std::abort();
        if (drop->node < 0 || drop->node > 65'535) std::abort();
        if (drop->socket_handle < -1 || drop->socket_handle > 1023) std::abort();
        if (drop->alias.size() > formats::kDropLineMaxBytes || drop->user_id.size() > 10) std::abort();
        if (drop->user_id.find_first_not_of("0123456789") != std::string::npos) std::abort();
    }
    return 0;
}
