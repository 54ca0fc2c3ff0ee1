// The palette mode on a pseudo-terminal: a fade step that sends palette
// entries and no cell, the mode begun once the terminal is seen to set its
// palette, everything given back on leaving and set again after a stop,
// the default background, and mrvgen itself on the Linux console.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "terminal/host.h"
#include "terminal/device/session.h"
#include "terminal/device/signals.h"
#include "terminal/draw/palette.h"
#include "tests/support/palette_answers.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;
using testing_support::palette_answers;

// ---- on a pseudo-terminal -------------------------------------------------

using testing_support::HostOnPty;
using testing_support::PtyPair;

term::HostSettings palette_settings() {
    term::HostSettings s;
    s.style.depth = term::ColourDepth::palette;
    return s;
}

// In 256 colours until the terminal answers what is asked.
term::HostSettings asking(const term::Questions& ask) {
    term::HostSettings s;
    s.style.depth = term::ColourDepth::indexed256;
    s.ask = ask;
    return s;
}

TEST(PaletteHost, AFadeStepSendsPaletteEntriesAndNoCell) {
    PtyPair pty;
    HostOnPty run(pty, palette_settings());
    auto program = testing_support::run_keys("");  // the menu
    run.host->present(program.machine->vga, program.cursor());
    run.host->wait_ms(0);  // the program waits after presenting
    const std::string first = pty.take();
    // The entries first, then the cells: each shows in its colour at once.
    ASSERT_NE(first.find("\x1b]4;"), std::string::npos);
    ASSERT_NE(first.find("programmer"), std::string::npos);
    EXPECT_LT(first.rfind("\x1b]4;"), first.find("programmer"));

    // Every DAC entry of the 16 text colours a little darker, as a fade
    // step makes them.
    auto& vga = program.machine->vga;
    for (int n = 0; n < 16; ++n) {
        const pc::vga::Rgb6 c = vga.colour(n);
        vga.out_byte(0x3C8, vga.attribute.palette[n] & 0x3F);
        for (const std::uint8_t component : {c.r, c.g, c.b}) vga.out_byte(0x3C9, component / 2);
    }
    run.host->present(vga, program.cursor());
    run.host->wait_ms(0);  // the program waits after presenting
    const std::string step = pty.take();
    ASSERT_FALSE(step.empty());
    EXPECT_EQ(step.rfind("\x1b]4;", 0), 0u) << step;
    EXPECT_EQ(step.find("\x1b["), std::string::npos) << "no cell, no cursor move: " << step;
    // xterm shows the new colours only once more output comes: a NUL ends
    // the write.
    EXPECT_EQ(step.back(), '\0');
    EXPECT_LT(step.size(), 150u);

    // Nothing told of the terminal's own colours: each entry reset.
    run.session.give_back();
    const std::string leave = pty.take();
    for (int entry = 0; entry < 16; ++entry)
        EXPECT_NE(leave.find("\x1b]104;" + std::to_string(entry) + "\x1b\\"), std::string::npos) << entry;
}

// The answers as terminals give them (tests/terminal_conversation_test.cpp
// has them whole; here cut to entries 0, 1 and 4, or made up for all 16).
struct Answering {
    const char* name;
    std::string replies;
    bool palette;
    std::vector<std::string> given_back;  // in the leave sequence
};

void PrintTo(const Answering& a, std::ostream* os) { *os << a.name; }

class PaletteQuestionOnAPty : public testing::TestWithParam<Answering> {};

TEST_P(PaletteQuestionOnAPty, TheModeStartsOnceTheSetIsSeenToTakeEffect) {
    const Answering& a = GetParam();
    PtyPair pty;
    HostOnPty run(pty, asking({.palette = true, .background = true}));
    auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    run.host->wait_ms(0);  // the program waits after presenting
    EXPECT_NE(pty.take().find(term::kPaletteQuestion), std::string::npos);
    pty.type(a.replies);
    run.host->wait_ms(50);
    EXPECT_EQ(run.host->depth(), a.palette ? term::ColourDepth::palette : term::ColourDepth::indexed256);
    const std::string redrawn = pty.take();
    EXPECT_EQ(redrawn.find("\x1b]4;") != std::string::npos, a.palette) << redrawn;
    // Entry 0 was set by the question: given back either way; the others
    // where the mode ran.
    run.session.give_back();
    const std::string leave = pty.take();
    for (const std::string& part : a.given_back) EXPECT_NE(leave.find(part), std::string::npos) << part;
    EXPECT_EQ(leave.find("\x1b]4;1;") != std::string::npos, a.palette) << leave;
    EXPECT_EQ(leave.substr(leave.size() - 8), "\x1b[?1049l") << "cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PaletteQuestionOnAPty,
    testing::Values(
        // Every entry and the default background told: all given back, and
        // the leave sequence whole.
        Answering{"all_told",
                  "\x1b]11;rgb:ffff/ffff/ffff\x1b\\" + palette_answers(0x010203) +
                      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                  true,
                  {"\x1b]4;0;rgb:00/00/00\x1b\\", "\x1b]4;1;rgb:cd/00/00\x1b\\", "\x1b]4;15;rgb:cd/00/00\x1b\\",
                   "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"}},
        // Each answer ended by a bare ESC.
        Answering{"urxvt",
                  "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b]4;4;rgb:0000/0000/cdcd\x1b"
                  "\x1b]4;0;rgb:0101/0202/0303\x1b\x1b[?1;2c",
                  true, {"\x1b]4;0;rgb:0000/0000/0000\x1b\\", "\x1b]4;4;rgb:0000/0000/cdcd\x1b\\"}},
        // Its own colours back, the set ignored.
        Answering{"konsole",
                  "\x1b]4;0;rgb:0000/0000/0000\x07\x1b]4;1;rgb:b2b2/1818/1818\x07\x1b]4;4;rgb:1818/1818/b2b2\x07"
                  "\x1b]4;0;rgb:0000/0000/0000\x07\x1b[?62;1;4c",
                  false, {"\x1b]4;0;rgb:0000/0000/0000\x1b\\"}},
        Answering{"silent", "\x1b[?62;22c", false, {"\x1b]104;0\x1b\\"}}),
    [](const testing::TestParamInfo<Answering>& info) { return std::string(info.param.name); });

TEST(PaletteHost, AStopGivesThePaletteBackAndTheResumeSetsItAgain) {
    PtyPair pty;
    HostOnPty run(pty, palette_settings());
    auto program = testing_support::run_keys("");
    run.host->present(program.machine->vga, program.cursor());
    run.host->wait_ms(0);  // the program waits after presenting
    pty.take();
    // SIGCONT alone: what a resume after any stop does.
    ::raise(SIGCONT);
    run.host->wait_ms(5);
    const std::string again = pty.take();
    EXPECT_NE(again.find("\x1b]4;"), std::string::npos) << "the palette set again";
    EXPECT_NE(again.find("programmer"), std::string::npos);
}

// The default background black while the program runs (the border round
// the cells, and what xterm and mlterm show between clearing the window
// and drawing the cells again): set in the first write, right after the
// question, so that the answer is the terminal's own colour, which leaving
// gives back as told; where no answer came, the terminal's own default
// (OSC 111).
TEST(DefaultBackground, BlackInTheFirstWriteAndGivenBackAsTold) {
    struct Case {
        const char* name;
        const char* answer;
        const char* given_back;
    };
    const Case cases[] = {
        {"answers", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[?64;1c", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\"},
        {"silent", "\x1b[?64;1c", "\x1b]111\x1b\\"},
        // alacritty answers once it has read the whole write: the colour
        // just set, which tells nothing of its own.
        {"answers_late", "\x1b]11;rgb:0000/0000/0101\x1b\\\x1b[?6c", "\x1b]111\x1b\\"},
    };
    const std::string running = "\x1b]11;rgb:00/00/01\x1b\\"s + '\0';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        HostOnPty run(pty, asking({.background = true}));
        auto program = testing_support::run_keys("");
        run.host->present(program.machine->vga, program.cursor());
        run.host->wait_ms(0);  // the program waits after presenting
        const std::string first = pty.take();
        const std::size_t asked = first.find(term::kBackgroundQuestion);
        ASSERT_NE(asked, std::string::npos);
        EXPECT_GT(first.find(running), asked) << "asked before it is set";
        EXPECT_LT(first.find(running), first.find("programmer")) << "before any cell";
        pty.type(c.answer);
        run.host->wait_ms(50);
        pty.take();
        // Taken again after a stop: black again.
        ::raise(SIGCONT);
        run.host->wait_ms(5);
        EXPECT_NE(pty.take().find(running), std::string::npos);
        run.session.give_back();
        const std::string leave = pty.take();
        EXPECT_NE(leave.find(c.given_back), std::string::npos) << testing::PrintToString(leave);
        EXPECT_EQ(leave.find(running), std::string::npos);
    }
}

// mrvgen itself with TERM=linux on a pseudo-terminal: the fades come as the
// console's palette entries, the cells in its 16 colours, the palette reset
// at the end.
TEST(LinuxConsole, FadesThroughItsPaletteByDefault) {
    testing_support::PtyProgram program({.env = {"TERM=linux", "COLORTERM"}});
    ASSERT_TRUE(program.started());
    program.read_for(2500);  // the title's fade in and out
    program.signal(SIGTERM);
    program.read_for(500);
    const int status = program.finish();
    const std::string& out = program.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);

    const std::regex entry("\x1b\\]P[0-9a-f]{7}");
    const auto entries = std::distance(std::sregex_iterator(out.begin(), out.end(), entry), std::sregex_iterator());
    EXPECT_GT(entries, 100) << "the title's fade, entry by entry";
    EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no xterm palette string";
    EXPECT_FALSE(std::regex_search(out, std::regex("\x1b\\[[0-9;]*[34]8;[25];"))) << "no 256 or 24-bit colour";
    const std::size_t reset = out.rfind("\x1b]R");
    ASSERT_NE(reset, std::string::npos);
    EXPECT_GT(reset, out.rfind("\x1b]P")) << "reset after the last entry";
}

}  // namespace
