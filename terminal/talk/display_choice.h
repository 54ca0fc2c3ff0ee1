// How mrvgen shows itself in a terminal, chosen from its options and the
// environment before the terminal has said anything:
//
// - A door (a bulletin board's caller): the environment is the board's, not
//   the caller's. Code page 437 both ways, only the sequences every BBS
//   terminal takes, bold for the bright colours, 16 colours unless --colors
//   says otherwise, and CTerm asked whether its palette can be set (one
//   palette entry a string) where the colours are left to the program.
// - The Linux console (TERM linux...): bold for the bright colours, and its
//   own palette for the colours, which it always lets a program set: its 16
//   colours give no fade otherwise.
// - Elsewhere the depth guessed from TERM, COLORTERM, STY and TMUX
//   (terminal/talk/colour_depth.h), the terminal asked about 24-bit colour where they
//   cannot tell (a terminfo entry of 8 colours may belong to a terminal
//   with 24: mlterm's), and with --colors palette asked about its palette,
//   which is used once the terminal has shown it sets it; and asked for
//   its default background, painted black while the program runs.
// - TERM dumb: nothing asked at all.
// - --colors 24bit, 256 or 16 is taken as it stands, everywhere.
#pragma once

#include <optional>

#include "pc/vga/bios.h"
#include "terminal/draw/palette.h"
#include "terminal/draw/style.h"
#include "terminal/talk/colour_depth.h"
#include "terminal/talk/conversation.h"

namespace term {

// What the terminal is taken for before it has said anything, and what it
// is to be asked.
struct DisplaySettings {
    RenderStyle style;
    InputCharset input = InputCharset::utf8;
    LineEnding enter = LineEnding::terminal;
    Questions ask;
    PaletteForm palette_form = PaletteForm::xterm;
};

// --colors as named: a depth, palette for the palette mode where the
// terminal shows it can be set; none where the program is to choose.
using NamedColours = std::optional<ColourDepth>;

// The settings from --colors, door mode and the environment. Left as they
// default: whether LF moves straight down, which the session tells.
DisplaySettings display_settings(NamedColours colours, bool door, const ColourEnvironment& env);

// The adapter the program runs on, once a door's terminal has answered:
// sixteen colours cannot show a fade, so the program runs as on an adapter
// without a VGA, and its driver leaves the palette alone; not while the
// terminal's answers to ask may yet bring 24-bit colour or the palette
// mode.
pc::vga::AdapterKind display_adapter(pc::vga::AdapterKind asked, ColourDepth depth, const Questions& ask);

// With --colors palette, where the palette mode was not used: the line
// that says so on standard error at the end. Null otherwise.
const char* palette_fallback_note(NamedColours colours, ColourDepth used);

}  // namespace term
