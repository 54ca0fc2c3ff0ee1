// How mrvgen shows itself in a terminal, from --colors, door mode and the
// environment, before the terminal has said anything; and the adapter it
// runs on once it has.
#include <gtest/gtest.h>

#include "cli/display_choice.h"

namespace {

using cli::Colours;
using term::ColourDepth;
using term::PaletteForm;

// One row of the table: a name, the three inputs of cli::display_settings, then what must come
// out. Rows are filled by position, so a member added or moved here shifts the meaning of the rows
// below.
struct Choice {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    Colours colours;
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
    const term::HostSettings s = cli::display_settings(c.colours, c.door, c.env);
    EXPECT_EQ(s.style.depth, c.depth);
    EXPECT_EQ(s.ask.direct, c.ask.direct);
    EXPECT_EQ(s.ask.palette, c.ask.palette);
    EXPECT_EQ(s.ask.door_palette, c.ask.door_palette);
    EXPECT_EQ(s.palette_form, c.form);
    EXPECT_EQ(s.style.bold_brights, c.bold_brights);
    // A door speaks code page 437 both ways and only what BBS terminals take.
    EXPECT_EQ(s.style.dialect.door, c.door);
    EXPECT_EQ(s.style.charset, c.door ? term::OutputCharset::cp437 : term::OutputCharset::utf8);
    EXPECT_EQ(s.input, c.door ? term::InputCharset::cp437 : term::InputCharset::utf8);
}

constexpr term::Questions kNone{};
constexpr term::Questions kDirect{.direct = true};
constexpr term::Questions kDirectAndPalette{.direct = true, .palette = true};
constexpr term::Questions kPalette{.palette = true};
// A flag of its own: a door row that asks expects this one and not palette, even where
// Colours::palette was given.
constexpr term::Questions kDoorPalette{.door_palette = true};

const char* const kTmux = "/tmp/tmux-0/default,1,0";

// Outside a door, a depth named by option wins over the environment and asks nothing, while
// automatic and palette leave the depth to the environment. With TERM=xterm-256color, truecolor in
// COLORTERM gives direct at once; without it the result is indexed256 plus the direct question.
// The palette form follows TERM and not the depth, so linux_named_256 still expects linux_console.
INSTANTIATE_TEST_SUITE_P(
    Terminals, DisplayChoice,
    testing::Values(
        Choice{"truecolor", Colours::automatic, false, {"truecolor", "xterm-256color"}, ColourDepth::direct, kNone,
               PaletteForm::xterm},
        // COLORTERM lost (over SSH): 256, and the terminal asked.
        Choice{"xterm_256", Colours::automatic, false, {nullptr, "xterm-256color"}, ColourDepth::indexed256, kDirect,
               PaletteForm::xterm},
        Choice{"palette_asked", Colours::palette, false, {nullptr, "xterm-256color"}, ColourDepth::indexed256,
               kDirectAndPalette, PaletteForm::xterm},
        Choice{"palette_asked_truecolor", Colours::palette, false, {"truecolor", "xterm-256color"},
               ColourDepth::direct, kPalette, PaletteForm::xterm},
        Choice{"palette_asked_no_term", Colours::palette, false, {}, ColourDepth::ansi16, kPalette,
               PaletteForm::xterm},
        // GNU screen passes COLORTERM on, and drops 24-bit colour.
        Choice{"screen", Colours::automatic, false, {"truecolor", "screen", "1234.pts-0.host"}, ColourDepth::ansi16,
               kNone, PaletteForm::xterm},
        Choice{"tmux", Colours::automatic, false, {"truecolor", "tmux-256color", nullptr, kTmux}, ColourDepth::direct,
               kNone, PaletteForm::xterm},
        Choice{"no_term", Colours::automatic, false, {}, ColourDepth::ansi16, kNone, PaletteForm::xterm},
        Choice{"named_16", Colours::ansi16, false, {"truecolor", "xterm-256color"}, ColourDepth::ansi16, kNone,
               PaletteForm::xterm},
        Choice{"named_256", Colours::indexed256, false, {"truecolor", "xterm-256color"}, ColourDepth::indexed256,
               kNone, PaletteForm::xterm},
        Choice{"named_24bit", Colours::direct24, false, {nullptr, "dumb"}, ColourDepth::direct, kNone,
               PaletteForm::xterm},
        // The Linux console: its palette, bold for the bright colours.
        Choice{"linux", Colours::automatic, false, {nullptr, "linux"}, ColourDepth::palette, kNone,
               PaletteForm::linux_console, true},
        Choice{"linux_16color", Colours::palette, false, {"truecolor", "linux-16color"}, ColourDepth::palette, kNone,
               PaletteForm::linux_console, true},
        Choice{"linux_named_256", Colours::indexed256, false, {nullptr, "linux"}, ColourDepth::indexed256, kNone,
               PaletteForm::linux_console, true},
        // A door: the environment is the board's; CTerm asked about its palette.
        Choice{"door", Colours::automatic, true, {"truecolor", "xterm-256color"}, ColourDepth::ansi16, kDoorPalette,
               PaletteForm::one_per_string, true},
        Choice{"door_palette", Colours::palette, true, {nullptr, "linux"}, ColourDepth::ansi16, kDoorPalette,
               PaletteForm::one_per_string, true},
        Choice{"door_named_16", Colours::ansi16, true, {}, ColourDepth::ansi16, kNone, PaletteForm::one_per_string,
               true},
        Choice{"door_named_24bit", Colours::direct24, true, {}, ColourDepth::direct, kNone,
               PaletteForm::one_per_string, true}),
    [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// Sixteen colours swap vga or mcga for ega, but only while no palette can follow: {vga, ansi16,
// false} runs as ega, {vga, ansi16, true} stays vga. The remaining rows pin what must pass through
// unchanged: vga_mono at sixteen colours, and the adapters asked for at other depths.
TEST(DisplayAdapter, SixteenColoursRunWithoutAVgaUnlessThePaletteMayYetBegin) {
    using pc::vga::AdapterKind;
    struct Case {
        AdapterKind asked;
        ColourDepth depth;
        bool palette_may_begin;
        AdapterKind runs;
    } cases[] = {
        {AdapterKind::vga, ColourDepth::ansi16, false, AdapterKind::ega},
        {AdapterKind::mcga, ColourDepth::ansi16, false, AdapterKind::ega},
        {AdapterKind::vga, ColourDepth::ansi16, true, AdapterKind::vga},
        {AdapterKind::vga_mono, ColourDepth::ansi16, false, AdapterKind::vga_mono},
        {AdapterKind::vga, ColourDepth::palette, false, AdapterKind::vga},
        {AdapterKind::vga, ColourDepth::indexed256, false, AdapterKind::vga},
        {AdapterKind::ega, ColourDepth::direct, false, AdapterKind::ega},
    };
    // The rows share one expectation, so the inputs are streamed as well; without them a failure
    // would not tell which row it came from.
    for (const Case& c : cases)
        EXPECT_EQ(cli::display_adapter(c.asked, c.depth, c.palette_may_begin), c.runs)
            << static_cast<int>(c.asked) << " " << static_cast<int>(c.depth) << " " << c.palette_may_begin;
}

}  // namespace
