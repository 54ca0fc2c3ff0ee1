#include "terminal/colour.h"

#include <string_view>

#include "terminal/terminfo.h"

namespace term {
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool starts_with(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

// Terminals of the VT and PC-console families: 16 colours at most, if any.
bool sixteen_colour_name(std::string_view t) {
    for (std::string_view name : {"linux", "ansi", "pcansi", "cons25", "screen", "sun", "wsvt25",
                                  "scoansi", "interix", "cygwin", "xterm-color"})
        if (t == name) return true;
    for (std::string_view head : {"linux-", "vt1", "vt2", "vt3", "vt4", "vt5", "ansi", "pcansi", "cons25"})
        if (starts_with(t, head)) return true;
    return ends_with(t, "-16color") || ends_with(t, "-8color") || ends_with(t, "-mono");
}

// GNU screen is between the program and the terminal: it says so in STY,
// or its TERM names it and no tmux (which also uses that name) is there.
bool behind_screen(const ColourEnvironment& env) {
    if (env.sty && *env.sty) return true;
    const std::string_view t = env.term ? env.term : "";
    const bool screen_name = t == "screen" || starts_with(t, "screen.") || starts_with(t, "screen-");
    return screen_name && !(env.tmux && *env.tmux);
}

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

}  // namespace

ColourGuess guess_colour_depth(const ColourEnvironment& env) {
    const std::string_view ct = env.colorterm ? env.colorterm : "";
    const std::string_view t = env.term ? env.term : "";
    if ((ct == "truecolor" || ct == "24bit") && !behind_screen(env)) return {ColourDepth::direct, false};
    if (t.empty() || t == "dumb") return {ColourDepth::ansi16, false};
    if (ends_with(t, "-direct")) return {ColourDepth::direct, false};
    if (ends_with(t, "-256color")) return {ColourDepth::indexed256, true};
    if (sixteen_colour_name(t)) return {ColourDepth::ansi16, false};
    // Nearly every terminal that calls itself plain xterm has 256 colours,
    // whatever the xterm entry says.
    if (t == "xterm") return {ColourDepth::indexed256, true};
    if (const auto info = terminfo_colours(std::string(t))) {
        if (info->direct || info->colours >= (1L << 24)) return {ColourDepth::direct, false};
        if (info->colours >= 256) return {ColourDepth::indexed256, true};
        // An entry of few colours may still belong to a terminal with 24-bit
        // colour (mlterm's says 8).
        if (info->colours >= 0) return {ColourDepth::ansi16, true};
    }
    return {ColourDepth::indexed256, true};
}

bool parse_colour_depth(const std::string& name, ColourDepth& depth) {
    if (name == "24bit") depth = ColourDepth::direct;
    else if (name == "256") depth = ColourDepth::indexed256;
    else if (name == "16") depth = ColourDepth::ansi16;
    else if (name == "palette") depth = ColourDepth::palette;
    else return false;
    return true;
}

std::uint32_t rgb24(pc::vga::Rgb6 c) {
    auto scale = [](std::uint8_t v) { return static_cast<std::uint32_t>(((v & 63) * 255 + 31) / 63); };
    return scale(c.r) << 16 | scale(c.g) << 8 | scale(c.b);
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

}  // namespace term
