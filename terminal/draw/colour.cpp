#include "terminal/draw/colour.h"

#include <array>
#include <atomic>
#include <utility>

namespace term {
namespace {

int channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

// A weighted distance that follows the eye better than plain RGB.
long distance(std::uint32_t a, std::uint32_t b) {
    const int ra = channel(a, 16), rb = channel(b, 16);
    const long dr = ra - rb, dg = channel(a, 8) - channel(b, 8), db = channel(a, 0) - channel(b, 0);
    const long mean = (ra + rb) / 2;
    return ((512 + mean) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean) * db * db >> 8);
}

std::uint32_t palette_256(int index) {
    if (index >= 232) {
        const std::uint32_t v = 8 + 10 * static_cast<std::uint32_t>(index - 232);
        return v << 16 | v << 8 | v;
    }
    static constexpr std::uint32_t level[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return level[i / 36] << 16 | level[i / 6 % 6] << 8 | level[i % 6];
}

constexpr int kCubeLevel[6] = {0, 95, 135, 175, 215, 255};

// The two cube levels around v.
std::pair<int, int> levels_around(int v) {
    int i = 0;
    while (i < 5 && kCubeLevel[i + 1] <= v) ++i;
    return {i, std::min(i + 1, 5)};
}

// The same search over the entries that can be nearest: in the cube, each
// red level with the green and blue levels around the colour's (for a
// given red the distance in green and in blue each is least at a level
// next to it; the red weights change with red), and every grey.
int nearest_256_of_candidates(std::uint32_t rgb) {
    const auto [g0, g1] = levels_around(channel(rgb, 8));
    const auto [b0, b1] = levels_around(channel(rgb, 0));
    int best = 16;
    long best_distance = distance(rgb, palette_256(16));
    auto consider = [&](int index) {
        const long d = distance(rgb, palette_256(index));
        // Ties go to the lower index, as in the search of every entry.
        if (d < best_distance || (d == best_distance && index < best)) {
            best = index;
            best_distance = d;
        }
    };
    for (int r = 0; r < 6; ++r)
        for (const int g : {g0, g1})
            for (const int b : {b0, b1}) consider(16 + 36 * r + 6 * g + b);
    for (int index = 232; index < 256; ++index) consider(index);
    return best;
}

}  // namespace

std::uint32_t rgb24(pc::vga::Rgb6 c) {
    using pc::vga::level_8bit;
    return std::uint32_t{level_8bit(c.r)} << 16 | std::uint32_t{level_8bit(c.g)} << 8 | level_8bit(c.b);
}

int nearest_256(std::uint32_t rgb) {
    int best = 16;
    long best_distance = distance(rgb, palette_256(16));
    for (int index = 17; index < 256; ++index) {
        const long d = distance(rgb, palette_256(index));
        if (d < best_distance) {
            best = index;
            best_distance = d;
        }
    }
    return best;
}

int nearest_256(pc::vga::Rgb6 c) {
    // Index 0: not yet found (a nearest is 16-255). Atomic bytes, for a
    // table any thread may fill in; loads and stores as plain as a byte's.
    static std::array<std::atomic<std::uint8_t>, 1 << 18> nearest;
    std::atomic<std::uint8_t>& slot = nearest[(c.r & 63u) << 12 | (c.g & 63u) << 6 | (c.b & 63u)];
    std::uint8_t index = slot.load(std::memory_order_relaxed);
    if (index == 0) {
        index = static_cast<std::uint8_t>(nearest_256_of_candidates(rgb24(c)));
        slot.store(index, std::memory_order_relaxed);
    }
    return index;
}

}  // namespace term
