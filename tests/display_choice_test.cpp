// How mrvgen shows itself in a terminal, from --colors, door mode and the
// environment, before the terminal has said anything; and the adapter it
// runs on once it has.
#include <gtest/gtest.h>

#include <string>

#include "terminal/talk/display_choice.h"

namespace {

using term::ColourDepth;
using term::PaletteForm;

struct Choice {
    const char* name;
    term::NamedColours colours;
    bool door;
    // Filled by position too, with null for an unset variable: the screen row's third entry sets
    // STY, and the tmux row needs a null there to reach TMUX.
    term::ColourEnvironment env;  // COLORTERM, TERM, STY, TMUX
    ColourDepth depth;
    term::Questions ask;
    PaletteForm form;
    // Last and defaulted, so that only the Linux console and door rows have to state it.
    bool bold_brights = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Choice's namespace;
// without it a failure would print the row as raw bytes.
void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class DisplayChoice : public testing::TestWithParam<Choice> {};

TEST_P(DisplayChoice, FromOptionsAndEnvironment) {
    const Choice& c = GetParam();
    const term::DisplaySettings s = term::display_settings(c.colours, c.door, c.env);
    EXPECT_EQ(s.style.depth, c.depth);
    EXPECT_EQ(s.ask.direct, c.ask.direct);
    EXPECT_EQ(s.ask.palette, c.ask.palette);
    EXPECT_EQ(s.ask.door_palette, c.ask.door_palette);
    // The default background asked for but in a door and on the Linux
    // console, whose background is its palette's entry 0.
    EXPECT_EQ(s.ask.background, !c.door && c.form != PaletteForm::linux_console && !c.ask.none);
    EXPECT_EQ(s.ask.none, c.ask.none);
    EXPECT_EQ(s.palette_form, c.form);
    EXPECT_EQ(s.style.bold_brights, c.bold_brights);
    // A door speaks code page 437 both ways and only what BBS terminals take.
    EXPECT_EQ(s.style.dialect.door, c.door);
    EXPECT_EQ(s.style.charset, c.door ? term::OutputCharset::cp437 : term::OutputCharset::utf8);
    EXPECT_EQ(s.input, c.door ? term::InputCharset::cp437 : term::InputCharset::utf8);
}

constexpr term::NamedColours kAutomatic;  // --colors not given
constexpr term::Questions kNone{};
constexpr term::Questions kNothing{.none = true};
constexpr term::Questions kDirect{.direct = true};
constexpr term::Questions kDirectAndPalette{.direct = true, .palette = true};
constexpr term::Questions kPalette{.palette = true};
// A flag of its own: a door row that asks expects this one and not palette, even where
// Colours::palette was given.
constexpr term::Questions kDoorPalette{.door_palette = true};

const char* const kTmux = "/tmp/tmux-0/default,1,0";

INSTANTIATE_TEST_SUITE_P(
    Terminals, DisplayChoice,
    testing::Values(
        Choice{"truecolor", kAutomatic, false, {"truecolor", "xterm-256color"}, ColourDepth::direct, kNone,
               PaletteForm::xterm},
        // COLORTERM lost (over SSH): 256, and the terminal asked.
        Choice{"xterm_256", kAutomatic, false, {nullptr, "xterm-256color"}, ColourDepth::indexed256, kDirect,
               PaletteForm::xterm},
        Choice{"palette_asked", ColourDepth::palette, false, {nullptr, "xterm-256color"}, ColourDepth::indexed256,
               kDirectAndPalette, PaletteForm::xterm},
        Choice{"palette_asked_truecolor", ColourDepth::palette, false, {"truecolor", "xterm-256color"},
               ColourDepth::direct, kPalette, PaletteForm::xterm},
        Choice{"palette_asked_no_term", ColourDepth::palette, false, {}, ColourDepth::ansi16, kPalette,
               PaletteForm::xterm},
        // GNU screen passes COLORTERM on, and drops 24-bit colour.
        Choice{"screen", kAutomatic, false, {"truecolor", "screen", "1234.pts-0.host"}, ColourDepth::ansi16,
               kNone, PaletteForm::xterm},
        Choice{"tmux", kAutomatic, false, {"truecolor", "tmux-256color", nullptr, kTmux}, ColourDepth::direct,
               kNone, PaletteForm::xterm},
        Choice{"no_term", kAutomatic, false, {}, ColourDepth::ansi16, kNone, PaletteForm::xterm},
        // A terminal that answers nothing is asked nothing, even for the
        // palette; a door's TERM is the board's, not the caller's.
        Choice{"dumb", kAutomatic, false, {nullptr, "dumb"}, ColourDepth::ansi16, kNothing, PaletteForm::xterm},
        Choice{"dumb_palette", ColourDepth::palette, false, {nullptr, "dumb"}, ColourDepth::ansi16, kNothing,
               PaletteForm::xterm},
        Choice{"dumb_door", kAutomatic, true, {nullptr, "dumb"}, ColourDepth::ansi16, kDoorPalette,
               PaletteForm::cterm, true},
        // Its terminfo entry says 8 colours; mlterm shows 24-bit, and says so.
        Choice{"mlterm", kAutomatic, false, {nullptr, "mlterm"}, ColourDepth::ansi16, kDirect,
               PaletteForm::xterm},
        Choice{"named_16", ColourDepth::ansi16, false, {"truecolor", "xterm-256color"}, ColourDepth::ansi16, kNone,
               PaletteForm::xterm},
        Choice{"named_256", ColourDepth::indexed256, false, {"truecolor", "xterm-256color"}, ColourDepth::indexed256,
               kNone, PaletteForm::xterm},
        Choice{"named_24bit", ColourDepth::direct, false, {nullptr, "dumb"}, ColourDepth::direct, kNothing,
               PaletteForm::xterm},
        // The Linux console: its palette, bold for the bright colours.
        Choice{"linux", kAutomatic, false, {nullptr, "linux"}, ColourDepth::palette, kNone,
               PaletteForm::linux_console, true},
        Choice{"linux_16color", ColourDepth::palette, false, {"truecolor", "linux-16color"}, ColourDepth::palette, kNone,
               PaletteForm::linux_console, true},
        Choice{"linux_named_256", ColourDepth::indexed256, false, {nullptr, "linux"}, ColourDepth::indexed256, kNone,
               PaletteForm::linux_console, true},
        // A door: the environment is the board's; CTerm asked about its palette.
        Choice{"door", kAutomatic, true, {"truecolor", "xterm-256color"}, ColourDepth::ansi16, kDoorPalette,
               PaletteForm::cterm, true},
        Choice{"door_palette", ColourDepth::palette, true, {nullptr, "linux"}, ColourDepth::ansi16, kDoorPalette,
               PaletteForm::cterm, true},
        Choice{"door_named_16", ColourDepth::ansi16, true, {}, ColourDepth::ansi16, kNone, PaletteForm::cterm,
               true},
        Choice{"door_named_24bit", ColourDepth::direct, true, {}, ColourDepth::direct, kNone,
               PaletteForm::cterm, true}),
    [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

TEST(DisplayAdapter, SixteenColoursRunWithoutAVgaUnlessMoreMayYetBegin) {
    using pc::vga::AdapterKind;
    struct Case {
        AdapterKind asked;
        ColourDepth depth;
        term::Questions ask;
        AdapterKind runs;
    } cases[] = {
        {AdapterKind::vga, ColourDepth::ansi16, kNone, AdapterKind::ega},
        {AdapterKind::mcga, ColourDepth::ansi16, kNone, AdapterKind::ega},
        {AdapterKind::vga, ColourDepth::ansi16, kPalette, AdapterKind::vga},
        // A terminfo entry of 8 colours, and the terminal asked about 24-bit.
        {AdapterKind::vga, ColourDepth::ansi16, kDirect, AdapterKind::vga},
        // A door's terminal has answered before the adapter is chosen.
        {AdapterKind::vga, ColourDepth::ansi16, kDoorPalette, AdapterKind::ega},
        {AdapterKind::vga_mono, ColourDepth::ansi16, kNone, AdapterKind::vga_mono},
        {AdapterKind::vga, ColourDepth::palette, kNone, AdapterKind::vga},
        {AdapterKind::vga, ColourDepth::indexed256, kNone, AdapterKind::vga},
        {AdapterKind::ega, ColourDepth::direct, kNone, AdapterKind::ega},
    };
    for (const Case& c : cases)
        EXPECT_EQ(term::display_adapter(c.asked, c.depth, c.ask), c.runs)
            << static_cast<int>(c.asked) << " " << static_cast<int>(c.depth) << " " << c.ask.direct << c.ask.palette;
}

// --colors palette where the mode was not used says so, once, at the end.
TEST(PaletteFallbackNote, OnlyWhereThePaletteWasAskedForAndNotUsed) {
    EXPECT_EQ(term::palette_fallback_note(ColourDepth::palette, ColourDepth::palette), nullptr);
    EXPECT_EQ(term::palette_fallback_note(kAutomatic, ColourDepth::direct), nullptr);
    EXPECT_EQ(term::palette_fallback_note(ColourDepth::indexed256, ColourDepth::indexed256), nullptr);
    const struct {
        ColourDepth used;
        const char* says;
    } cases[] = {{ColourDepth::direct, "24-bit colour"}, {ColourDepth::indexed256, "256 colours"},
                 {ColourDepth::ansi16, "16 colours"}};
    for (const auto& c : cases) {
        const std::string note = term::palette_fallback_note(ColourDepth::palette, c.used);
        EXPECT_NE(note.find(c.says), std::string::npos) << note;
        EXPECT_EQ(note.rfind("mrvgen: ", 0), 0u);
        EXPECT_EQ(note.find('\n'), note.size() - 1) << "one line";
    }
}

}  // namespace
