// How many colours a terminal gets, from its environment and terminfo, and
// the adapter's colours in the forms terminals take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "terminal/device/terminfo.h"
#include "terminal/draw/colour.h"
#include "terminal/talk/colour_depth.h"
#include "tests/support/test_support.h"

namespace {

using term::ColourDepth;

// One row of input and expected answer, shared by the parametrised cases and the loop over
// compiled entries. Rows are filled by position, so a new field belongs at the end with a default,
// or the existing rows change meaning.
struct Guess {
    const char* colorterm;
    const char* term;
    ColourDepth depth;
    // True where the depth is only a starting point and the terminal itself is to be asked. In
    // these tables a direct guess is final, while a guess of 256 colours still asks.
    bool ask;
    // Null stands for a variable that is not set. A row that needs only tmux must still fill this
    // one, and one row passes "" to show that an empty value counts like null.
    const char* sty = nullptr;
    const char* tmux = nullptr;
};

class GuessCase : public testing::TestWithParam<Guess> {};

TEST_P(GuessCase, FromTheEnvironment) {
    const Guess& g = GetParam();
    // The values are handed in, not set in the process. Their order is COLORTERM, TERM, STY, TMUX;
    // all four are const char* in the row, so a swapped pair is easy to miss.
    const term::ColourGuess got = term::guess_colour_depth({g.colorterm, g.term, g.sty, g.tmux});
    EXPECT_EQ(got.depth, g.depth);
    EXPECT_EQ(got.ask_terminal, g.ask);
}

// Several rows differ in one variable to show which one decides. "truecolor" with xterm-256color
// is direct by itself, but with STY set it falls to 256 colours and a question. With STY and TMUX
// both set, STY prevails.
INSTANTIATE_TEST_SUITE_P(
    Terminals, GuessCase,
    testing::Values(Guess{"truecolor", "xterm-256color", ColourDepth::direct, false},
                    Guess{"24bit", "xterm", ColourDepth::direct, false},
                    // GNU screen passes COLORTERM on but drops 24-bit colour:
                    // TERM, and the terminal's own answer, tell instead.
                    Guess{"truecolor", "screen", ColourDepth::ansi16, false},
                    Guess{"truecolor", "screen.xterm-256color", ColourDepth::indexed256, true},
                    Guess{"truecolor", "screen-256color", ColourDepth::indexed256, true},
                    Guess{"truecolor", "xterm-256color", ColourDepth::indexed256, true, "1234.pts-0.host"},
                    Guess{"24bit", "tmux-256color", ColourDepth::indexed256, true, "1234.pts-0.host",
                          "/tmp/tmux-0/default,1,0"},
                    // tmux calls itself screen too, and keeps 24-bit colour.
                    Guess{"truecolor", "screen", ColourDepth::direct, false, nullptr, "/tmp/tmux-0/default,1,0"},
                    Guess{"truecolor", "screen-256color", ColourDepth::direct, false, "", "/tmp/tmux-0/default,1,0"},
                    Guess{"truecolor", "tmux-256color", ColourDepth::direct, false, nullptr, "/tmp/tmux-0/default,1,0"},
                    Guess{nullptr, "xterm-direct", ColourDepth::direct, false},
                    // COLORTERM lost over SSH or in tmux: ask the terminal.
                    Guess{nullptr, "xterm-256color", ColourDepth::indexed256, true},
                    Guess{nullptr, "tmux-256color", ColourDepth::indexed256, true},
                    Guess{"gnome-terminal", "xterm-256color", ColourDepth::indexed256, true},
                    Guess{nullptr, "xterm", ColourDepth::indexed256, true},
                    Guess{nullptr, "linux", ColourDepth::ansi16, false},
                    Guess{nullptr, "vt100", ColourDepth::ansi16, false},
                    Guess{nullptr, "vt220", ColourDepth::ansi16, false},
                    Guess{nullptr, "screen", ColourDepth::ansi16, false},
                    Guess{nullptr, "dumb", ColourDepth::ansi16, false},
                    Guess{nullptr, nullptr, ColourDepth::ansi16, false}));

TEST(TerminalColour, SixBitComponentsSpanTheEightBitRange) {
    // The expected values repeat the top two bits at the bottom: 62 becomes 248 + 3 = 0xFB and 42
    // becomes 168 + 2 = 0xAA. A plain shift by two would leave 63 at 0xFC, short of full white.
    const std::pair<pc::vga::Rgb6, std::uint32_t> cases[] = {
        {{0, 0, 0}, 0x000000}, {{63, 63, 63}, 0xFFFFFF}, {{0, 42, 0}, 0x00AA00},
        {{21, 21, 21}, 0x555555}, {{1, 62, 32}, 0x04FB82},
    };
    for (const auto& [six, eight] : cases) EXPECT_EQ(term::rgb24(six), eight);
}

TEST(TerminalColour, NearestOfThe256LeavesOutTheSixteenTerminalColours) {
    // Black is 16 and not 0, white 231 and not 15. 0x5F87AF is exactly a cube colour, 16 + 36*1 +
    // 6*2 + 3 = 67. 0x555555 (85) goes to the grey ramp, since entry 240 is 88 and the closest
    // cube level is 95.
    const std::pair<std::uint32_t, int> cases[] = {
        {0x000000, 16},  {0xFFFFFF, 231}, {0x00AA00, 34}, {0xFF0000, 196},
        {0x555555, 240}, {0x808080, 244}, {0x5F87AF, 67},
    };
    for (const auto& [rgb, index] : cases) EXPECT_EQ(term::nearest_256(rgb), index) << std::hex << rgb;
}

// The table of DAC colours gives what the search of every entry gives,
// for every DAC colour, also when asked again once filled in.
TEST(TerminalColour, NearestOfThe256OfADacColourIsTheSearchOfItsColour) {
    // The first round visits all 262,144 colours. The second takes every seventh blue, 0 to 63,
    // which is enough to read entries back from a filled table.
    for (int round = 0; round < 2; ++round)
        for (int r = 0; r < 64; ++r)
            for (int g = 0; g < 64; ++g)
                for (int b = 0; b < 64; b += round == 0 ? 1 : 7) {
                    const pc::vga::Rgb6 c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                          static_cast<std::uint8_t>(b)};
                    // The argument's type picks the overload: Rgb6 on the left, a 24-bit number on
                    // the right. ASSERT stops at the first mismatch, which could otherwise be
                    // reported many thousands of times.
                    ASSERT_EQ(term::nearest_256(c), term::nearest_256(term::rgb24(c))) << r << " " << g << " " << b;
                }
}

TEST(TerminalColour, ColourOptionNames) {
    // One variable serves all the calls. Each later name expects a different depth from the one
    // before, so a parse that returned true without writing would be noticed.
    ColourDepth depth{};
    EXPECT_TRUE(term::parse_colour_depth("24bit", depth));
    EXPECT_EQ(depth, ColourDepth::direct);
    EXPECT_TRUE(term::parse_colour_depth("256", depth));
    EXPECT_EQ(depth, ColourDepth::indexed256);
    EXPECT_TRUE(term::parse_colour_depth("16", depth));
    EXPECT_EQ(depth, ColourDepth::ansi16);
    EXPECT_FALSE(term::parse_colour_depth("8", depth));
}

// Entries compiled by tic into a folder that TERMINFO points to.
class CompiledEntries : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic is not installed";
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before tic reads it.
        std::ofstream(dir_.file("entries.src")) << "mrvtest-rgb|flag,\n\tcolors#256, RGB,\n"
                                                   "mrvtest-many|number,\n\tcolors#0x1000000,\n"
                                                   "mrvtest-256|palette,\n\tcolors#256, AX,\n"
                                                   "mrvtest-8|eight,\n\tcolors#8,\n";
        // RGB and AX are extended capabilities, which tic keeps only with -x. If compiling fails,
        // the ASSERT keeps the test body from running.
        ASSERT_EQ(std::system(("tic -x -o " + testing_support::shell_quoted(dir_.file("db")) + " " +
                               testing_support::shell_quoted(dir_.file("entries.src")) + " 2>/dev/null")
                                  .c_str()),
                  0);
        const char* old = std::getenv("TERMINFO");
        // Copied before setenv, which may invalidate the pointer from getenv.
        if (old) saved_ = old;
        ::setenv("TERMINFO", (dir_.path() + "/db").c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("TERMINFO", saved_->c_str(), 1);
        else ::unsetenv("TERMINFO");
    }
    testing_support::TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(CompiledEntries, TellTheDepthWhenTheNameDoesNot) {
    // These names say nothing about colours, so the answer has to come from the entry. mrvtest-rgb
    // has just 256 colours and is direct through its flag; mrvtest-many has no flag and is direct
    // through its number, 0x1000000.
    const Guess cases[] = {
        {nullptr, "mrvtest-rgb", ColourDepth::direct, false},
        {nullptr, "mrvtest-many", ColourDepth::direct, false},
        {nullptr, "mrvtest-256", ColourDepth::indexed256, true},
        // Few colours in the entry, and the terminal asked all the same:
        // mlterm's entry says 8, and mlterm shows 24-bit colour.
        {nullptr, "mrvtest-8", ColourDepth::ansi16, true},
        // No entry at all: 256, and ask.
        {nullptr, "mrvtest-none", ColourDepth::indexed256, true},
    };
    for (const Guess& g : cases) {
        const term::ColourGuess got = term::guess_colour_depth({g.colorterm, g.term, g.sty, g.tmux});
        EXPECT_EQ(got.depth, g.depth) << g.term;
        EXPECT_EQ(got.ask_terminal, g.ask) << g.term;
    }
}

TEST(Terminfo, ReadsTheSystemEntriesAndSurvivesDamagedOnes) {
    const char* path = "/usr/share/terminfo/x/xterm-256color";
    if (!std::filesystem::exists(path)) path = "/lib/terminfo/x/xterm-256color";
    std::ifstream file(path, std::ios::binary);
    if (!file) GTEST_SKIP() << "no xterm-256color entry";
    // Stream-buffer iterators skip no whitespace, which binary data needs; the empty braces are
    // the end iterator.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto info = term::parse_terminfo(bytes.data(), bytes.size());
    // ASSERT, because the result is dereferenced next.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->colours, 256);
    EXPECT_FALSE(info->direct);
    // Every cut-off prefix reads as something or nothing, never past its end.
    for (std::size_t size = 0; size < bytes.size(); ++size) term::parse_terminfo(bytes.data(), size);
}

}  // namespace
