#include "terminal/talk/colour_depth.h"

#include <string_view>

#include "terminal/device/terminfo.h"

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

}  // namespace term
