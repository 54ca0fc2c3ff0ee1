// The key decoder on any bytes a terminal could send: every code it hands
// out is one getch could return, and what it hands out does not depend on
// how the bytes were split across reads.
//
// Input: one byte of settings (bit 0: code page 437 input; the rest seeds
// the split), then the terminal's bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "terminal/keys.h"

namespace {

// The scan codes that may follow a 0: every extended key of the key table,
// and 3, which the decoder gives for Ctrl+Space as DOS does for Ctrl+2.
const std::array<bool, 256>& extended_codes() {
    static const std::array<bool, 256> codes = [] {
        std::array<bool, 256> c{};
        for (const pc::KeyRow& row : pc::key_table())
            if (row.key.size == 2 && row.key.codes[0] == 0) c[row.key.codes[1]] = true;
        c[3] = true;
        return c;
    }();
    return codes;
}

void check_codes(const std::vector<std::uint8_t>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != 0) continue;
        // A 0 is always followed by the scan code of an extended key.
        if (i + 1 >= codes.size() || !extended_codes()[codes[++i]]) std::abort();
    }
}

struct Decoded {
    std::vector<std::uint8_t> keys;
    std::vector<std::string> replies;
    bool operator==(const Decoded&) const = default;
};

// Feeds data in pieces of the given sizes (cycled), then lets the ESC delay pass.
Decoded decode(term::InputCharset charset, term::LineEnding enter, const std::uint8_t* data, std::size_t size,
               const std::vector<std::size_t>& pieces) {
    Decoded d;
    term::KeyDecoder decoder(charset, enter);
    decoder.on_reply = [&](const std::string& reply) { d.replies.push_back(reply); };
    std::size_t at = 0;
    for (std::size_t k = 0; at < size; ++k) {
        const std::size_t n = std::min(pieces[k % pieces.size()], size - at);
        decoder.feed(data + at, n, d.keys);
        at += n;
    }
    decoder.timeout(d.keys);
    if (decoder.pending()) std::abort();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t settings = data[0];
    const auto charset = settings & 1 ? term::InputCharset::cp437 : term::InputCharset::utf8;
    // The network's line endings (a door, a telnet caller), from the top bit.
    const auto enter = settings & 0x80 ? term::LineEnding::network : term::LineEnding::terminal;
    ++data;
    --size;

    const Decoded whole = decode(charset, enter, data, size, {size == 0 ? 1 : size});
    check_codes(whole.keys);
    if (decode(charset, enter, data, size, {1}) != whole) std::abort();
    // Uneven pieces, 1 to 8 bytes, from the settings byte.
    std::vector<std::size_t> pieces;
    for (int bit = 1; bit < 8; bit += 3) pieces.push_back(((settings >> bit) & 7) + 1);
    if (decode(charset, enter, data, size, pieces) != whole) std::abort();
    return 0;
}
