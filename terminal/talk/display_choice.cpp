#include "terminal/talk/display_choice.h"

#include <string_view>

namespace term {
namespace {

bool linux_console(const char* term) { return term && std::string_view(term).substr(0, 5) == "linux"; }

}  // namespace

DisplaySettings display_settings(NamedColours colours, bool door, const ColourEnvironment& env) {
    const bool on_console = linux_console(env.term);
    const bool left_to_us = !colours || *colours == ColourDepth::palette;
    DisplaySettings settings;
    settings.palette_form = door         ? PaletteForm::cterm
                            : on_console ? PaletteForm::linux_console
                                         : PaletteForm::xterm;
    if (!left_to_us) {
        settings.style.depth = *colours;
    } else if (door) {
        // The palette only where the caller's terminal says it can be set.
        settings.style.depth = ColourDepth::ansi16;
        settings.ask.door_palette = true;
    } else if (on_console) {
        settings.style.depth = ColourDepth::palette;
    } else {
        const ColourGuess guess = guess_colour_depth(env);
        settings.style.depth = guess.depth;
        settings.ask.direct = guess.ask_terminal;
        // The palette once the terminal answers the question about it;
        // until then, and without an answer, the depth guessed.
        settings.ask.palette = colours == ColourDepth::palette;
    }
    // The default background black where the terminal tells its own; the
    // Linux console's is its palette's entry 0.
    settings.ask.background = !door && !on_console;
    // The cursor's shape likewise: the Linux console has no DECRQSS (it
    // would show the question) and keeps its own shape.
    settings.ask.cursor_shape = !door && !on_console;
    settings.style.charset = door ? OutputCharset::cp437 : OutputCharset::utf8;
    settings.input = door ? InputCharset::cp437 : InputCharset::utf8;
    // A board relays its caller's keys as the network sent them.
    settings.enter = door ? LineEnding::network : LineEnding::terminal;
    settings.style.bold_brights = door || on_console;
    settings.style.dialect.door = door;
    // TERM dumb says the terminal answers nothing: asked, it would show the
    // questions or, worse, a reader would speak them.
    if (!door && env.term && std::string_view(env.term) == "dumb") settings.ask = {.none = true};
    return settings;
}

pc::vga::AdapterKind display_adapter(pc::vga::AdapterKind asked, ColourDepth depth, const Questions& ask) {
    const bool has_vga = asked == pc::vga::AdapterKind::vga || asked == pc::vga::AdapterKind::mcga;
    // A door has had its answer by now; xterm's questions are answered
    // while the program runs.
    const bool more_may_come = ask.direct || ask.palette;
    if (depth == ColourDepth::ansi16 && !more_may_come && has_vga) return pc::vga::AdapterKind::ega;
    return asked;
}

const char* palette_fallback_note(NamedColours colours, ColourDepth used) {
    if (colours != ColourDepth::palette || used == ColourDepth::palette) return nullptr;
    switch (used) {
    case ColourDepth::direct:
        return "mrvgen: this terminal did not set its palette as asked; the colours were shown in 24-bit colour\n";
    case ColourDepth::indexed256:
        return "mrvgen: this terminal did not set its palette as asked; the colours were shown in 256 colours\n";
    default:
        return "mrvgen: this terminal did not set its palette as asked; the colours were shown in 16 colours\n";
    }
}

}  // namespace term
